// The Twinfold program as a user starts it: a real process on the offscreen platform, with its
// own data, configuration and runtime folders.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "jobs/Job.h"
#include "jobs/TaskListFile.h"
#include "tests/support/LocalJob.h"
#include "tests/support/TempDir.h"

extern char** environ;

namespace twinfold {
namespace {

using test::MakeDirs;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

constexpr auto kPatience = std::chrono::seconds(60);

bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

ino_t InodeOf(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

bool HasContent(const std::string& path, const std::string& content) {
    return ::access(path.c_str(), F_OK) == 0 && ReadFile(path) == content;
}

// One run of the program; killed at the end of the test if it is still running.
class Program {
  public:
    explicit Program(const std::vector<std::string>& environment) {
        std::vector<char*> env;
        std::vector<std::string> all;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            if (name == "TWINFOLD_HOME" || name == "XDG_CONFIG_HOME" || name == "XDG_RUNTIME_DIR" ||
                name == "XDG_DATA_HOME" || name == "QT_QPA_PLATFORM" || name == "QT_PLUGIN_PATH" ||
                name == "QT_QPA_GENERIC_PLUGINS")
                continue;
            all.push_back(text);
        }
        all.insert(all.end(), environment.begin(), environment.end());
        for (std::string& entry : all) env.push_back(entry.data());
        env.push_back(nullptr);
        std::string program = TWINFOLD_PROGRAM;
        char* argv[] = {program.data(), nullptr};
        EXPECT_EQ(::posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv, env.data()), 0);
    }
    ~Program() {
        if (m_pid > 0 && !m_status) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    void Signal(int number) const { ::kill(m_pid, number); }

    // The exit status once the process has ended on its own, within the patience.
    std::optional<int> WaitForExit() {
        if (!WaitFor([this] { return Ended(); })) return std::nullopt;
        return WIFEXITED(*m_status) ? WEXITSTATUS(*m_status) : 128 + WTERMSIG(*m_status);
    }
    bool Ended() {
        if (m_status) return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) == m_pid) m_status = status;
        return m_status.has_value();
    }

  private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
};

class StartupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        MakeDirs(data);
        MakeDirs(home / "config");
        MakeDirs(runtime);
        ::chmod(runtime.c_str(), 0700);
        MakeDirs(left);
        MakeDirs(right);
    }

    std::vector<std::string> Environment() const {
        return {"QT_QPA_PLATFORM=offscreen", "TWINFOLD_HOME=" + data,
                "XDG_CONFIG_HOME=" + (home / "config"), "XDG_RUNTIME_DIR=" + runtime};
    }

    // The environment of a run driven from inside by the test driver plugin (clicks and keys
    // in the real windows), which logs each step to driverLog once it has returned.
    std::vector<std::string> DrivenEnvironment(const std::string& script) const {
        std::vector<std::string> environment = Environment();
        environment.push_back(std::string("QT_PLUGIN_PATH=") + TWINFOLD_TEST_PLUGINS);
        environment.push_back("QT_QPA_GENERIC_PLUGINS=twinfoldtestdriver");
        environment.push_back("TWINFOLD_TEST_DRIVER_SCRIPT=" + script);
        environment.push_back("TWINFOLD_TEST_DRIVER_LOG=" + driverLog);
        return environment;
    }

    [[nodiscard]] std::vector<std::string> DriverLines() const {
        std::vector<std::string> lines;
        std::ifstream in(driverLog);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Waits until the driver has logged a line that starts with the text.
    bool WaitForLogged(const std::string& start) const {
        return WaitFor([&] {
            for (const std::string& line : DriverLines()) {
                if (line.rfind(start, 0) == 0) return true;
            }
            return false;
        });
    }

    [[nodiscard]] std::string LoggedMessages() const {
        std::string messages;
        for (const std::string& line : DriverLines()) {
            if (line.rfind("message ", 0) == 0) messages += line + "\n";
        }
        return messages;
    }

    void WriteJobs(const std::vector<std::string>& names, const std::string& path) {
        JobList list;
        for (const std::string& name : names)
            list.AppendLoaded(std::make_unique<Job>(MakeJob(name, false)));
        ASSERT_TRUE(SaveTaskList(list, path).written);
    }

    Job MakeJob(const std::string& name, bool startRuns) const {
        Job job = test::LocalJob(name, left, right);
        job.StartAnalyze = startRuns ? 1 : 0;
        job.StartSync = startRuns ? 1 : 0;
        return job;
    }

    // Three jobs; the middle one analyses and synchronises at every start.
    void WriteThreeJobs() {
        JobList list;
        list.AppendLoaded(std::make_unique<Job>(MakeJob("Documents", false)));
        list.AppendLoaded(std::make_unique<Job>(MakeJob("Backup", true)));
        list.AppendLoaded(std::make_unique<Job>(MakeJob("Music", false)));
        ASSERT_TRUE(SaveTaskList(list, taskList).written);
    }

    [[nodiscard]] std::vector<std::string> JobNamesSaved() const {
        JobList list;
        LoadTaskList(taskList, list);
        std::vector<std::string> names;
        for (int i = 0; i < list.Count(); ++i) names.push_back(list.SyncTaskAt(i)->SyncName);
        return names;
    }

    TempDir home;
    std::string data = home / "data";
    std::string runtime = home / "run";
    std::string taskList = home / "data/tasklist.tnd";
    std::string driverLog = home / "driver.log";
    std::string left = home / "left";
    std::string right = home / "right";
};

const std::vector<std::string> kThreeJobs = {"Documents", "Backup", "Music"};

TEST_F(StartupTest, AJobThatRunsAtStartSynchronisesWithoutAClickAndAStopSignalSavesTheList) {
    WriteThreeJobs();
    for (const int stop : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(stop));
        const std::string name = "report-" + std::to_string(stop) + ".txt";
        WriteFile(left + "/" + name, "quarterly figures");
        const ino_t before = InodeOf(taskList);
        Program twinfold(Environment());

        ASSERT_TRUE(WaitFor([&] { return HasContent(right + "/" + name, "quarterly figures"); }));
        twinfold.Signal(stop);
        EXPECT_EQ(twinfold.WaitForExit(), 0);
        // Written anew, in one piece, with every job.
        EXPECT_NE(InodeOf(taskList), before);
        EXPECT_EQ(JobNamesSaved(), kThreeJobs);
    }
}

TEST_F(StartupTest, ASecondStartHandsOverAndTheFirstKeepsItsJobs) {
    WriteThreeJobs();
    WriteFile(left + "/first.txt", "1");
    Program first(Environment());
    ASSERT_TRUE(WaitFor([&] { return HasContent(right + "/first.txt", "1"); }));

    // The second start ends at once and the running program applies the start settings
    // again: the job with start runs synchronises what is new.
    WriteFile(left + "/second.txt", "2");
    {
        Program second(Environment());
        EXPECT_EQ(second.WaitForExit(), 0);
    }
    ASSERT_TRUE(WaitFor([&] { return HasContent(right + "/second.txt", "2"); }));
    EXPECT_FALSE(first.Ended());

    first.Signal(SIGTERM);
    EXPECT_EQ(first.WaitForExit(), 0);
    EXPECT_EQ(JobNamesSaved(), kThreeJobs);
}

// A job is on the disk as soon as the window has taken it: killed right after an add through
// the editor, or right after a delete through the Job menu, the program loses nothing.
TEST_F(StartupTest, JobsAddedOrDeletedInTheWindowSurviveAKill) {
    WriteJobs({"Documents", "Music"}, taskList);
    const struct {
        const char* script;
        const char* logged;
        std::vector<std::string> saved;
    } steps[] = {
        {"add Kept after kill", "added Kept after kill", {"Documents", "Music", "Kept after kill"}},
        {"delete", "deleted", {"Music", "Kept after kill"}},
        {"add One;add Two", "added Two", {"Music", "Kept after kill", "One", "Two"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.script);
        std::filesystem::remove(driverLog);
        Program twinfold(DrivenEnvironment(step.script));
        ASSERT_TRUE(WaitForLogged(step.logged)) << LoggedMessages();
        twinfold.Signal(SIGKILL);
        EXPECT_EQ(twinfold.WaitForExit(), 128 + SIGKILL);
        EXPECT_EQ(JobNamesSaved(), step.saved) << LoggedMessages();
        EXPECT_EQ(LoggedMessages().find("could not"), std::string::npos) << LoggedMessages();
    }
}

// A save killed half way leaves its temporary file beside the list; the next start removes
// such files, and only those: names of another form, links, folders and the list stay.
TEST_F(StartupTest, TheNextStartRemovesTheLeftoversOfAKilledSaveAndNothingElse) {
    WriteJobs({"Documents"}, taskList);
    for (const char* leftover : {".twinfold-a1B2c3", ".twinfold-ZZZZZZ", ".twinfold-000000"})
        WriteFile(data + "/" + leftover, std::string(4096, 'x'));
    const std::vector<std::string> others = {".twinfold-a1B2c", ".twinfold-a1B2c34",
                                             ".twinfold-a1_2c3", "twinfold-a1B2c3",
                                             "tasklist.tnd.unread-20260101-000000"};
    for (const std::string& other : others) WriteFile(data + "/" + other, "not ours");
    MakeDirs(data + "/.twinfold-Folder");
    ASSERT_EQ(::symlink((home / "outside").c_str(), (data + "/.twinfold-Linked").c_str()), 0);
    WriteFile(home / "outside", "the link's target");

    Program twinfold(DrivenEnvironment(""));
    ASSERT_TRUE(WaitForLogged("ready"));
    std::vector<std::string> remaining;
    for (const auto& entry : std::filesystem::directory_iterator(data)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".twinfold-", 0) == 0 || name.rfind("twinfold-", 0) == 0 ||
            name.rfind("tasklist", 0) == 0)
            remaining.push_back(name);
    }
    std::sort(remaining.begin(), remaining.end());
    std::vector<std::string> expected = others;
    expected.insert(expected.end(), {".twinfold-Folder", ".twinfold-Linked", "tasklist.tnd"});
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(remaining, expected);
    EXPECT_EQ(ReadFile(home / "outside"), "the link's target");
    twinfold.Signal(SIGTERM);
    EXPECT_EQ(twinfold.WaitForExit(), 0);
}

// A task list kept elsewhere through a symbolic link stays where it is: every save goes
// through the link, which stays a link.
TEST_F(StartupTest, ATaskListThatIsALinkIsWrittenThroughIt) {
    MakeDirs(home / "synced");
    const std::string kept = home / "synced/jobs.tnd";
    WriteJobs({"Documents"}, kept);
    ASSERT_EQ(::symlink("../synced/jobs.tnd", taskList.c_str()), 0);

    Program twinfold(DrivenEnvironment("add Through the link"));
    ASSERT_TRUE(WaitForLogged("added Through the link"));
    EXPECT_TRUE(std::filesystem::is_symlink(taskList));
    JobList list;
    LoadTaskList(kept, list);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.SyncTaskAt(1)->SyncName, "Through the link");
    twinfold.Signal(SIGTERM);
    EXPECT_EQ(twinfold.WaitForExit(), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(taskList));
    EXPECT_EQ(JobNamesSaved(), (std::vector<std::string>{"Documents", "Through the link"}));
    EXPECT_EQ(LoggedMessages(), "");
}

// A named pipe (or a folder) where the task list belongs would hang a start that opened it;
// the program starts, says what it found, and leaves it alone.
TEST_F(StartupTest, ATaskListThatIsNotAFileIsRefusedWithAMessage) {
    for (const char* kind : {"named pipe", "folder"}) {
        SCOPED_TRACE(kind);
        std::filesystem::remove_all(taskList);
        std::filesystem::remove(driverLog);
        if (std::string(kind) == "folder") {
            MakeDirs(taskList);
        } else {
            ASSERT_EQ(::mkfifo(taskList.c_str(), 0600), 0);
        }
        Program twinfold(DrivenEnvironment("add Not kept"));
        ASSERT_TRUE(WaitForLogged("done")) << LoggedMessages();
        const std::string messages = LoggedMessages();
        // Once at the start, once when the added job could not be saved.
        EXPECT_NE(messages.find("could not be opened (it is a " + std::string(kind)),
                  std::string::npos)
            << messages;
        EXPECT_NE(messages.find("The jobs could not be saved."), std::string::npos) << messages;
        twinfold.Signal(SIGTERM);
        EXPECT_EQ(twinfold.WaitForExit(), 0);
        struct stat info {};
        ASSERT_EQ(::lstat(taskList.c_str(), &info), 0);
        EXPECT_EQ(std::string(kind) == "folder" ? S_ISDIR(info.st_mode) : S_ISFIFO(info.st_mode),
                  true);
    }
}

}  // namespace
}  // namespace twinfold
