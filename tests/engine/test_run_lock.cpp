// The run lock across real processes: which trees exclude each other, who is named as the
// holder, and that locks on folders taken by anyone else never stall a run.

#include "engine/RunLock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/Analyzer.h"
#include "engine/EngineTexts.h"
#include "engine/ResultTree.h"
#include "engine/SyncRows.h"
#include "engine/SyncRun.h"
#include "platform/FileSystem.h"
#include "tests/engine/LocalPairFixture.h"
#include "tests/engine/SyncReportRecorder.h"
#include "tests/support/AsNobody.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::TempDir;
namespace fs = std::filesystem;

// Reads one line (without its line break) from a descriptor; empty at the end.
std::string ReadLine(int fd) {
    std::string line;
    char c = 0;
    while (read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
}

// Another process that holds something until the test lets it go (or the object dies).
class OtherProcess {
  public:
    OtherProcess() = default;
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;
    ~OtherProcess() { Release(); }

    // Forks a child that runs `hold`, reports its one-line answer and then waits until
    // Release. Returns the answer.
    std::string Start(const std::function<std::string()>& hold, bool asNobody = false) {
        int answer[2];
        int release[2];
        if (pipe2(answer, O_CLOEXEC) != 0 || pipe2(release, O_CLOEXEC) != 0) return "pipe";
        m_pid = fork();
        if (m_pid == 0) {
            close(answer[0]);
            close(release[1]);
            std::string text = asNobody && !test::DropToNobody() ? "cannot become nobody" : hold();
            text += "\n";
            (void)!write(answer[1], text.data(), text.size());
            char c = 0;
            (void)!read(release[0], &c, 1);
            _exit(0);
        }
        close(answer[1]);
        close(release[0]);
        m_release = release[1];
        const std::string line = ReadLine(answer[0]);
        close(answer[0]);
        return line;
    }

    // Starts a program (argv[0] looked up in PATH) whose first line of output says it holds
    // what it was asked to, and that lets go when its standard input ends.
    std::string StartProgram(const std::vector<std::string>& args, bool asNobody) {
        int out[2];
        int in[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return "pipe";
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            if (asNobody && !test::DropToNobody()) _exit(126);
            std::vector<char*> argv;
            for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        close(in[0]);
        m_release = in[1];
        const std::string line = ReadLine(out[0]);
        close(out[0]);
        return line;
    }

    void Release() {
        if (m_release >= 0) close(m_release);
        m_release = -1;
        if (m_pid > 0) {
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
        m_pid = -1;
    }

    // Ends the process at once, as a crash or kill -9 would.
    void Kill() {
        if (m_pid > 0) kill(m_pid, SIGKILL);
        Release();
    }

    [[nodiscard]] pid_t pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
    int m_release = -1;
};

// A run of job `job` in another process that holds `roots`.
std::string HoldInChild(OtherProcess& other, const std::vector<std::string>& roots,
                        const std::string& lockFolder, const std::string& job) {
    return other.Start([&] {
        RunLock lock;
        LockHolder busy;
        const ErrorCode result = lock.TryLock(roots, lockFolder, job, busy);
        const std::string answer = std::to_string(result.Number());
        // The lock stays held while the child waits for its release (it ends with _exit).
        static RunLock kept;
        kept = std::move(lock);
        return answer;
    });
}

class RunLockTest : public ::testing::Test {
  protected:
    RunLockTest() {
        for (const char* sub : {"a/b/c", "a/x", "other"}) test::MakeDirs(dir / sub);
        fs::create_directory_symlink(dir / "a/b", dir / "b-link");
    }
    std::string Locks() const { return dir / "data/locks"; }

    TempDir dir;
};

// Runs in two processes: nested trees exclude each other whichever holds the outer one,
// sibling trees do not, and a waiting run learns the holder's job and process.
TEST_F(RunLockTest, NestedTreesExcludeAcrossProcessesAndNameTheHolder) {
    struct Case {
        const char* held;
        const char* wanted;
        bool excluded;
    } cases[] = {
        {"a", "a", true},          {"a", "a/b/c", true},  // inside a running tree
        {"a/b/c", "a", true},                             // around a running tree
        {"a/b", "b-link", true},                          // the same folder through a link
        {"a/b", "a/x", false},                            // siblings
        {"a/b/c", "other", false},                        // unrelated
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.held) + " held, " + c.wanted + " wanted");
        OtherProcess other;
        ASSERT_EQ(HoldInChild(other, {dir / c.held}, Locks(), "Nightly backup"), "0");
        RunLock mine;
        LockHolder busy;
        const ErrorCode got = mine.TryLock({dir / c.wanted}, Locks(), "Mine", busy);
        if (!c.excluded) {
            EXPECT_EQ(got, kErrorSuccess);
            continue;
        }
        ASSERT_EQ(got, kErrorFolderBusy);
        EXPECT_FALSE(mine.Held());
        EXPECT_EQ(busy.root, dir / c.wanted);
        EXPECT_EQ(busy.job, "Nightly backup");
        EXPECT_EQ(busy.process, other.pid());
        other.Release();
        EXPECT_EQ(mine.TryLock({dir / c.wanted}, Locks(), "Mine", busy), kErrorSuccess);
    }
}

// Share paths are locked by their names, letter case aside, with the same rules.
TEST_F(RunLockTest, ShareTreesExcludeByName) {
    struct Case {
        const char* held;
        const char* wanted;
        bool excluded;
    } cases[] = {
        {R"(\\srv\share\a)", R"(\\SRV\Share\a\b)", true},
        {R"(\\srv\share\a\b)", R"(smb://srv/share/a)", true},
        {R"(\\srv\share\a)", R"(\\srv\share\c)", false},
        // One server may go by several names (its address, say): the server is not part
        // of the name a share path is locked by.
        {R"(\\srv\share\a)", R"(\\192.0.2.7\share\a)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.held) + " held, " + c.wanted + " wanted");
        OtherProcess other;
        ASSERT_EQ(HoldInChild(other, {c.held}, Locks(), "Share job"), "0");
        RunLock mine;
        LockHolder busy;
        const ErrorCode got = mine.TryLock({c.wanted}, Locks(), "Mine", busy);
        EXPECT_EQ(got, c.excluded ? kErrorFolderBusy : kErrorSuccess);
        if (c.excluded) {
            EXPECT_EQ(busy.job, "Share job");
            EXPECT_EQ(busy.process, other.pid());
        }
    }
}

// A lock on "/" or on a folder of the tree, taken by another process (of another user when
// the test may become one), never makes a run wait: folders are not what a run locks.
TEST_F(RunLockTest, FolderLocksOfOtherProcessesNeverBlock) {
    for (const std::string& folder : {dir.path(), dir / "a", dir / "a/b"}) {
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    }
    const bool otherUser = geteuid() == 0 && test::SearchableByOthers(dir / "a/b");
    for (const std::string& folder : {std::string("/"), dir / "a", dir / "a/b"}) {
        SCOPED_TRACE(folder);
        OtherProcess holder;
        ASSERT_EQ(holder.StartProgram({"flock", "-x", folder, "sh", "-c", "echo held; exec cat"},
                                      otherUser),
                  "held");
        // The holder really has it: another exclusive lock of the folder is refused.
        const int probe = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(probe, 0);
        EXPECT_NE(flock(probe, LOCK_EX | LOCK_NB), 0);
        close(probe);

        RunLock run;
        LockHolder busy;
        EXPECT_EQ(run.TryLock({dir / "a/b"}, Locks(), "Mine", busy), kErrorSuccess);
    }
}

// A run into a folder below the wanted root holds it shared; the waiting run still learns
// which run that is, while a run killed with its locks leaves nothing that blocks.
TEST_F(RunLockTest, KilledHolderFreesItsTreesAndLeavesNoName) {
    OtherProcess other;
    ASSERT_EQ(HoldInChild(other, {dir / "a/b/c"}, Locks(), "Inner"), "0");
    RunLock mine;
    LockHolder busy;
    ASSERT_EQ(mine.TryLock({dir / "a"}, Locks(), "Outer", busy), kErrorFolderBusy);
    EXPECT_EQ(busy.job, "Inner");
    EXPECT_EQ(busy.process, other.pid());
    other.Kill();
    EXPECT_EQ(mine.TryLock({dir / "a"}, Locks(), "Outer", busy), kErrorSuccess);

    // A process that is not a run holds a lock file (by hand, say): the stale record of the
    // killed run is not taken for its holder.
    mine.Unlock();
    OtherProcess stranger;
    {
        OtherProcess inner;
        ASSERT_EQ(HoldInChild(inner, {dir / "a/b/c"}, Locks(), "Gone"), "0");
        inner.Kill();
    }
    std::string innerFile;
    for (const auto& entry : fs::directory_iterator(Locks())) {
        if (test::ReadFile(entry.path()).find("job=Gone\n") != std::string::npos) {
            innerFile = entry.path();
        }
    }
    ASSERT_FALSE(innerFile.empty());
    ASSERT_EQ(
        stranger.StartProgram({"flock", "-x", innerFile, "sh", "-c", "echo held; exec cat"}, false),
        "held");
    ASSERT_EQ(mine.TryLock({dir / "a/b/c"}, Locks(), "Mine", busy), kErrorFolderBusy);
    EXPECT_EQ(busy.process, 0);
    EXPECT_EQ(busy.job, "");
}

// The lock files live where only this user can reach them; a lock folder others may write
// into, or a lock file that is a link, is refused rather than used.
TEST_F(RunLockTest, LockFolderIsPrivateAndForeignOnesAreRefused) {
    {
        RunLock run;
        LockHolder busy;
        ASSERT_EQ(run.TryLock({dir / "a"}, Locks(), "Mine", busy), kErrorSuccess);
        EXPECT_EQ(test::ModeOf(Locks()) & 0777, 0700u);
        for (const auto& entry : fs::directory_iterator(Locks())) {
            EXPECT_EQ(test::ModeOf(entry.path()) & 0777, 0600u) << entry.path();
        }
    }
    ASSERT_EQ(chmod(Locks().c_str(), 0770), 0);
    {
        RunLock run;
        LockHolder busy;
        EXPECT_EQ(run.TryLock({dir / "a"}, Locks(), "Mine", busy), kErrorLockFolderUnusable);
        EXPECT_FALSE(run.Held());
    }
    ASSERT_EQ(chmod(Locks().c_str(), 0700), 0);
    // A lock folder that cannot be made: a file stands where it should be.
    test::WriteFile(dir / "data2", "a file");
    {
        RunLock run;
        LockHolder busy;
        EXPECT_EQ(run.TryLock({dir / "a"}, dir / "data2/locks", "Mine", busy),
                  kErrorLockFolderUnusable);
    }

    // Every lock file of "x" (its own and its ancestors') made a link to a file elsewhere.
    const std::string target = dir / "elsewhere";
    test::WriteFile(target, "not a lock");
    for (const auto& entry : fs::directory_iterator(Locks())) fs::remove(entry.path());
    {
        RunLock run;
        LockHolder busy;
        ASSERT_EQ(run.TryLock({dir / "a/x"}, Locks(), "Mine", busy), kErrorSuccess);
    }
    for (const auto& entry : fs::directory_iterator(Locks())) {
        fs::remove(entry.path());
        fs::create_symlink(target, entry.path());
    }
    {
        RunLock run;
        LockHolder busy;
        EXPECT_EQ(run.TryLock({dir / "a/x"}, Locks(), "Mine", busy), kErrorCantAccessFile);
        EXPECT_EQ(test::ReadFile(target), "not a lock");
    }
    // A pipe, or (for a test that may hand it over) a file of another user, in their place.
    for (const auto& entry : fs::directory_iterator(Locks())) {
        fs::remove(entry.path());
        ASSERT_EQ(mkfifo(entry.path().c_str(), 0600), 0);
    }
    {
        RunLock run;
        LockHolder busy;
        EXPECT_EQ(run.TryLock({dir / "a/x"}, Locks(), "Mine", busy), kErrorCantAccessFile);
    }
    if (geteuid() == 0) {
        for (const auto& entry : fs::directory_iterator(Locks())) {
            fs::remove(entry.path());
            test::WriteFile(entry.path(), "");
            ASSERT_EQ(chown(entry.path().c_str(), test::kNobodyId, test::kNobodyId), 0);
        }
        RunLock run;
        LockHolder busy;
        EXPECT_EQ(run.TryLock({dir / "a/x"}, Locks(), "Mine", busy), kErrorCantAccessFile);
    }
}

// The text a waiting run shows names the holder as far as it is known.
// Who may write into the lock folder decides whether it is used: the group or others writing
// could hand our locks to them, reading or entering cannot; a folder of another user, or a
// link in its place, is never used.
TEST_F(RunLockTest, TheLockFolderIsUsedOnlyWhenNobodyElseMayWriteIntoIt) {
    struct Case {
        const char* what;
        mode_t mode;
        bool foreign;  // owned by another user
        bool link;     // a link to a folder of ours
        bool used;
    };
    const Case cases[] = {
        {"private", 0700, false, false, true},
        {"group may read and enter", 0750, false, false, true},
        {"everybody may read and enter", 0755, false, false, true},
        {"group may write", 0770, false, false, false},
        {"group may write only", 0720, false, false, false},
        {"others may write", 0702, false, false, false},
        {"others may write and enter", 0703, false, false, false},
        {"another user's", 0700, true, false, false},
        {"a link to a private folder", 0700, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.foreign && geteuid() != 0) {
            ADD_FAILURE() << "only root can give a folder to another user";
            continue;
        }
        TempDir data;
        std::string locks = data / "locks";
        test::MakeDirs(locks);
        ASSERT_EQ(chmod(locks.c_str(), c.mode), 0);
        if (c.foreign) {
            ASSERT_EQ(chown(locks.c_str(), test::kNobodyId, test::kNobodyId), 0);
        }
        if (c.link) {
            ASSERT_EQ(symlink(locks.c_str(), (data / "linked").c_str()), 0);
            locks = data / "linked";
        }
        RunLock run;
        LockHolder busy;
        const ErrorCode result = run.TryLock({dir / "a"}, locks, "Mine", busy);
        EXPECT_EQ(result, c.used ? kErrorSuccess : kErrorLockFolderUnusable);
        EXPECT_EQ(run.Held(), c.used);
        // Nothing is left in a folder that was refused.
        if (!c.used) {
            EXPECT_TRUE(fs::is_empty(data / "locks"));
        }
    }
}

TEST(RunLockTexts, WaitingTextNamesTheHolder) {
    FileReport report;
    report.kind = kStatusWaiting;
    report.text = "/data/photos";
    EXPECT_EQ(WaitingText(report),
              "another synchronisation is writing into /data/photos; waiting for it to end");
    report.holderProcess = 4242;
    EXPECT_EQ(WaitingText(report),
              "another synchronisation (process 4242) is writing into "
              "/data/photos; waiting for it to end");
    report.holderJob = "Nightly";
    EXPECT_EQ(WaitingText(report),
              "the synchronisation of the job \"Nightly\" (process 4242) is "
              "writing into /data/photos; waiting for it to end");
}

// A records every report and tells the test once the run waits.
class WaitingSink : public test::SyncReportRecorder {
  public:
    void EngineStatus(const FileReport& report) override {
        SyncReportRecorder::EngineStatus(report);
        if (report.kind == kStatusWaiting && !m_told) {
            m_told = true;
            waiting.set_value(report);
        }
    }
    std::promise<FileReport> waiting;

  private:
    bool m_told = false;
};

class RunLockSyncTest : public test::LocalPairFixture {};

// A synchronisation whose folder another run of ours writes into waits, says for which job
// and process, and copies once that run has ended.
TEST_F(RunLockSyncTest, SyncWaitsForTheHolderAndNamesIt) {
    Put(L("f.txt"), "new", test::kNewTime);
    test::QuietSink quiet;
    AnalysisResult result = RunAnalysis(job, quiet);
    ASSERT_TRUE(result.tree);
    auto rows = RebuildRows(job, *result.tree, kFilterChanges);
    ASSERT_TRUE(rows);

    OtherProcess other;
    ASSERT_EQ(HoldInChild(other, {right()}, dir / "data/locks", "Photos to NAS"), "0");
    WaitingSink sink;
    std::future<FileReport> waiting = sink.waiting.get_future();
    SyncRun run(PlanSync(*rows).items, dir / "data", job, sink);
    run.Start([] {});
    const FileReport report = waiting.get();
    EXPECT_EQ(report.text, right());
    EXPECT_EQ(report.holderJob, "Photos to NAS");
    EXPECT_EQ(report.holderProcess, other.pid());
    EXPECT_FALSE(fs::exists(R("f.txt")));
    other.Release();
    run.Wait();
    EXPECT_EQ(run.CopiedFiles(), 1);
    EXPECT_EQ(test::ReadFile(R("f.txt")), "new");
}

}  // namespace
}  // namespace twinfold
