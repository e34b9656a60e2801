/*
 * Exercises saving, loading, importing and exporting the task list, and removing the temporary
 * files of killed saves, on real files in a temporary folder. Most tests build a JobList or write
 * XML by hand with JobXml and FileOf, make the call, and then load the result into a second list
 * or compare the bytes on disk. The fixture points the data and configuration folders into its own
 * folder through environment variables, so the default path and the key are found there. State of
 * the whole process, such as SyncTaskList, the file-size limit and the signal handler, has to be
 * put back by the test that changes it.
 */
#include "jobs/TaskListFile.h"

#include <iconv.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "jobs/Job.h"
#include "platform/DataFolder.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::ScopedEnv;
using test::TempDir;
using test::WriteFile;

// Every test gets its own data folder and its own key (the "user").
class TaskListFileTest : public ::testing::Test {
  protected:
    // Has to be declared before the two variables, whose values are built from it; they are
    // destroyed before it for the same reason.
    TempDir m_dir;
    ScopedEnv m_home{"TWINFOLD_HOME", m_dir / "data"};
    ScopedEnv m_config{"XDG_CONFIG_HOME", m_dir / "config"};

    // Asks for the path at each call. With the variables above it is data/tasklist.tnd in the
    // test's folder, which the tests that create links there by name depend on.
    std::string FilePath() const { return TaskListFilePath(); }

    static std::vector<std::string> Names(const JobList& list) {
        std::vector<std::string> names;
        for (int i = 0; i < list.Count(); ++i) {
            names.push_back(list.SyncTaskAt(i)->SyncName);
        }
        return names;
    }

    // Finds copies set aside by a save, by the beginning of their names: rfind with position 0 can
    // match only at the start. The order is that of the directory and is not defined.
    static std::vector<std::string> KeptFiles(const std::string& folder) {
        std::vector<std::string> kept;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().rfind("tasklist.tnd.unread-", 0) == 0) {
                kept.push_back(entry.path().string());
            }
        }
        return kept;
    }
};

std::unique_ptr<Job> NamedJob(const std::string& name) {
    auto job = std::make_unique<Job>();
    job->SyncName = name;
    return job;
}

// A job with every stored field away from its default.
std::unique_ptr<Job> FullJob() {
    auto job = std::make_unique<Job>();
    job->SyncName = "Fotos & <Musik> \"Sommer\" – Grüße";
    job->SyncID = "id-7";
    job->SyncDirection = 2;
    job->ForcedOrVerified = 3;
    job->IsDeleteFile = 1;
    job->SaveOldFile = 1;
    job->UseTempFile = 1;
    job->CheckNoChange = 4;
    job->EstimateDiskSpace = 1;
    // Filled by position, so the values must follow the order in which FolderSource declares its
    // members. The left side has a key and no password, the right side a password and no key,
    // which puts both the empty and the filled form of each through the file.
    job->LFolder = {1, "/home/ana/Bilder & Töne", 5, "ana", "", 6, 7, "pk-left"};
    job->RFolder = {2, "\\\\nas\\backup\\fotos", 8, "backup", "s3cr3t <&> pässwörd", 9, 10, ""};
    job->IncludeFilterr = {"*.jpg", "*.png", "Bild ?.raw"};
    // Stays empty beside a filled include list, so that an empty list must not come back as one
    // empty entry.
    job->ExcludeFilterr = {};
    job->ExcludeEmtpyFolder = 1;
    job->ExcludeHiddenFile = 1;
    job->ExcludeSystemFile = 1;
    job->IncludeFileTimeMin = -1;
    job->IncludeFileTimeMax = 1478443008;
    job->ExcludeFileTimeMin = 1234567;
    job->ExcludeFileTimeMax = -1;
    job->IncludeFileSizeMin = 5120;
    // One more than a 32-bit integer can hold; the two sizes below go further, up to the largest
    // 64-bit value.
    job->IncludeFileSizeMax = 2147483648LL;
    job->ExcludeFileSizeMin = 9000000000000LL;
    job->ExcludeFileSizeMax = 9223372036854775807LL;
    job->StartAnalyze = 1;
    job->StartSync = 1;
    job->ConnectAnalyze = 1;
    job->ConnectSync = 1;
    job->LogoffAnalyze = 1;
    job->LogoffSync = 1;
    job->PeriodAnalyze = 1;
    job->PeriodSync = 1;
    job->Hours = -1;
    job->minutes = 59;
    job->TSsync = 11;
    job->TSanalyze = 12;
    job->TaskScheduler = "daily 08:00";
    job->Conflicts = 13;
    job->EnsureFolderTags = 14;
    job->WhenBothChanged = kBothChangedKeepBoth;
    return job;
}

// Compares member by member so that a failure names the member that differs. The password is
// compared in its clear form, as both arguments are jobs in memory.
void ExpectSameFolder(const FolderSource& read, const FolderSource& written) {
    EXPECT_EQ(read.DeviceType, written.DeviceType);
    EXPECT_EQ(read.FolerAllName, written.FolerAllName);
    EXPECT_EQ(read.validate, written.validate);
    EXPECT_EQ(read.UserName, written.UserName);
    EXPECT_EQ(read.PWD, written.PWD);
    EXPECT_EQ(read.ActiveMode, written.ActiveMode);
    EXPECT_EQ(read.FactTime, written.FactTime);
    EXPECT_EQ(read.PrivateKey, written.PrivateKey);
}

// A field newly stored in the file needs its own line here and a value in FullJob, or its loss in
// a save and load would go unnoticed by this comparison.
void ExpectSameStoredFields(const Job& read, const Job& written) {
    EXPECT_EQ(read.SyncName, written.SyncName);
    EXPECT_EQ(read.SyncID, written.SyncID);
    ExpectSameFolder(read.LFolder, written.LFolder);
    ExpectSameFolder(read.RFolder, written.RFolder);
    EXPECT_EQ(read.SyncDirection, written.SyncDirection);
    EXPECT_EQ(read.ForcedOrVerified, written.ForcedOrVerified);
    EXPECT_EQ(read.IsDeleteFile, written.IsDeleteFile);
    EXPECT_EQ(read.SaveOldFile, written.SaveOldFile);
    EXPECT_EQ(read.UseTempFile, written.UseTempFile);
    EXPECT_EQ(read.CheckNoChange, written.CheckNoChange);
    EXPECT_EQ(read.EstimateDiskSpace, written.EstimateDiskSpace);
    EXPECT_EQ(read.IncludeFilterr, written.IncludeFilterr);
    EXPECT_EQ(read.ExcludeFilterr, written.ExcludeFilterr);
    EXPECT_EQ(read.ExcludeEmtpyFolder, written.ExcludeEmtpyFolder);
    EXPECT_EQ(read.ExcludeHiddenFile, written.ExcludeHiddenFile);
    EXPECT_EQ(read.ExcludeSystemFile, written.ExcludeSystemFile);
    EXPECT_EQ(read.IncludeFileTimeMin, written.IncludeFileTimeMin);
    EXPECT_EQ(read.IncludeFileTimeMax, written.IncludeFileTimeMax);
    EXPECT_EQ(read.ExcludeFileTimeMin, written.ExcludeFileTimeMin);
    EXPECT_EQ(read.ExcludeFileTimeMax, written.ExcludeFileTimeMax);
    EXPECT_EQ(read.IncludeFileSizeMin, written.IncludeFileSizeMin);
    EXPECT_EQ(read.IncludeFileSizeMax, written.IncludeFileSizeMax);
    EXPECT_EQ(read.ExcludeFileSizeMin, written.ExcludeFileSizeMin);
    EXPECT_EQ(read.ExcludeFileSizeMax, written.ExcludeFileSizeMax);
    EXPECT_EQ(read.StartAnalyze, written.StartAnalyze);
    EXPECT_EQ(read.StartSync, written.StartSync);
    EXPECT_EQ(read.ConnectAnalyze, written.ConnectAnalyze);
    EXPECT_EQ(read.ConnectSync, written.ConnectSync);
    EXPECT_EQ(read.LogoffAnalyze, written.LogoffAnalyze);
    EXPECT_EQ(read.LogoffSync, written.LogoffSync);
    EXPECT_EQ(read.PeriodAnalyze, written.PeriodAnalyze);
    EXPECT_EQ(read.PeriodSync, written.PeriodSync);
    EXPECT_EQ(read.Hours, written.Hours);
    EXPECT_EQ(read.minutes, written.minutes);
    EXPECT_EQ(read.TSsync, written.TSsync);
    EXPECT_EQ(read.TSanalyze, written.TSanalyze);
    EXPECT_EQ(read.TaskScheduler, written.TaskScheduler);
    EXPECT_EQ(read.Conflicts, written.Conflicts);
    EXPECT_EQ(read.EnsureFolderTags, written.EnsureFolderTags);
    EXPECT_EQ(read.WhenBothChanged, written.WhenBothChanged);
    // Checked against a constant and not against the written job: whatever state a job had when it
    // was saved, it comes back as one from the file.
    EXPECT_EQ(read.ListState, Job::kFromFile);
}

// A job element as another program would write it, every value at its default; tests change
// it by replacing parts of the text.
const std::string kDefaultJob =
    "<Tast><SyncName>NAME</SyncName><SyncID/><SyncDirection>0</SyncDirection>"
    "<ForcedOrVerified>0</ForcedOrVerified><IsDeleteFile>0</IsDeleteFile>"
    "<SaveOldFile>0</SaveOldFile><UseTempFile>0</UseTempFile><CheckNoChange>0</CheckNoChange>"
    "<EstimateDiskSpace>0</EstimateDiskSpace>"
    "<LFolder><DeviceType>0</DeviceType><FolerAllName/><validate>0</validate><UserName/><PWD/>"
    "<FactTime>0</FactTime><ActiveMode>0</ActiveMode><PrivateKey/></LFolder>"
    "<RFolder><DeviceType>0</DeviceType><FolerAllName/><validate>0</validate><UserName/><PWD/>"
    "<FactTime>0</FactTime><ActiveMode>0</ActiveMode><PrivateKey/></RFolder>"
    "<Filter><ExcludeEmtpyFolder>0</ExcludeEmtpyFolder><ExcludeHiddenFile>0</ExcludeHiddenFile>"
    "<ExcludeSystemFile>0</ExcludeSystemFile>"
    "<IncludeFilter><IncludeFilterr/><FileTimeMin>-1</FileTimeMin><FileTimeMax>-1</FileTimeMax>"
    "<FileSizeMin>-1</FileSizeMin><FileSizeMax>-1</FileSizeMax></IncludeFilter>"
    "<ExcludeFilter><ExcludeFilterr/><FileTimeMin>-1</FileTimeMin><FileTimeMax>-1</FileTimeMax>"
    "<FileSizeMin>-1</FileSizeMin><FileSizeMax>-1</FileSizeMax></ExcludeFilter></Filter>"
    "<Auto><StartAnalyze>0</StartAnalyze><StartSync>0</StartSync>"
    "<ConnectAnalyze>0</ConnectAnalyze><ConnectSync>0</ConnectSync>"
    "<LogoffAnalyze>0</LogoffAnalyze><LogoffSync>0</LogoffSync>"
    "<PeriodAnalyze>0</PeriodAnalyze><PeriodSync>0</PeriodSync><Hours>0</Hours>"
    "<minutes>0</minutes><TaskScheduler/><TSsync>0</TSsync><TSanalyze>0</TSanalyze>"
    "<Conflicts>0</Conflicts><EnsureFolderTags>0</EnsureFolderTags></Auto></Tast>";

// The default job named, with one part of its text replaced.
std::string JobXml(const std::string& name, const std::string& from = "",
                   const std::string& to = "") {
    std::string job = kDefaultJob;
    // The name goes in without escaping, so callers can pass raw bytes such as a Latin-1 letter,
    // but must write markup characters as entities themselves.
    job.replace(job.find("NAME"), 4, name);
    if (!from.empty()) {
        // Only the first match is replaced. DeviceType occurs in both folders and FileSizeMin in
        // both filters, so these change in LFolder and in IncludeFilter. A part that is not found
        // is reported by its text first, then replace throws std::out_of_range.
        const size_t at = job.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        job.replace(at, from.size(), to);
    }
    return job;
}

// Joins the jobs as they are, with no blanks between them. The result need not be readable: tests
// pass jobs with damaged parts.
std::string FileOf(const std::vector<std::string>& jobs) {
    std::string text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TaskList>";
    for (const std::string& job : jobs) {
        text += job;
    }
    return text + "</TaskList>\n";
}

// True when the bytes are well-formed UTF-8, checked by the C library's own converter.
bool IsValidUtf8(const std::string& bytes) {
    iconv_t converter = iconv_open("UTF-32LE", "UTF-8");
    // A copy, because iconv takes a pointer to characters that are not const.
    std::string in = bytes;
    // One byte of UTF-8 becomes at most four bytes of UTF-32, so the output cannot run out of room
    // and a failure can come only from the input. The extra four keep the buffer from being empty.
    std::vector<char> out(in.size() * 4 + 4);
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = out.data();
    size_t outLeft = out.size();
    const size_t rc = iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(converter);
    // A sequence cut off at the end makes iconv return -1 as well, so truncated text counts as
    // malformed.
    return rc != static_cast<size_t>(-1) && inLeft == 0;
}

// ---- Round trip and the written form ------------------------------------------------------

TEST_F(TaskListFileTest, EveryStoredFieldSurvivesSaveAndLoad) {
    JobList list;
    list.AppendLoaded(FullJob());
    auto plain = NamedJob("plain");
    // Leaves nearly everything at its default, so the second job would show values carried over
    // from the full job before it.
    plain->IncludeFilterr = {"only one"};
    list.AppendLoaded(std::move(plain));
    ASSERT_TRUE(SaveTaskList(list, FilePath()).written);

    JobList read;
    const TaskListLoadResult result = LoadTaskList(FilePath(), read);
    EXPECT_TRUE(result.readInFull);
    EXPECT_EQ(result.jobsRead, 2);
    EXPECT_EQ(result.problem, TaskListLoadResult::Problem::kNone);
    ASSERT_EQ(read.Count(), 2);
    ExpectSameStoredFields(*read.SyncTaskAt(0), *list.SyncTaskAt(0));
    ExpectSameStoredFields(*read.SyncTaskAt(1), *list.SyncTaskAt(1));
    // The key of a job that has a SyncID is that ID and not its name.
    EXPECT_EQ(read.KeyAt(0), "id-7");
}

// Compares the complete file, byte for byte, so indentation, an added line break or another order
// of elements would fail. The expected text is the default job with WhenBothChanged put in after
// EnsureFolderTags.
TEST_F(TaskListFileTest, NewFileHasTheDeclarationTheRootAndUnindentedElementsInOrder) {
    JobList list;
    list.AppendLoaded(NamedJob("Photos"));
    ASSERT_TRUE(SaveTaskList(list, FilePath()).written);
    // Values added later follow the older ones, so older readers find theirs where they were.
    EXPECT_EQ(
        ReadFile(FilePath()),
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TaskList>" +
            JobXml("Photos", "<EnsureFolderTags>0</EnsureFolderTags>",
                   "<EnsureFolderTags>0</EnsureFolderTags><WhenBothChanged>0</WhenBothChanged>") +
            "</TaskList>\n");
}

TEST_F(TaskListFileTest, PatternListsAreWrittenWithCrLfAfterEveryEntry) {
    JobList list;
    auto job = NamedJob("p");
    job->IncludeFilterr = {"*.jpg", "*.png"};
    list.AppendLoaded(std::move(job));
    ASSERT_TRUE(SaveTaskList(list, FilePath()).written);
    // The break follows the last entry as well. That lets the reader tell a list ending in an
    // empty entry from one that does not.
    EXPECT_NE(ReadFile(FilePath()).find("<IncludeFilterr>*.jpg\r\n*.png\r\n</IncludeFilterr>"),
              std::string::npos);
    EXPECT_NE(ReadFile(FilePath()).find("<ExcludeFilterr/>"), std::string::npos);
}

TEST_F(TaskListFileTest, PatternListsSplitAtEveryKindOfLineBreak) {
    struct Case {
        std::string text;
        std::vector<std::string> entries;
    };
    // A break ends an entry and does not start one, so text without a final break still yields its
    // last entry. CR LF counts as one break: "a\r\n\r\nb\r\n" gives "a", an empty entry and "b",
    // where counting both characters would give more empty entries. A lone break gives one empty
    // entry, and no text gives none.
    const std::vector<Case> cases = {
        {"", {}},
        {"*.jpg\r\n*.png\r\n", {"*.jpg", "*.png"}},
        {"*.jpg\n*.png", {"*.jpg", "*.png"}},
        {"*.jpg\r*.png\r", {"*.jpg", "*.png"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"\r\n", {""}},
        {"&amp;x\r\n", {"&x"}},
    };
    for (const Case& c : cases) {
        WriteFile(FilePath(), FileOf({JobXml("p", "<IncludeFilterr/>",
                                             "<IncludeFilterr>" + c.text + "</IncludeFilterr>")}));
        JobList read;
        ASSERT_TRUE(LoadTaskList(FilePath(), read).readInFull) << c.text;
        ASSERT_EQ(read.Count(), 1);
        EXPECT_EQ(read.SyncTaskAt(0)->IncludeFilterr, c.entries) << c.text;
    }
}

TEST_F(TaskListFileTest, EachExcludeAttributeFlagReadsBackAlone) {
    // Setting one flag at a time shows a mix-up of the two elements, which a job with both set to
    // 1 could not reveal.
    for (const char* flag : {"ExcludeHiddenFile", "ExcludeSystemFile"}) {
        JobList list;
        auto job = NamedJob(flag);
        (std::string(flag) == "ExcludeHiddenFile" ? job->ExcludeHiddenFile
                                                  : job->ExcludeSystemFile) = 1;
        list.AppendLoaded(std::move(job));
        ASSERT_TRUE(SaveTaskList(list, FilePath()).written);
        JobList read;
        ASSERT_TRUE(LoadTaskList(FilePath(), read).readInFull);
        const Job& back = *read.SyncTaskAt(0);
        EXPECT_EQ(back.ExcludeHiddenFile, std::string(flag) == "ExcludeHiddenFile" ? 1 : 0);
        EXPECT_EQ(back.ExcludeSystemFile, std::string(flag) == "ExcludeSystemFile" ? 1 : 0);
        EXPECT_EQ(back.ExcludeEmtpyFolder, 0);
    }
}

TEST_F(TaskListFileTest, NamesThatAreNotUtf8ComeBackByteForByteFromAReadableFile) {
    const std::vector<std::string> names = {
        "caf\xE9",                 // Latin-1 letter
        "\xFF\xFE start",          // bytes never valid in UTF-8
        "cut \xE2\x82",            // a truncated sequence
        "\xED\xA0\x80 surrogate",  // an encoded surrogate
        "ctrl\x01\x1F and\rCR",    // characters XML cannot carry
        "100% caf\xE9 %41",        // the escape character next to a byte that needs it
    };
    JobList list;
    // Puts the same bytes into a name, a path and a pattern. The pattern is the hardest: one of
    // the names contains a CR, which would split the entry in two if it were written into the list
    // as it is.
    for (const std::string& name : names) {
        auto job = NamedJob(name);
        job->LFolder.FolerAllName = "/data/" + name;
        job->IncludeFilterr = {"*.txt", name, "plain"};
        list.AppendLoaded(std::move(job));
    }
    // An XML parser may drop text made only of blanks, as pugixml does by default, so such a name
    // would come back empty if it were written plainly.
    list.AppendLoaded(NamedJob("  "));  // a name of blanks only
    list.AppendLoaded(NamedJob("50% off"));
    ASSERT_TRUE(SaveTaskList(list, FilePath()).written);

    const std::string text = ReadFile(FilePath());
    // Both checks work on the raw file and apart from the loader: first the encoding as a whole,
    // then whether an XML parser accepts it.
    EXPECT_TRUE(IsValidUtf8(text));
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(text.c_str())) << "the file must stay well-formed XML";
    // A name XML carries as it is stays readable as it is.
    EXPECT_NE(text.find("<SyncName>50% off</SyncName>"), std::string::npos);

    JobList read;
    ASSERT_TRUE(LoadTaskList(FilePath(), read).readInFull);
    ASSERT_EQ(read.Count(), list.Count());
    // Compares by position, so the order of the jobs is checked along with their bytes.
    for (int i = 0; i < list.Count(); ++i) {
        const Job& written = *list.SyncTaskAt(i);
        const Job& back = *read.SyncTaskAt(i);
        EXPECT_EQ(back.SyncName, written.SyncName);
        EXPECT_EQ(back.LFolder.FolerAllName, written.LFolder.FolerAllName);
        EXPECT_EQ(back.IncludeFilterr, written.IncludeFilterr);
    }
}

// ---- Another writer's file -------------------------------------------------------------------

TEST_F(TaskListFileTest, FileOfAnotherWriterReadsByPositionAndFirstElementOfEachName) {
    // The fixture's root is called Jobs and not TaskList, as the next test shows, so the reader
    // must not insist on the root's name.
    JobList read;
    const TaskListLoadResult result =
        LoadTaskList(std::string(TWINFOLD_FIXTURES_DIR) + "/tasklist-other-writer.tnd", read);
    EXPECT_TRUE(result.readInFull);
    ASSERT_EQ(read.Count(), 2);

    const Job& photos = *read.SyncTaskAt(0);
    EXPECT_EQ(photos.SyncName, "Photos & Music «Sommer»");
    EXPECT_EQ(photos.SyncDirection, 1);
    EXPECT_EQ(photos.SaveOldFile, 1);
    EXPECT_EQ(photos.LFolder.DeviceType, 1);
    EXPECT_EQ(photos.LFolder.FolerAllName, "/home/ana/Fotos – Sommer");
    EXPECT_EQ(photos.RFolder.DeviceType, 2);
    EXPECT_EQ(photos.RFolder.FolerAllName, "\\\\nas\\backup\\fotos");
    EXPECT_EQ(photos.RFolder.UserName, "backup");
    EXPECT_EQ(photos.RFolder.PWD, "hunter2 <clear>") << "a password in clear reads as given";
    EXPECT_EQ(photos.LFolder.PWD, "");
    EXPECT_EQ(photos.ExcludeHiddenFile, 1);
    EXPECT_EQ(photos.ExcludeSystemFile, 1);
    EXPECT_EQ(photos.IncludeFilterr, (std::vector<std::string>{"*.jpg", "*.png"}));
    EXPECT_TRUE(photos.ExcludeFilterr.empty());
    EXPECT_EQ(photos.IncludeFileTimeMax, 1478443008);
    EXPECT_EQ(photos.IncludeFileSizeMin, 5120);
    EXPECT_EQ(photos.ExcludeFileSizeMin, 104857600);
    EXPECT_EQ(photos.StartAnalyze, 1);
    EXPECT_EQ(photos.PeriodSync, 1);
    EXPECT_EQ(photos.Hours, 2);
    EXPECT_EQ(photos.minutes, 30);
    EXPECT_EQ(photos.TaskScheduler, "") << "a missing TaskScheduler reads as empty";

    const Job& documents = *read.SyncTaskAt(1);
    EXPECT_EQ(documents.SyncName, "Документы");
    EXPECT_EQ(documents.SyncID, "doc-1");
    EXPECT_EQ(read.KeyAt(1), "doc-1");
    EXPECT_EQ(documents.IsDeleteFile, 1);
    EXPECT_EQ(documents.UseTempFile, 1);
    EXPECT_EQ(documents.ExcludeEmtpyFolder, 1);
    EXPECT_TRUE(documents.IncludeFilterr.empty());
    EXPECT_EQ(documents.ExcludeFilterr, std::vector<std::string>{"~*"});
    // Negative numbers are kept as the file has them; the reader does not turn them into a
    // default.
    EXPECT_EQ(documents.Hours, -1);
    EXPECT_EQ(documents.minutes, -1);
    EXPECT_EQ(documents.TaskScheduler, "every day 08:00");
    EXPECT_EQ(documents.RFolder.FolerAllName, "/mnt/usb/docs");
}

TEST_F(TaskListFileTest, ExistingPrologAndRootSurviveAndTheirOldJobsDoNot) {
    const std::string fixture =
        ReadFile(std::string(TWINFOLD_FIXTURES_DIR) + "/tasklist-other-writer.tnd");
    WriteFile(FilePath(), fixture);
    JobList list;
    // The list is built without loading the fixture first, so the prolog and root that survive
    // must have been read from the old file by the save itself.
    list.AppendLoaded(NamedJob("only this one"));
    const TaskListSaveResult result = SaveTaskList(list, FilePath());
    ASSERT_TRUE(result.written);
    EXPECT_TRUE(result.keptAs.empty()) << "a file read in full is not kept";

    const std::string text = ReadFile(FilePath());
    // With position 0 rfind tests only the beginning of the text. The declaration with its
    // standalone attribute, the comment and the root's own attribute have to stay, followed at
    // once by the new job.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n"
                         "<!-- written by hand, the way another program lays a task list "
                         "out -->\n<Jobs generator=\"other\"><Tast><SyncName>only this one<",
                         0),
              0u)
        << text.substr(0, 300);
    EXPECT_EQ(text.find("Photos"), std::string::npos);
    JobList read;
    ASSERT_TRUE(LoadTaskList(FilePath(), read).readInFull);
    EXPECT_EQ(Names(read), std::vector<std::string>{"only this one"});
}

TEST_F(TaskListFileTest, DeclaredLatin1FileIsDecodedAndSavedAsUtf8) {
    // In ISO-8859-1 the byte E9 is the letter é. Taken as UTF-8 it would be malformed, so the
    // reader has to respect the declared encoding.
    WriteFile(FilePath(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<TaskList>" +
                              JobXml("Caf\xE9") + "</TaskList>");
    JobList list;
    ASSERT_TRUE(LoadTaskList(FilePath(), list).readInFull);
    EXPECT_EQ(list.SyncTaskAt(0)->SyncName, "Café");
    ASSERT_TRUE(SaveTaskList(list, FilePath()).written);
    const std::string text = ReadFile(FilePath());
    // The declaration must change together with the bytes, or the next reader would decode the
    // UTF-8 text as Latin-1.
    EXPECT_EQ(text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>", 0), 0u);
    EXPECT_NE(text.find("<SyncName>Café</SyncName>"), std::string::npos);
}

// ---- Which jobs are written --------------------------------------------------------------------

TEST_F(TaskListFileTest, DeletedJobsAreNotWrittenAndTheOthersKeepTheirOrder) {
    JobList list;
    list.AppendLoaded(NamedJob("first"));
    list.AppendLoaded(NamedJob("deleted from file"));
    list.AddSyncTask(NamedJob("added"));
    list.AddSyncTask(NamedJob("added then deleted"));
    list.AppendLoaded(NamedJob("last"));
    // Marking leaves the job in its place, so positions do not shift: 3 still means "added then
    // deleted" after 1 was marked. One job came from the file and the other was added in this run,
    // and neither may be written.
    list.MarkSyncTaskDeleted(1);
    list.MarkSyncTaskDeleted(3);
    const TaskListSaveResult result = SaveTaskList(list, FilePath());
    ASSERT_TRUE(result.written);
    EXPECT_EQ(result.jobsWritten, 3);

    JobList read;
    ASSERT_TRUE(LoadTaskList(FilePath(), read).readInFull);
    EXPECT_EQ(Names(read), (std::vector<std::string>{"first", "added", "last"}));
    // Both deleted jobs have this word in their names, so one search covers the two of them.
    EXPECT_EQ(ReadFile(FilePath()).find("deleted"), std::string::npos);
}

// ---- Reading that stops early, and losing nothing -------------------------------------------

TEST_F(TaskListFileTest, ReadingStopsAtAJobWithAMissingOrMalformedNumber) {
    using Problem = UnreadableJob::Problem;
    struct Case {
        std::string from;
        std::string to;
        std::string element;  // the value that ends the reading
        Problem problem;
        std::string text;  // what it holds, when malformed
    };
    // Absent, empty and malformed are separate problems: an absent element is kMissing, an element
    // without text is kEmpty, and text that is not one whole number in range is kMalformed. A
    // number one past the limit, such as 2147483648 for Hours, counts as malformed too.
    const std::vector<Case> cases = {
        {"<EnsureFolderTags>0</EnsureFolderTags>", "", "Auto/EnsureFolderTags", Problem::kMissing,
         ""},
        {"<Hours>0</Hours>", "<Hours>two</Hours>", "Auto/Hours", Problem::kMalformed, "two"},
        {"<Hours>0</Hours>", "<Hours></Hours>", "Auto/Hours", Problem::kEmpty, ""},
        {"<Hours>0</Hours>", "<Hours> 1</Hours>", "Auto/Hours", Problem::kMalformed, " 1"},
        {"<Hours>0</Hours>", "<Hours>1.0</Hours>", "Auto/Hours", Problem::kMalformed, "1.0"},
        {"<Hours>0</Hours>", "<Hours>0x10</Hours>", "Auto/Hours", Problem::kMalformed, "0x10"},
        {"<Hours>0</Hours>", "<Hours>+-1</Hours>", "Auto/Hours", Problem::kMalformed, "+-1"},
        {"<Hours>0</Hours>", "<Hours>2147483648</Hours>", "Auto/Hours", Problem::kMalformed,
         "2147483648"},
        {"<FileSizeMin>-1</FileSizeMin>", "<FileSizeMin>9223372036854775808</FileSizeMin>",
         "Filter/IncludeFilter/FileSizeMin", Problem::kMalformed, "9223372036854775808"},
        {"<Auto><StartAnalyze>0</StartAnalyze>", "<Auto>", "Auto/StartAnalyze", Problem::kMissing,
         ""},
        {"<DeviceType>0</DeviceType>", "", "LFolder/DeviceType", Problem::kMissing, ""},
    };
    // The damaged job stands between two good ones. The first shows that jobs before the stop are
    // taken, and the third that the reader does not skip the bad one and go on.
    for (const Case& c : cases) {
        WriteFile(FilePath(),
                  FileOf({JobXml("one"), JobXml("two", c.from, c.to), JobXml("three")}));
        JobList read;
        const TaskListLoadResult result = LoadTaskList(FilePath(), read);
        EXPECT_FALSE(result.readInFull) << c.to;
        EXPECT_EQ(result.jobsRead, 1) << c.to;
        EXPECT_EQ(Names(read), std::vector<std::string>{"one"}) << c.to;
        EXPECT_EQ(result.problem, TaskListLoadResult::Problem::kNotReadable);
        // Counts the job elements of the file, including the one that could not be read and the
        // one after it.
        EXPECT_EQ(result.reading.jobsInFile, 3);
        ASSERT_TRUE(result.reading.stoppedAt) << c.to;
        const UnreadableJob& stop = *result.reading.stoppedAt;
        // Positions in the report start at 1, while SyncTaskAt starts at 0, so the second job is 2
        // here.
        EXPECT_EQ(stop.position, 2);
        EXPECT_EQ(stop.name, "two");
        EXPECT_EQ(stop.element, c.element);
        EXPECT_EQ(stop.problem, c.problem) << c.to;
        // The text is reported untrimmed: for the case " 1" the leading blank, which is the very
        // reason for the refusal, is still there.
        EXPECT_EQ(stop.text, c.text);
        EXPECT_TRUE(result.keptOnNextSave) << "the program's own file is kept on the next save";
    }
}

// The conflict rule came after files were written without it: such a file still reads in
// full, with "Ask me"; the old `Conflicts` value keeps what it held.
TEST_F(TaskListFileTest, AFileWithoutTheConflictRuleReadsInFullWithAskMe) {
    WriteFile(FilePath(),
              FileOf({JobXml("old", "<Conflicts>0</Conflicts>", "<Conflicts>1</Conflicts>"),
                      JobXml("new", "<EnsureFolderTags>0</EnsureFolderTags>",
                             "<EnsureFolderTags>0</EnsureFolderTags>"
                             "<WhenBothChanged>1</WhenBothChanged>")}));
    JobList read;
    ASSERT_TRUE(LoadTaskList(FilePath(), read).readInFull);
    // The old Conflicts value of 1 must not be taken over as the new rule, although 1 is a valid
    // choice there, as the second job shows.
    EXPECT_EQ(read.SyncTaskAt(0)->WhenBothChanged, kBothChangedAsk);
    EXPECT_EQ(read.SyncTaskAt(0)->Conflicts, 1);
    EXPECT_EQ(read.SyncTaskAt(1)->WhenBothChanged, kBothChangedKeepNewer);

    // Present but unreadable is not the same as missing: the reading stops there.
    WriteFile(FilePath(), FileOf({JobXml("bad", "<EnsureFolderTags>0</EnsureFolderTags>",
                                         "<EnsureFolderTags>0</EnsureFolderTags>"
                                         "<WhenBothChanged>newer</WhenBothChanged>")}));
    JobList bad;
    const TaskListLoadResult result = LoadTaskList(FilePath(), bad);
    EXPECT_FALSE(result.readInFull);
    ASSERT_TRUE(result.reading.stoppedAt);
    EXPECT_EQ(result.reading.stoppedAt->element, "Auto/WhenBothChanged");
}

TEST_F(TaskListFileTest, StrictNumbersStillTakeASignAndExtremeValues) {
    // The two elements adjoin in the default job, so one replacement can change both.
    WriteFile(FilePath(), FileOf({JobXml("n", "<Hours>0</Hours><minutes>0</minutes>",
                                         "<Hours>+5</Hours><minutes>-2147483648</minutes>")}));
    JobList read;
    ASSERT_TRUE(LoadTaskList(FilePath(), read).readInFull);
    EXPECT_EQ(read.SyncTaskAt(0)->Hours, 5);
    EXPECT_EQ(read.SyncTaskAt(0)->minutes, -2147483648);
}

TEST_F(TaskListFileTest, SaveAfterAnEarlyStopKeepsTheUnreadFileWhole) {
    const std::string original =
        FileOf({JobXml("one"), JobXml("two", "<EnsureFolderTags>0</EnsureFolderTags>", ""),
                JobXml("three")});
    WriteFile(FilePath(), original);
    // Without a list argument the jobs go into the list shared by the whole program, which
    // SyncTaskList returns. The save without arguments below writes that same list.
    ASSERT_FALSE(LoadTaskList(FilePath()).readInFull);
    EXPECT_EQ(Names(SyncTaskList()), std::vector<std::string>{"one"});
    SyncTaskList().AddSyncTask(NamedJob("added"));

    const TaskListSaveResult result = SaveTaskList();
    ASSERT_TRUE(result.written);
    ASSERT_FALSE(result.keptAs.empty());
    // The jobs after the stop were not loaded and so cannot be in the new file. The copy set aside
    // is the only place that still holds them, hence the comparison with the complete original.
    EXPECT_EQ(ReadFile(result.keptAs), original) << "every job of the old file is kept";
    EXPECT_EQ(fs::path(result.keptAs).parent_path(), fs::path(FilePath()).parent_path());
    EXPECT_EQ(result.problem, TaskListSaveResult::Problem::kNone);

    JobList read;
    ASSERT_TRUE(LoadTaskList(FilePath(), read).readInFull);
    EXPECT_EQ(Names(read), (std::vector<std::string>{"one", "added"}));
    // The file now reads in full, so the next save keeps nothing more.
    EXPECT_TRUE(SaveTaskList(read, FilePath()).keptAs.empty());
    EXPECT_EQ(KeptFiles(m_dir / "data").size(), 1u);
    // The shared list outlives this test, so its jobs would otherwise be seen by a later test in
    // the same process.
    SyncTaskList().Clear();
}

TEST_F(TaskListFileTest, FileThatDoesNotParseIsKeptAndTheRunsJobsAreStillSaved) {
    // The second Tast is left open, so the XML parser rejects the text and the complete job before
    // it is not read either.
    const std::string broken = "<?xml version=\"1.0\"?>\n<TaskList>" + JobXml("old") + "<Tast>";
    WriteFile(FilePath(), broken);
    JobList list;
    const TaskListLoadResult loaded = LoadTaskList(FilePath(), list);
    EXPECT_TRUE(loaded.fileFound);
    EXPECT_FALSE(loaded.readInFull);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(loaded.problem, TaskListLoadResult::Problem::kNotReadable);
    EXPECT_FALSE(loaded.reading.parsed);
    EXPECT_FALSE(loaded.reading.parserDescription.empty());

    list.AddSyncTask(NamedJob("new"));
    // Saving over an unreadable file succeeds because its bytes are first set aside under another
    // name.
    const TaskListSaveResult saved = SaveTaskList(list, FilePath());
    ASSERT_TRUE(saved.written);
    EXPECT_EQ(ReadFile(saved.keptAs), broken);
    // Nothing of the old prolog or root is taken over when the file did not parse: its declaration
    // had no encoding, while this one names utf-8.
    EXPECT_EQ(
        ReadFile(FilePath()).rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TaskList>", 0),
        0u);
    JobList read;
    ASSERT_TRUE(LoadTaskList(FilePath(), read).readInFull);
    EXPECT_EQ(Names(read), std::vector<std::string>{"new"});
}

TEST_F(TaskListFileTest, TwoKeptFilesInTheSameSecondGetDifferentNames) {
    const std::string broken = "<TaskList><Tast>";
    JobList list;
    WriteFile(FilePath(), broken);
    // No load comes before this save. The save finds out by itself that the old file cannot be
    // read, and keeps it.
    const TaskListSaveResult first = SaveTaskList(list, FilePath());
    WriteFile(FilePath(), broken + " again");
    // The saves run back to back, so a name made from the time alone could be the same for both
    // and the second copy would replace the first. The contents are compared as well as the names
    // for that reason.
    const TaskListSaveResult second = SaveTaskList(list, FilePath());
    ASSERT_TRUE(first.written && second.written);
    EXPECT_NE(first.keptAs, second.keptAs);
    EXPECT_EQ(ReadFile(first.keptAs), broken);
    EXPECT_EQ(ReadFile(second.keptAs), broken + " again");
}

TEST_F(TaskListFileTest, MissingFileAndEmptyRootGiveAnEmptyListWithoutMessage) {
    JobList list;
    // A job is put in beforehand so that an empty list afterwards proves the load emptied it.
    list.AppendLoaded(NamedJob("replaced"));
    TaskListLoadResult result = LoadTaskList(FilePath(), list);
    // No file yet is an ordinary state, told apart by fileFound and not reported as a problem.
    EXPECT_FALSE(result.fileFound);
    EXPECT_EQ(result.problem, TaskListLoadResult::Problem::kNone);
    EXPECT_EQ(list.Count(), 0);

    // A root without children is a valid list of no jobs, whatever its name. An empty file, in
    // contrast, has no root and counts as unreadable in the import test.
    WriteFile(FilePath(), "<Other/>");
    list.AppendLoaded(NamedJob("replaced"));
    result = LoadTaskList(FilePath(), list);
    EXPECT_TRUE(result.readInFull);
    EXPECT_EQ(result.problem, TaskListLoadResult::Problem::kNone);
    EXPECT_EQ(list.Count(), 0);
}

// ---- Atomic replacement ------------------------------------------------------------------------

TEST_F(TaskListFileTest, SaveThatFailsLeavesTheOldFileWhole) {
    JobList list;
    list.AppendLoaded(NamedJob("kept"));
    ASSERT_TRUE(SaveTaskList(list, FilePath()).written);
    const std::string before = ReadFile(FilePath());

    // A file-size limit below the new list's size makes the write fail, whoever runs the test.
    JobList bigger;
    // One job takes more than a thousand bytes, so two hundred of them go far beyond the limit of
    // 4096 set below.
    for (int i = 0; i < 200; ++i) {
        bigger.AppendLoaded(NamedJob("job " + std::to_string(i)));
    }
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with EFBIG, which the save can report.
    const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = old;
    // Lowers only the soft limit. The hard limit stays, so the old value can be restored without
    // special rights.
    limited.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const TaskListSaveResult result = SaveTaskList(bigger, FilePath());
    // The limit and the handler apply to the whole process, so both are restored before the
    // checks, which may themselves write output.
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.problem, TaskListSaveResult::Problem::kCannotWrite);
    EXPECT_EQ(result.failure.error, EFBIG);
    EXPECT_TRUE(result.oldFileUnchanged);
    EXPECT_EQ(ReadFile(FilePath()), before);
    int entries = 0;
    // The data folder should hold just the list, so a second entry would be a temporary file from
    // the failed write.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_dir / "data")) {
        ++entries;
    }
    EXPECT_EQ(entries, 1) << "no temporary file is left behind";
}

TEST_F(TaskListFileTest, SaveRefusesToReplaceWhatItCannotRead) {
    // Creates a folder under the list's own name. A save that simply renamed its new file into
    // place, or removed what was there, would be caught by the last check.
    test::MakeDirs(FilePath());  // a folder where the file should be
    JobList list;
    list.AppendLoaded(NamedJob("x"));
    const TaskListSaveResult result = SaveTaskList(list, FilePath());
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.problem, TaskListSaveResult::Problem::kCannotReadOld);
    EXPECT_EQ(result.failure.kind, FileFailure::Kind::kFolder);
    EXPECT_TRUE(fs::is_directory(FilePath()));
}

TEST_F(TaskListFileTest, SavedFileIsPrivateToTheUser) {
    JobList list;
    // An empty list is written like any other, so the file exists afterwards.
    ASSERT_TRUE(SaveTaskList(list, FilePath()).written);
    struct stat info {};
    ASSERT_EQ(stat(FilePath().c_str(), &info), 0);
    // The mask leaves only the permission bits, since st_mode also carries the type of the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// ---- Protected passwords -----------------------------------------------------------------------

TEST_F(TaskListFileTest, PasswordIsStoredProtectedAndOpensOnlyWithTheUsersKey) {
    JobList list;
    auto job = NamedJob("net");
    job->RFolder.PWD = "s3cr3t-pässwörd";
    list.AppendLoaded(std::move(job));
    ASSERT_TRUE(SaveTaskList(list, FilePath()).written);

    const std::string text = ReadFile(FilePath());
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos);
    pugi::xml_document document;
    ASSERT_TRUE(document.load_string(text.c_str()));
    // Takes the protected form as the XML holds it, for the comparison with what another user gets
    // at the end.
    const std::string stored =
        document.document_element().child("Tast").child("RFolder").child_value("PWD");
    EXPECT_FALSE(stored.empty());
    EXPECT_NE(text.find("<LFolder><DeviceType>0</DeviceType><FolerAllName/><validate>0</validate>"
                        "<UserName/><PWD/>"),
              std::string::npos)
        << "an empty password gives an empty element";
    struct stat info {};
    // The first save of a password also creates the key, below the configuration folder and not
    // beside the list, so copying the list does not copy the key.
    ASSERT_EQ(stat((m_dir / "config/Twinfold/user.key").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    JobList mine;
    ASSERT_TRUE(LoadTaskList(FilePath(), mine).readInFull);
    EXPECT_EQ(mine.SyncTaskAt(0)->RFolder.PWD, "s3cr3t-pässwörd");

    // The same file read by another user (another key) gives the stored text as it is.
    ScopedEnv otherUser("XDG_CONFIG_HOME", m_dir / "other-user");
    JobList theirs;
    // A password that the current key cannot open does not end the reading. The job loads in full
    // and carries the stored text, so the user loses the password but not the job.
    ASSERT_TRUE(LoadTaskList(FilePath(), theirs).readInFull);
    EXPECT_EQ(theirs.SyncTaskAt(0)->RFolder.PWD, stored);
}

TEST_F(TaskListFileTest, PasswordThatCannotBeProtectedIsLeftOutNeverWrittenInClear) {
    // A regular file where a folder is needed stops the key from being created for any user, root
    // included, which removing write permission would not do.
    WriteFile(m_dir / "config", "a file where the configuration folder should be");
    JobList list;
    auto job = NamedJob("net");
    job->RFolder.PWD = "hunter2";
    list.AppendLoaded(std::move(job));
    const TaskListSaveResult result = SaveTaskList(list, FilePath());
    // A password that is left out does not make the save fail; it is counted in passwordsLeftOut
    // and the reason is given in keyProblem.
    ASSERT_TRUE(result.written);
    EXPECT_EQ(ReadFile(FilePath()).find("hunter2"), std::string::npos);
    EXPECT_EQ(result.passwordsLeftOut, 1);
    EXPECT_FALSE(result.keyProblem.empty());
    EXPECT_EQ(list.SyncTaskAt(0)->RFolder.PWD, "hunter2") << "the run keeps it in memory";
}

// ---- Import ------------------------------------------------------------------------------------

TEST_F(TaskListFileTest, ImportReplacesTheListWithTheFilesJobs) {
    JobList list;
    list.AppendLoaded(NamedJob("current"));
    // The current job is not in this file, so the final list shows a replacement and not a merge.
    WriteFile(m_dir / "other.tnd", FileOf({JobXml("a"), JobXml("b")}));
    const TaskListLoadResult result = ImportTaskList(m_dir / "other.tnd", list);
    EXPECT_TRUE(result.listReplaced);
    EXPECT_TRUE(result.readInFull);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"a", "b"}));
}

TEST_F(TaskListFileTest, ImportThatReadsNothingKeepsTheCurrentList) {
    // In each of these no job can be read: the XML is broken, the very first job has a bad number,
    // or there is no text at all. The good job "b" behind the bad one does not count, as reading
    // stops before it.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"broken.tnd", "<TaskList><Tast>"},
        {"first-job-unreadable.tnd",
         FileOf({JobXml("a", "<Hours>0</Hours>", "<Hours>x</Hours>"), JobXml("b")})},
        {"empty.tnd", ""},
    };
    for (const auto& [name, text] : files) {
        WriteFile(m_dir / name, text);
    }
    // The fourth name is deliberately not written to disk. It must be reported as a file that
    // cannot be opened, while the other three open but cannot be read.
    for (const std::string& name :
         {files[0].first, files[1].first, files[2].first, std::string("missing.tnd")}) {
        // Made anew for each file, so that a list emptied by one import could not affect the next
        // check.
        JobList list;
        list.AppendLoaded(NamedJob("current"));
        const TaskListLoadResult result = ImportTaskList(m_dir / name, list);
        EXPECT_FALSE(result.listReplaced) << name;
        EXPECT_EQ(Names(list), std::vector<std::string>{"current"}) << name;
        EXPECT_EQ(result.problem, name == "missing.tnd" ? TaskListLoadResult::Problem::kCannotOpen
                                                        : TaskListLoadResult::Problem::kNotReadable)
            << name;
    }
}

TEST_F(TaskListFileTest, ImportThatStopsLaterTakesTheJobsReadAndSaysSo) {
    JobList list;
    list.AppendLoaded(NamedJob("current"));
    WriteFile(m_dir / "part.tnd",
              FileOf({JobXml("a"), JobXml("b", "<Hours>0</Hours>", ""), JobXml("c")}));
    const TaskListLoadResult result = ImportTaskList(m_dir / "part.tnd", list);
    EXPECT_TRUE(result.listReplaced);
    EXPECT_FALSE(result.readInFull);
    // One job read is enough to replace the list, so "current" is gone even though the file was
    // not read in full. The caller has to look at readInFull to tell the user about the rest.
    EXPECT_EQ(Names(list), std::vector<std::string>{"a"});
    EXPECT_EQ(result.reading.jobsRead, 1);
    EXPECT_EQ(result.reading.jobsInFile, 3);
    ASSERT_TRUE(result.reading.stoppedAt);
    EXPECT_EQ(result.reading.stoppedAt->element, "Auto/Hours");
}

// ---- Export ------------------------------------------------------------------------------------

TEST(ExportTargetName, AppendsTheExtensionUnlessItIsThereInAnyCase) {
    // Only the end of the name counts, in upper or lower case: "list.tnd.bak" still gets the
    // extension, and "Backup.TND" keeps its own spelling.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/b/Backup", "/b/Backup.tnd"},
        {"/b/Backup.TND", "/b/Backup.TND"},
        {"/b/Backup.Tnd", "/b/Backup.Tnd"},
        {"/b/Backup.tnd", "/b/Backup.tnd"},
        {"/b/list.tnd.bak", "/b/list.tnd.bak.tnd"},
        {"/b/a.tn", "/b/a.tn.tnd"},
    };
    for (const auto& [chosen, target] : cases) {
        EXPECT_EQ(ExportTargetName(chosen), target);
    }
}

TEST_F(TaskListFileTest, ExportCopiesTheFileAsLastSavedReplacingTheTarget) {
    JobList list;
    list.AppendLoaded(NamedJob("saved"));
    ASSERT_TRUE(SaveTaskList(list, FilePath()).written);
    // Added after the save and not saved, so it is in memory only. This form of ExportTaskList
    // takes no list and copies the file on disk, which must not contain the job.
    list.AddSyncTask(NamedJob("added since"));
    WriteFile(m_dir / "Backup.TND", "an older export");

    // The first name gets the extension and becomes Backup.tnd; the second already has it and
    // replaces the older export. On a file system that respects case these are two files.
    for (const std::string& chosen : {m_dir / "Backup", m_dir / "Backup.TND"}) {
        const TaskListExportResult result = ExportTaskList(chosen);
        ASSERT_TRUE(result.copied);
        EXPECT_EQ(ReadFile(result.target), ReadFile(FilePath()));
        EXPECT_EQ(ReadFile(result.target).find("added since"), std::string::npos);
    }
    EXPECT_TRUE(fs::exists(m_dir / "Backup.tnd"));
    EXPECT_FALSE(fs::exists(m_dir / "Backup.TND.tnd"));
}

TEST_F(TaskListFileTest, ExportBeforeAnySaveCopiesNothing) {
    // The list file does not exist at this point, and the export must not create an empty target
    // in its place.
    const TaskListExportResult result = ExportTaskList(m_dir / "Backup");
    EXPECT_FALSE(result.copied);
    EXPECT_FALSE(fs::exists(m_dir / "Backup.tnd"));
    EXPECT_EQ(result.problem, TaskListExportResult::Problem::kNothingSaved);
}

TEST_F(TaskListFileTest, ExportToAPlaceThatCannotBeWrittenSaysSo) {
    // Saves an empty list first, because without a saved file the export would stop earlier with
    // kNothingSaved.
    ASSERT_TRUE(SaveTaskList(JobList(), FilePath()).written);
    WriteFile(m_dir / "not-a-folder", "x");
    // The parent in this path is a regular file, so the system refuses with ENOTDIR for any user.
    const TaskListExportResult result = ExportTaskList(m_dir / "not-a-folder/Backup");
    EXPECT_FALSE(result.copied);
    EXPECT_EQ(result.problem, TaskListExportResult::Problem::kCannotWrite);
    // The target is filled in with its extension on failure too, so a message can name the file
    // that was meant.
    EXPECT_EQ(result.target, m_dir / "not-a-folder/Backup.tnd");
    EXPECT_EQ(result.failure.error, ENOTDIR);
}

TEST_F(TaskListFileTest, ExportWritesTheJobsHeldNowNotTheFileOnDisk) {
    JobList list;
    list.AppendLoaded(NamedJob("saved"));
    ASSERT_TRUE(SaveTaskList(list, FilePath()).written);
    list.AddSyncTask(NamedJob("added since"));
    list.AddSyncTask(NamedJob("deleted since"));
    // Position 2 is "deleted since". It stays in the list as a marked job, and the export has to
    // leave it out just as a save does.
    list.MarkSyncTaskDeleted(2);
    WriteFile(m_dir / "Backup.TND", "an older export");

    for (const std::string& chosen : {m_dir / "Backup", m_dir / "Backup.TND"}) {
        const TaskListExportResult result = ExportTaskList(list, chosen);
        ASSERT_TRUE(result.copied);
        JobList read;
        EXPECT_TRUE(LoadTaskList(result.target, read).readInFull);
        EXPECT_EQ(Names(read), (std::vector<std::string>{"saved", "added since"}));
        // Holds for the replaced Backup.TND as well, so the permissions come from the export and
        // not from the file that stood there.
        EXPECT_EQ(test::ModeOf(result.target) & 0777, 0600u);
    }
    EXPECT_FALSE(fs::exists(m_dir / "Backup.TND.tnd"));
    // With no list saved at all, the jobs held are exported all the same.
    fs::remove(FilePath());
    // Unlike the form that copies the saved file, this one has no need of it and works from the
    // list passed in.
    EXPECT_TRUE(ExportTaskList(list, m_dir / "Fresh").copied);
    EXPECT_TRUE(fs::exists(m_dir / "Fresh.tnd"));
    // A chosen name that is a named pipe or a folder is refused and left as it is.
    ASSERT_EQ(mkfifo((m_dir / "pipe.tnd").c_str(), 0600), 0);
    test::MakeDirs(m_dir / "folder.tnd");
    // Both names end in the extension already, so nothing is appended and the export meets exactly
    // the pipe or the folder.
    for (const char* chosen : {"pipe.tnd", "folder.tnd"}) {
        const TaskListExportResult refused = ExportTaskList(list, m_dir / chosen);
        EXPECT_FALSE(refused.copied) << chosen;
        EXPECT_EQ(refused.problem, TaskListExportResult::Problem::kNotAFile) << chosen;
        EXPECT_EQ(refused.failure.kind, std::string(chosen) == "pipe.tnd"
                                            ? FileFailure::Kind::kNamedPipe
                                            : FileFailure::Kind::kFolder);
    }
    // The type is checked again after the refusal, since replacing a pipe by renaming a file over
    // it would succeed without an error.
    EXPECT_TRUE(fs::is_fifo(m_dir / "pipe.tnd"));
    EXPECT_TRUE(fs::is_directory(m_dir / "folder.tnd"));
}

// ---- What stands where the list belongs ---------------------------------------------------------

// A list kept elsewhere through a link (relative, absolute, a chain of links, a link to a file
// not made yet) is written through to the file at its end; the links stay links.
TEST_F(TaskListFileTest, ALinkedListIsWrittenThroughItsLinksWhichStay) {
    const struct {
        const char* name;
        // Links are created in this order with their text exactly as given. A relative text is
        // resolved from the folder of the link itself, so "../synced/jobs.tnd" starts in data and
        // "jobs.tnd" in synced.
        std::vector<std::pair<std::string, std::string>> links;  // link -> what it holds
        std::string target;
    } cases[] = {
        {"relative", {{"data/tasklist.tnd", "../synced/jobs.tnd"}}, "synced/jobs.tnd"},
        {"absolute", {{"data/tasklist.tnd", m_dir / "synced/jobs.tnd"}}, "synced/jobs.tnd"},
        {"chain",
         {{"data/tasklist.tnd", "../synced/step.tnd"}, {"synced/step.tnd", "jobs.tnd"}},
         "synced/jobs.tnd"},
        {"not made yet", {{"data/tasklist.tnd", "../synced/new/../fresh.tnd"}}, "synced/fresh.tnd"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        // Removes the links of the round before without following them, so every case starts from
        // two empty places.
        fs::remove_all(m_dir / "data");
        fs::remove_all(m_dir / "synced");
        test::MakeDirs(m_dir / "data");
        // The path "../synced/new/../fresh.tnd" can be followed only if the folder new exists,
        // although the file ends up outside it.
        test::MakeDirs(m_dir / "synced/new");
        for (const auto& [link, holds] : one.links) {
            ASSERT_EQ(symlink(holds.c_str(), (m_dir / link).c_str()), 0);
        }
        JobList list;
        list.AppendLoaded(NamedJob("through"));
        const TaskListSaveResult result = SaveTaskList(list, FilePath());
        ASSERT_TRUE(result.written);
        // Saved twice: the second save reads what the first wrote through the links.
        list.AddSyncTask(NamedJob("again"));
        ASSERT_TRUE(SaveTaskList(list, FilePath()).written);
        // Checked after two saves. Renaming a new file over the link would pass the load through
        // FilePath but leave a regular file here and the old content at the far end.
        for (const auto& [link, holds] : one.links) {
            EXPECT_TRUE(fs::is_symlink(m_dir / link)) << link;
        }
        JobList read;
        // Opens the target by its own path, not through the link, to prove that the jobs arrived
        // there.
        EXPECT_TRUE(LoadTaskList(m_dir / one.target, read).readInFull);
        EXPECT_EQ(Names(read), (std::vector<std::string>{"through", "again"}));
    }
}

TEST_F(TaskListFileTest, ALinkThatLeadsNowhereIsRefusedAndStays) {
    test::MakeDirs(m_dir / "data");
    // The text is resolved in the link's own folder, where it names the link again, so the system
    // gives up with ELOOP.
    ASSERT_EQ(symlink("tasklist.tnd", FilePath().c_str()), 0);  // a link to itself
    JobList list;
    list.AppendLoaded(NamedJob("x"));
    const TaskListSaveResult result = SaveTaskList(list, FilePath());
    EXPECT_FALSE(result.written);
    EXPECT_EQ(result.problem, TaskListSaveResult::Problem::kLinkNotFollowed);
    EXPECT_EQ(result.failure.error, ELOOP);
    // The link is left for the user to repair. A save that replaced it with a file would lose
    // where it was meant to lead.
    EXPECT_TRUE(fs::is_symlink(FilePath()));
}

// A named pipe would block a reader until someone writes into it; a device may never end.
// Neither is read, nor replaced by a save, and the reason names what is there.
TEST_F(TaskListFileTest, WhatIsNotARegularFileIsNeitherReadNorReplaced) {
    const struct {
        const char* name;
        // Creates what is to stand at the given path. It returns nothing because GoogleTest's
        // ASSERT macros can only be used in functions that return void.
        std::function<void(const std::string&)> make;
        FileFailure::Kind kind;
    } cases[] = {
        {"named pipe", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
         FileFailure::Kind::kNamedPipe},
        {"folder", [](const std::string& path) { test::MakeDirs(path); },
         FileFailure::Kind::kFolder},
        {"link to a device",
         [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); },
         FileFailure::Kind::kDevice},
        {"link to a named pipe",
         [this](const std::string& path) {
             // The pipe lies outside the data folder, so the loop has to remove it separately
             // along with that folder.
             ASSERT_EQ(mkfifo((m_dir / "pipe").c_str(), 0600), 0);
             ASSERT_EQ(symlink((m_dir / "pipe").c_str(), path.c_str()), 0);
         },
         FileFailure::Kind::kNamedPipe},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.name);
        fs::remove_all(m_dir / "data");
        fs::remove_all(m_dir / "pipe");
        test::MakeDirs(m_dir / "data");
        one.make(FilePath());
        struct stat before {};
        // Looks at the entry itself and does not follow a link. The inode noted here belongs to
        // the link, so replacing the link would be seen later even if its target were untouched.
        ASSERT_EQ(lstat(FilePath().c_str(), &before), 0);

        JobList list;
        list.AppendLoaded(NamedJob("stays in memory"));
        const TaskListLoadResult loaded = LoadTaskList(FilePath(), list);
        EXPECT_TRUE(loaded.fileFound);
        // A plain load empties the list even when the file cannot be opened. The import at the end
        // of the loop differs here and keeps the current jobs.
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(loaded.problem, TaskListLoadResult::Problem::kCannotOpen);
        // The kind is that of what a link leads to: a link to a device is reported as a device.
        EXPECT_EQ(loaded.openFailure.kind, one.kind);

        list.AppendLoaded(NamedJob("not written"));
        const TaskListSaveResult saved = SaveTaskList(list, FilePath());
        EXPECT_FALSE(saved.written);
        EXPECT_EQ(saved.problem, TaskListSaveResult::Problem::kCannotReadOld);
        EXPECT_EQ(saved.failure.kind, one.kind);
        struct stat after {};
        ASSERT_EQ(lstat(FilePath().c_str(), &after), 0);
        // The same inode means that the entry was not replaced by a new file renamed over it.
        EXPECT_EQ(after.st_ino, before.st_ino);

        JobList imported;
        imported.AppendLoaded(NamedJob("current"));
        const TaskListLoadResult import = ImportTaskList(FilePath(), imported);
        EXPECT_FALSE(import.listReplaced);
        EXPECT_EQ(Names(imported), std::vector<std::string>{"current"});
    }
}

// ---- Leftovers of killed saves ----------------------------------------------------------------

// The child writes the task list's folder a file the way every save does and is killed while
// it writes, as `kill -9` or a power cut would stop it: its temporary file stays behind.
void KillWhileWriting(const std::string& path) {
    // Forks because the write has to be cut off by the death of its process, which the test itself
    // must survive.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        (void)WriteFileAtomically(path, 0600, ExistingFile::kReplace, [](int fd) {
            // Writes 64 KiB of filler before the kill, so the temporary file exists and is not
            // complete.
            const std::string half(1 << 16, 'x');
            (void)WriteAll(fd, half);
            // This signal cannot be caught, so no destructor or error path gets the chance to
            // remove the temporary file. The return below it only gives the lambda its result.
            raise(SIGKILL);
            return 0;
        });
        // Reached only if the write came back without the kill, for example because no file could
        // be created. Leaving with _exit skips the exit handlers that the child inherited from the
        // test program.
        _exit(0);
    }
    int status = 0;
    // Collects the child, so that its death is certain and its file no longer held before the
    // caller goes on.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Confirms that a signal ended the child. An assertion that fails here returns from this
    // helper only, not from the test that called it.
    ASSERT_TRUE(WIFSIGNALED(status));
}

// Sorted, because the order in which a directory is listed is not defined, and callers compare
// with a fixed list.
std::vector<std::string> FolderNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(TaskListFileTest, LeftoversOfKilledSavesAreRemovedBesideTheListAndItsLinkedFile) {
    test::MakeDirs(m_dir / "data");
    test::MakeDirs(m_dir / "synced");
    JobList list;
    list.AppendLoaded(NamedJob("kept"));
    // Saves straight to the far file, before the link exists, so the link below leads to a list
    // that can be read.
    ASSERT_TRUE(SaveTaskList(list, m_dir / "synced/jobs.tnd").written);
    ASSERT_EQ(symlink("../synced/jobs.tnd", FilePath().c_str()), 0);
    for (int kill = 0; kill < 3; ++kill) {
        // Writes to the link's path without resolving it, so this leftover lands in data; the next
        // line puts one into synced.
        KillWhileWriting(FilePath());
        KillWhileWriting(m_dir / "synced/jobs.tnd");
    }
    // Three leftovers plus the link here, and three plus the list in synced, which makes the six
    // that the removal must report.
    ASSERT_EQ(FolderNames(m_dir / "data").size(), 4u);
    ASSERT_EQ(FolderNames(m_dir / "synced").size(), 4u);

    // Is given only the path of the link, and has to search both its folder and the folder of the
    // file it leads to.
    EXPECT_EQ(RemoveSaveLeftovers(FilePath()), 6);
    EXPECT_EQ(FolderNames(m_dir / "data"), std::vector<std::string>{"tasklist.tnd"});
    EXPECT_EQ(FolderNames(m_dir / "synced"), std::vector<std::string>{"jobs.tnd"});
    JobList read;
    EXPECT_TRUE(LoadTaskList(FilePath(), read).readInFull);
    EXPECT_EQ(Names(read), std::vector<std::string>{"kept"});
}

// Only files that are certainly ours and no longer in use go: of the exact form, regular, the
// user's own, not reached through a link, and not held by a save that is still writing.
TEST_F(TaskListFileTest, OnlyUnheldRegularFilesOfTheExactFormAreRemoved) {
    const std::string data = m_dir / "data";
    test::MakeDirs(data);
    WriteFile(data + "/.twinfold-aB3dE9", "a leftover");
    // Near misses of ".twinfold-" followed by six letters or digits: one character too few, one
    // too many, a hyphen among them, a capital T, no leading dot, and text in front. The list
    // itself must stay too.
    std::vector<std::string> kept = {".twinfold-aB3dE",  ".twinfold-aB3dE90", ".twinfold-aB-dE9",
                                     ".Twinfold-aB3dE9", "twinfold-aB3dE9",   "x.twinfold-aB3dE9",
                                     "tasklist.tnd"};
    for (const std::string& name : kept) WriteFile(data + "/" + name, "not a leftover");
    // "Folder", "Linked" and "Piped1" are six characters long, so these names have the exact form.
    // Only the type of the entry can save them, which is what the three are here to test.
    test::MakeDirs(data + "/.twinfold-Folder");
    WriteFile(m_dir / "target", "reached through a link");
    ASSERT_EQ(symlink((m_dir / "target").c_str(), (data + "/.twinfold-Linked").c_str()), 0);
    ASSERT_EQ(mkfifo((data + "/.twinfold-Piped1").c_str(), 0600), 0);
    kept.insert(kept.end(), {".twinfold-Folder", ".twinfold-Linked", ".twinfold-Piped1"});
    // Giving a file to another user takes root rights, so this case is added only when the test
    // runs as root.
    if (geteuid() == 0) {
        WriteFile(data + "/.twinfold-Others", "another user's");
        ASSERT_EQ(chown((data + "/.twinfold-Others").c_str(), 65534, 65534), 0);
        kept.push_back(".twinfold-Others");
    }
    // A save that is writing right now holds its file locked; the lock belongs to that open
    // file, so the clean-up's own open of the file conflicts with it even in this process.
    WriteFile(data + "/.twinfold-Writer", "being written");
    // The name has the right form and the file is regular and the user's own, so the lock is the
    // only thing that can keep it from being removed.
    const int held = open((data + "/.twinfold-Writer").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    // The single file removed is ".twinfold-aB3dE9".
    EXPECT_EQ(RemoveSaveLeftovers(FilePath()), 1);
    std::vector<std::string> expected = kept;
    expected.push_back(".twinfold-Writer");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderNames(data), expected);
    // Shows that the link was not followed to remove or change the file behind it.
    EXPECT_EQ(test::ReadFile(m_dir / "target"), "reached through a link");

    // Once the save has let go of it, its file is a leftover like any other.
    close(held);
    // The lock ended when its only descriptor was closed. Nothing else about the file changed, so
    // the difference between the two calls comes from the lock alone.
    EXPECT_EQ(RemoveSaveLeftovers(FilePath()), 1);
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(FolderNames(data), kept);
}

// A save in progress is never disturbed by a clean-up running beside it.
TEST_F(TaskListFileTest, ASaveRunningBesideTheCleanUpKeepsItsFile) {
    test::MakeDirs(m_dir / "data");
    // Two pipes set the order of the two processes: through writing the child says that its
    // temporary file is open, and through go the parent lets it finish. Without them the removal
    // could run before or after the write and prove nothing.
    int go[2];
    int writing[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(writing), 0);
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // The child closes the ends it does not use. If it kept go[1] open, its read would wait
        // forever should the parent end without writing.
        close(go[1]);
        close(writing[0]);
        // The callback runs while the temporary file is open and not yet in its final place, which
        // is the moment the removal has to respect.
        const int err = WriteFileAtomically(FilePath(), 0600, ExistingFile::kReplace, [&](int fd) {
            (void)write(writing[1], "w", 1);
            char byte = 0;
            (void)read(go[0], &byte, 1);  // goes on only once the clean-up has run
            return WriteAll(fd, "<TaskList></TaskList>\n");
        });
        // The result reaches the parent through the exit status, as a failed expectation in the
        // child would not be counted by the parent.
        _exit(err == 0 ? 0 : 1);
    }
    close(go[0]);
    // Needed so that the read below ends with 0 if the child dies early; while the parent held a
    // writing end itself, it would block.
    close(writing[1]);
    char byte = 0;
    // Waits until the child is inside its callback. From here on the temporary file is there and
    // held.
    ASSERT_EQ(read(writing[0], &byte, 1), 1);
    close(writing[0]);
    // The one entry is the temporary file; the list appears under its own name only when the write
    // is complete.
    ASSERT_EQ(FolderNames(m_dir / "data").size(), 1u);
    EXPECT_EQ(RemoveSaveLeftovers(FilePath()), 0);
    ASSERT_EQ(write(go[1], "x", 1), 1);
    close(go[1]);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    // A zero status means that the write finished, including putting the file in place, even
    // though the removal ran in the middle of it.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The temporary name is gone because the file now carries the list's name, and nothing else is
    // left in the folder.
    EXPECT_EQ(FolderNames(m_dir / "data"), std::vector<std::string>{"tasklist.tnd"});
}

}  // namespace
}  // namespace twinfold
