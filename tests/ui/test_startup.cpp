// The Twinfold program as a user starts it: a real process on the offscreen platform, with its
// own data, configuration and runtime folders.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "jobs/TaskListFile.h"
#include "jobs/UTSyncTask.h"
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
                name == "XDG_DATA_HOME" || name == "QT_QPA_PLATFORM")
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

    TSyncTask Job(const std::string& name, bool startRuns) const {
        TSyncTask job = test::LocalJob(name, left, right);
        job.StartAnalyze = startRuns ? 1 : 0;
        job.StartSync = startRuns ? 1 : 0;
        return job;
    }

    // Three jobs; the middle one analyses and synchronises at every start.
    void WriteThreeJobs() {
        TSyncTaskList list;
        list.AppendLoaded(std::make_unique<TSyncTask>(Job("Documents", false)));
        list.AppendLoaded(std::make_unique<TSyncTask>(Job("Backup", true)));
        list.AppendLoaded(std::make_unique<TSyncTask>(Job("Music", false)));
        ASSERT_TRUE(SaveTaskList(list, taskList).written);
    }

    [[nodiscard]] std::vector<std::string> JobNamesSaved() const {
        TSyncTaskList list;
        LoadTaskList(taskList, list);
        std::vector<std::string> names;
        for (int i = 0; i < list.Count(); ++i) names.push_back(list.SyncTaskAt(i)->SyncName);
        return names;
    }

    TempDir home;
    std::string data = home / "data";
    std::string runtime = home / "run";
    std::string taskList = home / "data/tasklist.tnd";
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

}  // namespace
}  // namespace twinfold
