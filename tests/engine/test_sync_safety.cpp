// What a run must never do, whatever stands in its way: write through a link, replace what
// is not a regular file, carry set-id bits, recreate a root that has gone, overwrite a file
// that changed since the analysis, or write into a tree another run is writing into.

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Analyzer.h"
#include "engine/EngineSink.h"
#include "engine/FileSystemFor.h"
#include "engine/ResultTree.h"
#include "engine/RowFileCommands.h"
#include "engine/RunLock.h"
#include "engine/SyncRows.h"
#include "engine/SyncRun.h"
#include "jobs/Job.h"
#include "platform/FileSystem.h"
#include "platform/WorkingNames.h"
#include "tests/engine/LocalPairFixture.h"
#include "tests/engine/SyncReportRecorder.h"
#include "tests/support/SyscallInterceptor.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

constexpr time_t kOld = test::kOldTime;
constexpr time_t kNew = test::kNewTime;

using test::QuietSink;

// Records every failure with the path and the code the run gave for it.
class FailureRecorder : public test::SyncReportRecorder {
  public:
    void EngineStatus(const FileReport& report) override {
        SyncReportRecorder::EngineStatus(report);
        if (report.kind == kStatusReadError || report.kind == kStatusTransferFailed) {
            failures.emplace_back(report.text, report.error);
        }
        if (report.kind == kStatusWaiting) waited = true;
    }
    void EngineWriteError(const FileReport& report) override {
        SyncReportRecorder::EngineWriteError(report);
        failures.emplace_back(report.text, report.error);
    }
    void EngineNoConnect(int side, ErrorCode code) override {
        SyncReportRecorder::EngineNoConnect(side, code);
        noConnect.push_back(side);
    }
    // The code of the failure of the file whose path ends with `tail`, or -1.
    ErrorCode CodeFor(const std::string& tail) const {
        for (const auto& [path, code] : failures) {
            if (path.ends_with(tail)) return code;
        }
        return ErrorCode::FromNumber(-1);
    }

    std::vector<std::pair<std::string, ErrorCode>> failures;
    std::vector<int> noConnect;
    bool waited = false;
};

class SyncSafetyTest : public test::LocalPairFixture {
  protected:
    SyncSafetyTest() { test::MakeDirs(outside()); }

    std::string outside() const { return dir / "O"; }
    std::string O(const std::string& rel) const { return dir / ("O/" + rel); }

    void Analyse() {
        QuietSink quiet;
        AnalysisResult result = RunAnalysis(job, quiet);
        ASSERT_EQ(result.noConnect, 0);
        rows = RebuildRows(job, *result.tree, kFilterChanges);
        ASSERT_TRUE(rows);
    }

    void Sync() {
        sink = FailureRecorder();
        run = std::make_unique<SyncRun>(PlanSync(*rows).items, dir / "data", job, sink);
        run->Run();
    }

    FailureRecorder sink;
    std::unique_ptr<SyncRow> rows;
    std::unique_ptr<SyncRun> run;
};

TEST_F(SyncSafetyTest, NothingIsWrittenThroughALinkOrOverASpecialFile) {
    job.SaveOldFile = 1;
    Put(O("f.txt"), "outside", kOld);
    Put(O("x.txt"), "outside x", kOld);
    // Right: a folder link into the outside folder, a file link, a pipe and a socket, each
    // with the name of a left file.
    fs::create_directory_symlink(outside(), R("d"));
    fs::create_symlink(O("x.txt"), R("x.txt"));
    ASSERT_EQ(mkfifo(R("pipe").c_str(), 0644), 0);
    {
        const int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = R("sock");
        ASSERT_LT(path.size(), sizeof address.sun_path);
        std::copy(path.begin(), path.end(), address.sun_path);
        ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        close(s);
    }
    for (const char* name : {"d/f.txt", "x.txt", "pipe", "sock", "plain.txt"}) {
        Put(L(name), std::string("left ") + name, kNew);
    }
    Analyse();
    Sync();

    EXPECT_EQ(test::ReadFile(O("f.txt")), "outside");
    EXPECT_EQ(test::ReadFile(O("x.txt")), "outside x");
    EXPECT_TRUE(fs::is_symlink(R("d")));
    EXPECT_TRUE(fs::is_symlink(R("x.txt")));
    EXPECT_TRUE(fs::is_fifo(R("pipe")));
    EXPECT_TRUE(fs::is_socket(R("sock")));
    for (const char* tail : {"/d/f.txt", "/x.txt", "/pipe", "/sock"}) {
        EXPECT_EQ(sink.CodeFor(tail), kErrorCantAccessFile) << tail;
    }
    // The run goes on with the rest.
    EXPECT_EQ(test::ReadFile(R("plain.txt")), "left plain.txt");
    EXPECT_EQ(run->CopiedFiles(), 1);
    EXPECT_EQ(run->FailedFiles(), 4);
}

TEST_F(SyncSafetyTest, LinksInTheSaveFolderAndOnTheLeftAreNeverFollowed) {
    job.SaveOldFile = 1;
    // The right folder's __Save__ leads outside; the left has a folder link too.
    fs::create_directory_symlink(outside(), R("__Save__"));
    Put(L("a.txt"), "new", kNew);
    Put(R("a.txt"), "old", kOld);
    fs::create_directory_symlink(outside(), L("inlink"));
    Put(R("inlink/g.txt"), "right g", kNew);
    Analyse();
    Sync();

    EXPECT_EQ(test::ReadFile(R("a.txt")), "old");  // its old version could not be kept
    EXPECT_FALSE(fs::exists(O("a.txt")));
    EXPECT_EQ(sink.CodeFor("R/a.txt"), kErrorCantAccessFile);
    EXPECT_FALSE(fs::exists(O("g.txt")));
    EXPECT_EQ(sink.CodeFor("/inlink/g.txt"), kErrorCantAccessFile);
}

TEST_F(SyncSafetyTest, ASourceSwappedForALinkAfterTheAnalysisIsNotRead) {
    Put(L("a.txt"), "mine", kNew);
    Put(O("secret"), "secret", kNew);
    Analyse();
    fs::remove(L("a.txt"));
    fs::create_symlink(O("secret"), L("a.txt"));
    Sync();
    EXPECT_FALSE(fs::exists(R("a.txt")));
    EXPECT_EQ(run->FailedFiles(), 1);
}

TEST_F(SyncSafetyTest, OnlyReadWriteAndExecuteBitsAreCarriedOver) {
    Put(L("prog"), "#!/bin/sh\n", kNew);
    ASSERT_EQ(chmod(L("prog").c_str(), 06755), 0);
    Put(L("dir/sticky"), "s", kNew);
    ASSERT_EQ(chmod(L("dir/sticky").c_str(), 01644), 0);
    Analyse();
    Sync();
    struct stat st {};
    ASSERT_EQ(stat(R("prog").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    ASSERT_EQ(stat(R("dir/sticky").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(SyncSafetyTest, ARootThatHasGoneIsNeverMadeAgain) {
    Put(L("a.txt"), "a", kNew);
    Put(L("sub/b.txt"), "b", kNew);
    Analyse();
    fs::rename(right(), dir / "unmounted");
    Sync();
    EXPECT_FALSE(fs::exists(right()));
    EXPECT_EQ(run->FailedFiles(), 2);
    EXPECT_EQ(run->CopiedFiles(), 0);
    EXPECT_EQ(sink.noConnect, std::vector<int>{kRightUnreachable});
    EXPECT_EQ(sink.CodeFor("/a.txt"), kErrorRootUnreachable);
}

TEST_F(SyncSafetyTest, FilesThatChangedSinceTheAnalysisAreLeftAlone) {
    job.SaveOldFile = 1;
    Put(L("target-edited.txt"), "left", kNew);
    Put(R("target-edited.txt"), "right", kOld);
    Put(L("source-edited.txt"), "left", kNew);
    Put(R("source-edited.txt"), "right", kOld);
    Put(L("appeared.txt"), "left", kNew);
    Put(L("untouched.txt"), "left", kNew);
    Analyse();
    // Another process edits the files between the analysis and the run.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        execl("/bin/sh", "sh", "-c",
              ("echo edited >> '" + R("target-edited.txt") + "' && echo more >> '" +
               L("source-edited.txt") + "' && echo theirs > '" + R("appeared.txt") + "'")
                  .c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_EQ(status, 0);
    Sync();

    EXPECT_EQ(test::ReadFile(R("target-edited.txt")), "rightedited\n");
    EXPECT_EQ(sink.CodeFor("R/target-edited.txt"), kErrorTargetChanged);
    EXPECT_EQ(test::ReadFile(R("source-edited.txt")), "right");
    EXPECT_EQ(sink.CodeFor("L/source-edited.txt"), kErrorSourceChanged);
    EXPECT_EQ(test::ReadFile(R("appeared.txt")), "theirs\n");
    EXPECT_EQ(sink.CodeFor("R/appeared.txt"), kErrorTargetChanged);
    EXPECT_FALSE(fs::exists(R("__Save__/target-edited.txt")));
    EXPECT_EQ(test::ReadFile(R("untouched.txt")), "left");
    EXPECT_EQ(run->FailedFiles(), 3);
}

// Another program rewrites a source while the run copies it. The copy is held in the kernel
// at its first read of each such file, the file is rewritten there, and the copy goes on:
// what it reads from then on is the new content, cut at the old size where the new one is
// longer. Without the check after the copy, the target would get the start of the new content
// under the old time.
TEST_F(SyncSafetyTest, ASourceRewrittenWhileItIsCopiedNeverReachesTheTarget) {
    job.SaveOldFile = 1;
    const std::string before(4 << 20, 'A');
    Put(L("longer.bin"), before, kNew);  // rewritten longer: its size tells
    Put(R("longer.bin"), "old target", kOld);
    Put(L("same-size.bin"), before, kNew);  // rewritten as long: only its time tells
    Put(L("plain.txt"), "plain", kNew);
    Analyse();

    // The calls by which the content of a file can be read, and where each has the source.
    const std::vector<test::WatchedCall> watched = {
        {SYS_copy_file_range, {}}, {SYS_read, {}},   {SYS_pread64, {}},
        {SYS_sendfile, {}},        {SYS_splice, {}}, {SYS_ioctl, FICLONE},
    };
    const auto sourceArgument = [](const test::HeldCall& call) {
        if (call.number == SYS_sendfile) return call.arguments[1];
        if (call.number == SYS_ioctl) return call.arguments[2];
        return call.arguments[0];
    };
    std::set<std::string> rewritten;
    const auto rewrite = [&](const test::HeldCall& call) {
        const std::string source = test::PathOfDescriptor(call.thread, sourceArgument(call));
        for (const auto& [name, size] : {std::pair{std::string("longer.bin"), size_t{6} << 20},
                                         std::pair{std::string("same-size.bin"), before.size()}}) {
            if (source != L(name) || !rewritten.insert(name).second) continue;
            // Not through the test's helpers: they would fail the test from this thread.
            const int fd = open(source.c_str(), O_WRONLY | O_CLOEXEC);
            const std::string after(size, 'B');
            if (fd >= 0) {
                (void)!pwrite(fd, after.data(), after.size(), 0);
                close(fd);
            }
        }
    };
    test::RunIntercepted(watched, rewrite, [&] { Sync(); });

    ASSERT_EQ(rewritten, (std::set<std::string>{"longer.bin", "same-size.bin"}))
        << "the copy never read the sources";
    EXPECT_EQ(test::ReadFile(R("longer.bin")), "old target");
    struct stat st {};
    ASSERT_EQ(stat(R("longer.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, kOld);
    EXPECT_FALSE(fs::exists(R("same-size.bin")));
    EXPECT_FALSE(fs::exists(R("__Save__/longer.bin")));
    EXPECT_EQ(sink.CodeFor("L/longer.bin"), kErrorSourceChanged);
    EXPECT_EQ(sink.CodeFor("L/same-size.bin"), kErrorSourceChanged);
    // No half-written file is left beside the targets, and the run went on with the rest.
    for (const auto& entry : fs::directory_iterator(right())) {
        EXPECT_FALSE(IsOwnTemporaryName(entry.path().filename().string())) << entry.path();
    }
    EXPECT_EQ(test::ReadFile(R("plain.txt")), "plain");
    EXPECT_EQ(run->FailedFiles(), 2);
    EXPECT_EQ(run->CopiedFiles(), 1);
}

// Links that point back into the job's own folder are no way in either: a run never enters,
// writes or replaces through them, and never copies what lies behind one.
TEST_F(SyncSafetyTest, LinksIntoTheJobsOwnTreeAreNeverFollowed) {
    job.SaveOldFile = 1;
    Put(R("real/f.txt"), "right f", kOld);
    Put(R("real/x.txt"), "right x", kOld);
    fs::create_directory_symlink("real", R("d"));            // relative, inside
    fs::create_directory_symlink(R("real"), R("absolute"));  // absolute, inside
    fs::create_symlink("real/x.txt", R("x.txt"));
    fs::create_directory_symlink("real", R("__Save__"));
    for (const char* name : {"d/f.txt", "absolute/f.txt", "x.txt", "real/f.txt"}) {
        Put(L(name), std::string("left ") + name, kNew);
    }
    // On the left, a link to a folder of the left tree: never listed, so never copied.
    Put(L("src/s.txt"), "left s", kNew);
    fs::create_directory_symlink("src", L("alias"));
    Analyse();
    Sync();

    EXPECT_EQ(test::ReadFile(R("real/x.txt")), "right x");
    EXPECT_TRUE(fs::is_symlink(R("d")));
    EXPECT_TRUE(fs::is_symlink(R("absolute")));
    EXPECT_TRUE(fs::is_symlink(R("x.txt")));
    for (const char* tail : {"R/d/f.txt", "R/absolute/f.txt", "R/x.txt"}) {
        EXPECT_EQ(sink.CodeFor(tail), kErrorCantAccessFile) << tail;
    }
    // real/f.txt itself has a link in place of its __Save__: its old version cannot be kept.
    EXPECT_EQ(test::ReadFile(R("real/f.txt")), "right f");
    EXPECT_EQ(sink.CodeFor("R/real/f.txt"), kErrorCantAccessFile);
    std::vector<std::string> inReal;
    for (const auto& entry : fs::directory_iterator(R("real"))) {
        inReal.push_back(entry.path().filename().string());
    }
    std::sort(inReal.begin(), inReal.end());
    EXPECT_EQ(inReal, (std::vector<std::string>{"f.txt", "x.txt"}));
    EXPECT_FALSE(fs::exists(R("alias")));
    EXPECT_EQ(test::ReadFile(R("src/s.txt")), "left s");
    // real/x.txt, on the right alone, comes to the left as itself.
    EXPECT_EQ(test::ReadFile(L("real/x.txt")), "right x");
    EXPECT_EQ(run->CopiedFiles(), 2);
    EXPECT_EQ(run->FailedFiles(), 4);
}

TEST_F(SyncSafetyTest, ASourceThatChangesWhileItIsReadIsNoticed) {
    Put(L("a.txt"), "0123456789", kNew);
    FolderTree tree = OpenFolderTree(left());
    ASSERT_EQ(tree.error(), kErrorSuccess);
    Opened<FileReader> reader = tree.value()->OpenForReading(L("a.txt"));
    ASSERT_TRUE(reader.value());
    EXPECT_EQ(reader.value()->CheckUnchanged(), kErrorSuccess);
    ASSERT_EQ(truncate(L("a.txt").c_str(), 3), 0);
    EXPECT_EQ(reader.value()->CheckUnchanged(), kErrorSourceChanged);
}

TEST_F(SyncSafetyTest, OnlyTemporaryFilesOfOurExactFormAreSwept) {
    const std::string ours = TemporaryFileName();
    Put(R(ours), "leftover", kOld);
    Put(R(".~twinfold-notes.tmp"), "the user's notes", kOld);
    Put(R(".~twinfold-0123456789AB.tmp"), "upper case is not ours", kOld);
    Put(L("a.txt"), "a", kNew);
    Analyse();
    Sync();
    EXPECT_FALSE(fs::exists(R(ours)));
    EXPECT_EQ(test::ReadFile(R(".~twinfold-notes.tmp")), "the user's notes");
    EXPECT_TRUE(fs::exists(R(".~twinfold-0123456789AB.tmp")));
    EXPECT_FALSE(IsOwnTemporaryName(".~twinfold-notes.tmp"));
    EXPECT_TRUE(IsOwnTemporaryName(ours));
}

TEST_F(SyncSafetyTest, RowCommandsNeverReachThroughALink) {
    Put(L("d/a.txt"), "left", kNew);
    Put(R("d/a.txt"), "right", kOld);
    Put(O("a.txt"), "outside", kOld);
    Put(O("save/d/a.txt"), "outside version", kOld);
    Analyse();
    SyncRow* row = rows->children.front()->children.front().get();
    ASSERT_EQ(row->data.Name, "a.txt");
    // The folder on the right becomes a link to the outside after the analysis, and the
    // left __Save__ one to a folder of versions elsewhere.
    fs::remove_all(R("d"));
    fs::create_directory_symlink(outside(), R("d"));
    fs::create_directory_symlink(O("save"), L("__Save__"));

    EXPECT_NE(DeleteRowFile(*row, RowSide::kRight, job, dir / "data").error, kErrorSuccess);
    EXPECT_EQ(test::ReadFile(O("a.txt")), "outside");
    EXPECT_NE(RestoreRowFile(*row, RowSide::kLeft, job, dir / "data").error, kErrorSuccess);
    EXPECT_EQ(test::ReadFile(L("d/a.txt")), "left");
    EXPECT_EQ(test::ReadFile(O("save/d/a.txt")), "outside version");
}

// The same with links that point back into the job's own folders: a row's file behind one
// is neither deleted nor restored over.
TEST_F(SyncSafetyTest, RowCommandsNeverReachThroughALinkIntoTheTree) {
    Put(L("d/a.txt"), "left", kNew);
    Put(R("d/a.txt"), "right", kOld);
    Analyse();
    SyncRow* row = rows->children.front()->children.front().get();
    ASSERT_EQ(row->data.Name, "a.txt");
    // After the analysis the right "d" becomes a link to another folder of the right tree,
    // and the left __Save__ one to a folder of versions in the left tree.
    Put(R("real/a.txt"), "right real", kOld);
    Put(L("versions/d/a.txt"), "left version", kOld);
    fs::remove_all(R("d"));
    fs::create_directory_symlink("real", R("d"));
    fs::create_directory_symlink("versions", L("__Save__"));

    EXPECT_NE(DeleteRowFile(*row, RowSide::kRight, job, dir / "data").error, kErrorSuccess);
    EXPECT_EQ(test::ReadFile(R("real/a.txt")), "right real");
    EXPECT_NE(RestoreRowFile(*row, RowSide::kLeft, job, dir / "data").error, kErrorSuccess);
    EXPECT_EQ(test::ReadFile(L("d/a.txt")), "left");
    EXPECT_EQ(test::ReadFile(L("versions/d/a.txt")), "left version");
    // The other branch: without the links both commands do their work.
    fs::remove(L("__Save__"));
    fs::rename(L("versions"), L("__Save__"));
    EXPECT_EQ(RestoreRowFile(*row, RowSide::kLeft, job, dir / "data").error, kErrorSuccess);
    EXPECT_EQ(test::ReadFile(L("d/a.txt")), "left version");
}

TEST_F(SyncSafetyTest, ARunNeedsNoMoreFreeSpaceThanItsLargestFile) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root (CI has it)";
    // The right folder is a file system of 8 MiB holding six old files of 1 MiB.
    ASSERT_EQ(mount("tmpfs", right().c_str(), "tmpfs", 0, "size=8m"), 0) << std::strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{right()};
    const std::string mib(1 << 20, 'o');
    for (int i = 0; i < 6; ++i) {
        Put(R("f" + std::to_string(i)), mib, kOld);
        Put(L("f" + std::to_string(i)), std::string(1 << 20, static_cast<char>('a' + i)), kNew);
    }
    // Leave a little less than two new files' room.
    struct statvfs space {};
    ASSERT_EQ(statvfs(right().c_str(), &space), 0);
    const uint64_t free = space.f_bavail * space.f_frsize;
    ASSERT_GT(free, (3u << 20) / 2);
    Put(R("filler"), std::string(free - (3u << 20) / 2, 'x'), kNew);
    Put(L("filler"), std::string(free - (3u << 20) / 2, 'x'), kNew);

    Analyse();
    Sync();
    EXPECT_EQ(run->FailedFiles(), 0);
    EXPECT_EQ(run->CopiedFiles(), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(test::ReadFile(R("f" + std::to_string(i))),
                  std::string(1 << 20, static_cast<char>('a' + i)));
    }
}

TEST_F(SyncSafetyTest, HolesStayHoles) {
    constexpr off_t kSize = 64 << 20;
    {
        const int fd = open(L("sparse.img").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, kSize), 0);
        ASSERT_EQ(pwrite(fd, "head", 4, 0), 4);
        ASSERT_EQ(pwrite(fd, "middle", 6, kSize / 2), 6);
        ASSERT_EQ(pwrite(fd, "tail", 4, kSize - 4), 4);
        close(fd);
        test::SetMTime(L("sparse.img"), kNew);
    }
    Analyse();
    Sync();
    ASSERT_EQ(run->CopiedFiles(), 1);
    struct stat st {};
    ASSERT_EQ(stat(R("sparse.img").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, kSize);
    EXPECT_LT(st.st_blocks * 512, 1 << 20) << "the holes were filled";
    EXPECT_TRUE(test::ReadFile(R("sparse.img")) == test::ReadFile(L("sparse.img")));
}

TEST(RunLockTable, NestedTreesExcludeEachOtherAndSiblingsDoNot) {
    TempDir dir;
    for (const char* sub : {"a/b/c", "a/x", "link-target"}) test::MakeDirs(dir / sub);
    fs::create_directory_symlink(dir / "a/b", dir / "b-link");
    struct Case {
        std::string held, wanted;
        bool excluded;
    } cases[] = {
        {dir / "a", dir / "a", true},
        {dir / "a", dir / "a/b/c", true},
        {dir / "a/b/c", dir / "a", true},
        {dir / "a/b", dir / "b-link", true},  // the same folder through a link
        {dir / "a/b", dir / "a/x", false},
        {dir / "a/b/c", dir / "link-target", false},
    };
    for (const Case& c : cases) {
        RunLock first;
        RunLock second;
        std::string busy;
        ASSERT_EQ(first.TryLock({c.held}, dir / "locks", busy), kErrorSuccess) << c.held;
        const ErrorCode got = second.TryLock({c.wanted}, dir / "locks", busy);
        EXPECT_EQ(got, c.excluded ? kErrorFolderBusy : kErrorSuccess)
            << c.held << " / " << c.wanted;
        if (c.excluded) {
            EXPECT_EQ(busy, c.wanted);
            EXPECT_FALSE(second.Held());
        }
        first.Unlock();
        EXPECT_EQ(second.TryLock({c.wanted}, dir / "locks", busy), kErrorSuccess);
    }
    // Roots of one run that lie inside each other do not lock each other out.
    RunLock both;
    std::string busy;
    EXPECT_EQ(both.TryLock({dir / "a", dir / "a/b/c"}, dir / "locks", busy), kErrorSuccess);
}

TEST_F(SyncSafetyTest, TwoRunsAtOnceNeverShareATree) {
    job.SaveOldFile = 1;
    constexpr int kFiles = 300;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        Put(L(name), "new " + std::to_string(i), kNew);
        Put(R(name), "old " + std::to_string(i), kOld);
    }
    Analyse();
    // A second process runs the same job from its own analysis at the same moment.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        QuietSink quiet;
        AnalysisResult result = RunAnalysis(job, quiet);
        auto childRows = RebuildRows(job, *result.tree, kFilterChanges);
        FailureRecorder childSink;
        SyncRun childRun(PlanSync(*childRows).items, dir / "data", job, childSink);
        (void)!write(ready[1], "x", 1);
        childRun.Run();
        _exit(childRun.FailedFiles() > kFiles ? 1 : 0);
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    Sync();
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));

    // Whichever ran second found every target changed and left it alone: nothing was
    // written twice, and every kept version is the old content.
    EXPECT_EQ(run->CopiedFiles() + run->FailedFiles(), kFiles);
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        EXPECT_EQ(test::ReadFile(R(name)), "new " + std::to_string(i)) << name;
        EXPECT_EQ(test::ReadFile(R("__Save__/" + name)), "old " + std::to_string(i)) << name;
    }
    for (const auto& entry : fs::directory_iterator(right())) {
        EXPECT_FALSE(IsOwnTemporaryName(entry.path().filename().string())) << entry.path();
    }
}

}  // namespace
}  // namespace twinfold
