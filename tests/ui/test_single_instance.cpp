/*
 * Checks that one data folder has one running instance at a time, that later starts hand over to
 * it or fail, and that termination signals lead to an orderly close. The instance under test lives
 * either in this process or in a child run of a helper program, which reports its role as lines on
 * standard output and its result as an exit code. Waits run this process's event loop, because an
 * instance living here answers only while that loop turns. Forked children play clients and
 * servers of another user. The fixture gives the tests fresh runtime and data folders, and both
 * the instance and the helpers find each other through those.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QLocalSocket>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/AsNobody.h"
#include "tests/support/QtTestApp.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"
#include "ui/mainwindow/QuitOnSignal.h"
#include "ui/mainwindow/SingleInstance.h"

namespace twinfold {
namespace {

using test::TempDir;

// Bounds for waiting on a child's answer; they only end a test that went wrong.
constexpr int kWaitMs = 60000;

// Runs the event loop until `done` holds or the bound passes; the caller checks what it needs.
template <typename F>
void Await(F done, int boundMs = kWaitMs) {
    (void)QTest::qWaitFor(done, boundMs);
}

// One run of the helper program with its own environment. Waiting runs this process's event
// loop, so an instance that lives in the test keeps answering meanwhile.
class Helper {
  public:
    // Starts from a copy of the test's own environment and replaces what decides the meeting
    // place. With no runtime folder given, the child runs without XDG_RUNTIME_DIR.
    Helper(const std::string& dataFolder, const std::optional<std::string>& runtimeDir) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TWINFOLD_HOME"), QString::fromStdString(dataFolder));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (runtimeDir) {
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(*runtimeDir));
        } else {
            // The copy may already carry the variable, so leaving it out of the inserts would not
            // be enough to make it absent.
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        }
        m_process.setProcessEnvironment(env);
        // Output is gathered whenever the event loop runs, and kept, so a line that arrived early
        // can still be found by a later wait.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput,
                         [this] { m_output += m_process.readAllStandardOutput(); });
    }
    // A test that returns early leaves its child running, or stopped after SIGSTOP. The child is
    // continued, killed and waited for here, so that it does not outlive the test and hold the
    // folder's lock.
    ~Helper() {
        if (m_process.state() != QProcess::NotRunning) {
            kill(static_cast<pid_t>(m_process.processId()), SIGCONT);
            m_process.kill();
            m_process.waitForFinished(kWaitMs);
        }
    }

    // Changes the environment of a run that has not begun: call it before Start, since a running
    // process keeps what it was given.
    void SetEnv(const QString& name, const std::string& value) {
        QProcessEnvironment env = m_process.processEnvironment();
        env.insert(name, QString::fromStdString(value));
        m_process.setProcessEnvironment(env);
    }

    // The ASSERT leaves only this method, not the calling test. After a failed start WaitForLine
    // sees a process that is not running and returns an empty string, which the caller's own check
    // then reports.
    void Start(const QStringList& arguments) {
        m_process.start(QStringLiteral(TWINFOLD_SINGLE_INSTANCE_HELPER), arguments);
        ASSERT_TRUE(m_process.waitForStarted(kWaitMs)) << m_process.errorString().toStdString();
    }

    // Waits until the output holds a line that starts with `prefix`; returns that line.
    std::string WaitForLine(const std::string& prefix) {
        // Each look goes through the whole output from its first line, so asking twice for the
        // same prefix gives the same line, not the next one. An empty prefix matches the first
        // complete line. An empty result means that the bound passed or the child ended without
        // such a line.
        std::string found;
        Await(
            [&] {
                for (const std::string& line : Lines()) {
                    if (line.rfind(prefix, 0) == 0) {
                        found = line;
                        return true;
                    }
                }
                // A child that has ended prints nothing more, so the wait stops here with `found`
                // still empty instead of running to the bound.
                return m_process.state() == QProcess::NotRunning;
            },
            kWaitMs);
        return found;
    }

    // Waits for the end; returns the exit code, or -1 when the process did not end normally.
    int WaitForEnd() {
        Await([&] { return m_process.state() == QProcess::NotRunning; }, kWaitMs);
        // Still running after the bound: -2 keeps this apart from the -1 of a child that crashed
        // or was killed.
        if (m_process.state() != QProcess::NotRunning) return -2;
        // Takes what is still buffered in the process object, so that counting lines after the end
        // sees the complete output.
        m_output += m_process.readAllStandardOutput();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    // Returns complete lines only, without their newlines. Text after the last newline is left
    // out, so output of "ready\nclo" gives just "ready" and a wait cannot match a line that is
    // half received.
    [[nodiscard]] std::vector<std::string> Lines() const {
        std::vector<std::string> lines;
        std::string text = m_output.toStdString();
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }
    // Compares whole lines, unlike WaitForLine, which compares their beginnings.
    [[nodiscard]] int CountLines(const std::string& line) const {
        int count = 0;
        for (const std::string& each : Lines()) count += each == line ? 1 : 0;
        return count;
    }
    // Reading empties the buffer: a second call returns only what was written since the first.
    [[nodiscard]] std::string Errors() { return m_process.readAllStandardError().toStdString(); }
    // Meaningful only while the child runs. QProcess reports 0 otherwise, and kill() with 0
    // addresses the test's own process group.
    [[nodiscard]] pid_t Pid() const { return static_cast<pid_t>(m_process.processId()); }
    QProcess& Process() { return m_process; }

  private:
    QProcess m_process;
    QByteArray m_output;
};

// Runs `claim` in a helper and returns its first line ("primary ...", "handed-over", ...).
std::string ClaimIn(Helper& helper, const QStringList& extra = {}) {
    // Any `extra` arguments follow "claim" on the helper's command line. The helper may still be
    // running when this returns: a primary stays until its input is closed or it is killed.
    helper.Start(QStringList{QStringLiteral("claim")} + extra);
    const std::string line = helper.WaitForLine("");
    return line;
}

// Cuts off the eight characters of "primary ", so "primary @/x" gives "@/x". Any other answer
// gives an empty string, which the tests use as the sign that the helper did not become primary.
std::string AddressOf(const std::string& primaryLine) {
    return primaryLine.rfind("primary ", 0) == 0 ? primaryLine.substr(8) : std::string();
}

// Uses lstat, so a link counts as existing even when its target is missing. Any failure of the
// call counts as not existing.
bool Exists(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0;
}

// Gives each test its own runtime and data folder and names them in this process's environment,
// where an instance created inside the test meets the same settings as the helpers. The
// application object is made first because the event loop and the Qt sockets need it.
class SingleInstanceTest : public ::testing::Test {
  protected:
    SingleInstanceTest()
        : m_runtimeEnv("XDG_RUNTIME_DIR", m_runtime.path()),
          m_homeEnv("TWINFOLD_HOME", m_data.path()) {
        test::TestApp();
    }

    // The socket file where a primary of `dataFolder` listens inside the runtime folder.
    [[nodiscard]] std::string RuntimeSocket(const std::string& dataFolder) const {
        return m_runtime.path() + "/" + SingleInstance::SocketFileName(dataFolder).toStdString();
    }

    TempDir m_runtime;  // 0700, ours: a valid runtime folder
    TempDir m_data;
    // Declared after the folders because members are built in order of declaration, and these two
    // take the folders' paths.
    test::ScopedEnv m_runtimeEnv;
    test::ScopedEnv m_homeEnv;
};

// The primary lives in this process and three helpers start one after another. Each must end with
// code 0 and raise the count by exactly one.
TEST_F(SingleInstanceTest, SecondStartsHandOverAndTheFirstHearsEachOnce) {
    SingleInstance first(m_data.path());
    int starts = 0;
    QObject::connect(&first, &SingleInstance::StartRequested, [&] { ++starts; });
    ASSERT_EQ(first.Claim(), SingleInstance::Role::kPrimary) << first.LastError().toStdString();
    EXPECT_EQ(first.ListeningAddress().toStdString(), RuntimeSocket(m_data.path()));
    EXPECT_TRUE(first.LastError().isEmpty()) << first.LastError().toStdString();
    // Masks out all but the rights of group and others: a mode of 0600 gives 0, while 0640 would
    // give 040 and fail.
    EXPECT_EQ(test::ModeOf(RuntimeSocket(m_data.path())) & 077, 0u);

    for (int start = 1; start <= 3; ++start) {
        Helper second(m_data.path(), m_runtime.path());
        EXPECT_EQ(ClaimIn(second), "handed-over");
        EXPECT_EQ(second.WaitForEnd(), 0);
        // The helper's end does not prove that the signal has been delivered here, so the loop
        // runs until the count catches up. The exact comparison after it then shows a start that
        // was counted twice.
        Await([&] { return starts >= start; }, kWaitMs);
        EXPECT_EQ(starts, start);
    }
    // A duplicate would be queued by now; one more turn of the loop lets it show.
    QCoreApplication::processEvents();
    EXPECT_EQ(starts, 3);
}

// A start that arrives before StartRequested has a receiver must be kept and delivered once the
// first one connects, exactly once.
TEST_F(SingleInstanceTest, AStartBeforeAnythingListensReachesTheFirstListener) {
    SingleInstance first(m_data.path());
    ASSERT_EQ(first.Claim(), SingleInstance::Role::kPrimary);
    Helper early(m_data.path(), m_runtime.path());
    EXPECT_EQ(ClaimIn(early), "handed-over");
    EXPECT_EQ(early.WaitForEnd(), 0);
    // The start is taken in while nothing is connected (a window still being built).
    QCoreApplication::processEvents();

    // Connected only now, after the helper has gone. The count can therefore come only from the
    // start that was held back.
    int starts = 0;
    QObject::connect(&first, &SingleInstance::StartRequested, [&] { ++starts; });
    Await([&] { return starts >= 1; });
    QCoreApplication::processEvents();
    EXPECT_EQ(starts, 1);
}

TEST_F(SingleInstanceTest, APrimaryThatStoppedListeningTakesNoStart) {
    SingleInstance first(m_data.path());
    int starts = 0;
    QObject::connect(&first, &SingleInstance::StartRequested, [&] { ++starts; });
    ASSERT_EQ(first.Claim(), SingleInstance::Role::kPrimary);
    const std::string address = first.ListeningAddress().toStdString();
    // Gives up the socket and its address but not the lock, which is the state of an instance that
    // is on its way out.
    first.StopListening();
    EXPECT_FALSE(Exists(address));
    EXPECT_TRUE(first.ListeningAddress().isEmpty());

    // The lock is still held, so the start neither hands over nor runs beside us.
    Helper late(m_data.path(), m_runtime.path());
    EXPECT_EQ(ClaimIn(late, {QStringLiteral("300")}), "failed");
    // In these tests exit code 3 goes with the line "failed", as 0 goes with "handed-over".
    EXPECT_EQ(late.WaitForEnd(), 3);
    EXPECT_EQ(starts, 0);
}

// Covers what a crash leaves behind: the socket file stays on disk, but the kernel drops a lock
// held through an open file when the process dies. The next start must become primary in spite of
// the old socket.
TEST_F(SingleInstanceTest, AKilledPrimaryDoesNotKeepTheNextStartOut) {
    std::string address;
    {
        Helper killed(m_data.path(), m_runtime.path());
        address = AddressOf(ClaimIn(killed));
        ASSERT_EQ(address, RuntimeSocket(m_data.path()));
        // SIGKILL cannot be caught, so the helper has no chance to remove its socket.
        ASSERT_EQ(kill(killed.Pid(), SIGKILL), 0);
        EXPECT_EQ(killed.WaitForEnd(), -1);
    }
    ASSERT_TRUE(Exists(address)) << "a killed primary leaves its socket behind";

    Helper next(m_data.path(), m_runtime.path());
    // The same address as before shows that the new primary replaced the dead socket instead of
    // moving to another place.
    EXPECT_EQ(AddressOf(ClaimIn(next)), address);
    Helper later(m_data.path(), m_runtime.path());
    EXPECT_EQ(ClaimIn(later), "handed-over");
    EXPECT_EQ(later.WaitForEnd(), 0);
    EXPECT_EQ(next.WaitForLine("start"), "start");

    // A primary that ends normally takes its socket with it and frees the folder.
    next.Process().closeWriteChannel();
    EXPECT_EQ(next.WaitForEnd(), 0);
    EXPECT_FALSE(Exists(address));
    // Claims from this process, to show that the lock was released and not merely the socket
    // removed.
    SingleInstance after(m_data.path());
    EXPECT_EQ(after.Claim(), SingleInstance::Role::kPrimary);
}

// Both primaries share one runtime folder, so only the socket names, which depend on the data
// folder, keep them apart.
TEST_F(SingleInstanceTest, TwoDataFoldersHaveTwoPrimaries) {
    TempDir otherData;
    Helper one(m_data.path(), m_runtime.path());
    Helper two(otherData.path(), m_runtime.path());
    const std::string oneAddress = AddressOf(ClaimIn(one));
    const std::string twoAddress = AddressOf(ClaimIn(two));
    EXPECT_EQ(oneAddress, RuntimeSocket(m_data.path()));
    EXPECT_EQ(twoAddress, RuntimeSocket(otherData.path()));
    EXPECT_NE(oneAddress, twoAddress);

    Helper toTwo(otherData.path(), m_runtime.path());
    EXPECT_EQ(ClaimIn(toTwo), "handed-over");
    EXPECT_EQ(toTwo.WaitForEnd(), 0);
    EXPECT_EQ(two.WaitForLine("start"), "start");

    one.Process().closeWriteChannel();
    EXPECT_EQ(one.WaitForEnd(), 0);
    // Counted after the helper has ended and its output is complete, so a start delivered to the
    // wrong primary could not be missed.
    EXPECT_EQ(one.CountLines("start"), 0);
}

// What a raw connection to the socket saw, as a child process's exit code.
enum RawOutcome {
    kClosedWithoutAnswer = 0,
    kAnswered = 1,
    kCannotConnect = 2,
    // The poll ran out or failed before the other end closed the connection.
    kNoEnd = 3,
    kCannotDrop = 4,
};

// Forks a child that (as nobody when asked) connects to the socket path, sends the start
// message and reads until the other end closes. Only plain system calls run in the child.
pid_t StartRawClient(const std::string& path, bool asNobody) {
    // The parent leaves here with the child's id, or with -1 when fork failed. The child goes on
    // below and leaves through _exit, so it does not run the exit handlers or flush the buffers it
    // inherited from the test program.
    const pid_t pid = fork();
    if (pid != 0) return pid;
    // Must come before connect: the kernel records a local socket peer's user when the connection
    // is made, so dropping the rights later would still show the original user.
    if (asNobody && !test::DropToNobody()) _exit(kCannotDrop);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most one byte less than the field is copied into a zeroed structure, so the path stays
    // terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        _exit(kCannotConnect);
    }
    (void)!write(fd, SingleInstance::kStartMessage, sizeof SingleInstance::kStartMessage - 1);
    pollfd wait{fd, POLLIN, 0};
    bool answered = false;
    for (;;) {
        // Both a poll that ran out (0) and one that failed (negative) end as kNoEnd, which keeps
        // them apart from a connection that was closed without an answer.
        if (poll(&wait, 1, kWaitMs) <= 0) _exit(kNoEnd);
        char buffer[64];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        // Zero means that the other end closed; a read error, such as a reset connection, is
        // counted as closed too. Reading goes on after an answer, so kAnswered also means that the
        // connection was closed afterwards.
        if (n <= 0) break;
        answered = true;
    }
    _exit(answered ? kAnswered : kClosedWithoutAnswer);
}

// Waits for a forked child while the event loop runs; its exit code, or -1.
int WaitForChild(pid_t pid) {
    // Polls for the child instead of blocking in waitpid. The instance that the child talks to
    // lives in this process, and a blocked event loop would leave it unable to answer.
    int status = 0;
    bool ended = false;
    Await(
        [&] {
            // With WNOHANG the call returns 0 while the child runs and its id once it has ended.
            ended = waitpid(pid, &status, WNOHANG) == pid;
            return ended;
        },
        kWaitMs);
    if (!ended) {
        // Out of time: the child is killed and then collected, so that neither a running process
        // nor a zombie is left.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    // A child ended by a signal has no exit code and gives -1, which matches none of the
    // RawOutcome values.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The same raw client connects once as nobody and once as the test's own user. The second case
// shows that the message and the path were good, so the silence in the first comes from the
// difference in user.
TEST_F(SingleInstanceTest, AConnectionFromAnotherUserGetsNoAnswer) {
    SingleInstance first(m_data.path());
    int starts = 0;
    QObject::connect(&first, &SingleInstance::StartRequested, [&] { ++starts; });
    ASSERT_EQ(first.Claim(), SingleInstance::Role::kPrimary);
    const std::string path = first.ListeningAddress().toStdString();
    // Open the way for anyone, so that only the instance's own check stands between them.
    ASSERT_EQ(chmod(m_runtime.path().c_str(), 0777), 0);
    ASSERT_EQ(chmod(path.c_str(), 0777), 0);
    // If nobody could not reach the path, the client would end with kCannotConnect and the
    // instance's own check would not be exercised.
    ASSERT_TRUE(test::SearchableByOthers(path));

    struct Case {
        bool asNobody;
        int outcome;
        int starts;
    };
    // The count runs on from case to case, so the refused connection comes first: 0 starts after
    // it, then 1 after our own.
    for (const Case& c : {Case{true, kClosedWithoutAnswer, 0}, Case{false, kAnswered, 1}}) {
        SCOPED_TRACE(c.asNobody ? "as nobody" : "as ourselves");
        EXPECT_EQ(WaitForChild(StartRawClient(path, c.asNobody)), c.outcome);
        // When no start is expected the condition holds at once and there is nothing to wait for.
        Await([&] { return starts >= c.starts; }, c.starts > 0 ? kWaitMs : 0);
        EXPECT_EQ(starts, c.starts);
    }
}

// Each wrong message must end with the connection closed, no bytes sent back and no start counted.
// A real start afterwards shows that the instance still listens.
TEST_F(SingleInstanceTest, AnythingButTheStartMessageIsDropped) {
    SingleInstance first(m_data.path());
    int starts = 0;
    QObject::connect(&first, &SingleInstance::StartRequested, [&] { ++starts; });
    ASSERT_EQ(first.Claim(), SingleInstance::Role::kPrimary);
    const QByteArray start(SingleInstance::kStartMessage);

    struct Case {
        const char* what;
        QByteArray bytes;
        // Set for input that is only a beginning of the message, or nothing. The instance cannot
        // yet call it wrong while more may follow, so the client ends the connection. In the other
        // cases the instance has to close it.
        bool closeAfterWriting;
    };
    const std::vector<Case> cases = {
        {"another text", "twinfold:stop\n", false},
        {"a long run of bytes", start.left(9) + QByteArray(64 * 1024, 'x'), false},
        {"the message with more after it", start + "more", false},
        {"the message without its end", start.left(start.size() - 1), true},
        {"nothing", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Client and instance share this thread. Connecting succeeds through the listening
        // socket's queue, but the instance reads and closes only while Await runs the loop.
        QLocalSocket client;
        client.connectToServer(first.ListeningAddress());
        ASSERT_TRUE(client.waitForConnected(kWaitMs));
        client.write(c.bytes);
        client.flush();
        if (c.closeAfterWriting) client.disconnectFromServer();
        // Where the client did not disconnect, this state is reached only because the instance
        // dropped the connection.
        Await([&] { return client.state() == QLocalSocket::UnconnectedState; }, kWaitMs);
        EXPECT_EQ(client.state(), QLocalSocket::UnconnectedState);
        EXPECT_TRUE(client.readAll().isEmpty());
    }
    // Still listening, and none of those counted as a start.
    Helper second(m_data.path(), m_runtime.path());
    EXPECT_EQ(ClaimIn(second), "handed-over");
    Await([&] { return starts >= 1; }, kWaitMs);
    // Exactly one: the helper's start, with none added by the five wrong messages.
    EXPECT_EQ(starts, 1);
}

// A stopped primary still holds its lock, and the kernel still queues connections to its socket,
// but nothing answers them. The later start must report failure and not run as a second instance.
TEST_F(SingleInstanceTest, AStartThatCannotHandOverFailsInsteadOfRunning) {
    Helper hung(m_data.path(), m_runtime.path());
    ASSERT_FALSE(AddressOf(ClaimIn(hung)).empty());
    ASSERT_EQ(kill(hung.Pid(), SIGSTOP), 0);

    Helper second(m_data.path(), m_runtime.path());
    EXPECT_EQ(ClaimIn(second, {QStringLiteral("300")}), "failed");
    EXPECT_EQ(second.WaitForEnd(), 3);
    EXPECT_NE(second.Errors().find("does not answer"), std::string::npos);

    // Once it runs again it has answered a start that was gone, and it still takes the next.
    ASSERT_EQ(kill(hung.Pid(), SIGCONT), 0);
    Helper third(m_data.path(), m_runtime.path());
    EXPECT_EQ(ClaimIn(third), "handed-over");
    EXPECT_EQ(third.WaitForEnd(), 0);
    hung.Process().closeWriteChannel();
    EXPECT_EQ(hung.WaitForEnd(), 0);
}

// Tried with a link to a missing file and with one to an existing file. Following the first would
// create a file elsewhere; following the second could overwrite a user's data.
TEST_F(SingleInstanceTest, ALockFileThatIsALinkIsNotFollowed) {
    TempDir elsewhere;
    const std::string existing = elsewhere / "file";
    test::WriteFile(existing, "a user's file");
    for (const std::string& target : {elsewhere / "missing", existing}) {
        SCOPED_TRACE(target);
        const std::string lock = m_data / "instance.lock";
        // Removes the link left by the previous pass, not the file it points to. On the first pass
        // there is nothing to remove, and the result is not checked.
        unlink(lock.c_str());
        ASSERT_EQ(symlink(target.c_str(), lock.c_str()), 0);
        SingleInstance instance(m_data.path());
        EXPECT_EQ(instance.Claim(), SingleInstance::Role::kFailed);
        // The reason must be named in the message, so that a failure for some other cause does not
        // pass as this one.
        EXPECT_NE(instance.LastError().toStdString().find("symbolic link"), std::string::npos);
    }
    EXPECT_FALSE(Exists(elsewhere / "missing"));
    EXPECT_EQ(test::ReadFile(existing), "a user's file");
}

// Opening a fifo can block until its other end is opened. The claim runs in this process, so
// waiting there would hang the test itself.
TEST_F(SingleInstanceTest, ALockFileThatIsNoPlainFileFailsWithoutWaiting) {
    const std::string lock = m_data / "instance.lock";
    for (const char* kind : {"fifo", "folder"}) {
        SCOPED_TRACE(kind);
        // Clears what the previous pass created, since neither mkfifo nor mkdir replaces an
        // existing entry.
        test::RemoveTree(lock);
        ASSERT_EQ(
            std::strcmp(kind, "fifo") == 0 ? mkfifo(lock.c_str(), 0600) : mkdir(lock.c_str(), 0700),
            0);
        SingleInstance instance(m_data.path());
        EXPECT_EQ(instance.Claim(), SingleInstance::Role::kFailed);
        EXPECT_NE(instance.LastError().toStdString().find("instance.lock"), std::string::npos);
    }
}

// Both helpers are started before either answer is read, so their claims may overlap. Either may
// win, but the other must hand over to it.
TEST_F(SingleInstanceTest, TwoStartsAtOnceMakeOnePrimary) {
    Helper one(m_data.path(), m_runtime.path());
    Helper two(m_data.path(), m_runtime.path());
    one.Start({QStringLiteral("claim")});
    two.Start({QStringLiteral("claim")});
    const std::string oneLine = one.WaitForLine("");
    const std::string twoLine = two.WaitForLine("");
    // Picks the helper that printed "primary ". If neither did, this falls to `two`, and the check
    // for an address below fails on the empty string.
    Helper& primary = oneLine.rfind("primary ", 0) == 0 ? one : two;
    const std::string other = &primary == &one ? twoLine : oneLine;
    EXPECT_FALSE(AddressOf(&primary == &one ? oneLine : twoLine).empty());
    EXPECT_EQ(other, "handed-over");
    EXPECT_EQ(primary.WaitForLine("start"), "start");
}

TEST_F(SingleInstanceTest, AnAnswerFromAnotherUserIsNotTrusted) {
    // Someone else's program answers like ours at the place the lock file names.
    const std::string name = "/twinfold-test-" + std::to_string(getpid());
    // The child writes one byte here once it listens, so the claim cannot begin before the other
    // program is in place.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t impostor = fork();
    if (impostor == 0) {
        close(ready[0]);
        // Dropped before the socket is made and listens, so that the kernel reports nobody, not
        // the test's user, as the owner of the answering end.
        if (!test::DropToNobody()) _exit(1);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // An abstract name begins with a zero byte, so the name is copied from the second position
        // and the zeroed first one stays.
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        // The length ends right after the name, because trailing zero bytes would count as part of
        // an abstract name. With a name of 17 characters and sun_path at offset 2, it is 2 + 1 +
        // 17 = 20.
        const auto length =
            static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(fd, 8) != 0) {
            _exit(1);
        }
        (void)!write(ready[1], "r", 1);
        // Answers each connection with the acknowledgement at once, whatever it sent, until the
        // test kills the process.
        for (;;) {
            const int client = accept(fd, nullptr, nullptr);
            if (client < 0) continue;
            (void)!write(client, SingleInstance::kAcknowledgement,
                         sizeof SingleInstance::kAcknowledgement - 1);
            close(client);
        }
    }
    // The parent must close its copy of the writing end: only then does the read below return 0,
    // instead of blocking, when the child ends without writing.
    close(ready[1]);
    char byte = 0;
    const bool listening = read(ready[0], &byte, 1) == 1;
    close(ready[0]);

    // The lock is held here, as by a running instance, and names the impostor's place.
    const int lock = open((m_data / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // Holding the lock here keeps the helper from becoming primary and sends it to the place
    // recorded in the file.
    const bool locked = lock >= 0 && flock(lock, LOCK_EX) == 0;
    // The record has the form of an abstract address as the tests see it: '@' in place of the
    // leading zero byte, then the name and a newline.
    const std::string record = "@" + name + "\n";
    const bool recorded =
        locked && write(lock, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    Helper second(m_data.path(), m_runtime.path());
    const std::string line = ClaimIn(second, {QStringLiteral("300")});
    const int code = second.WaitForEnd();
    // The child is ended and collected before any assertion that could leave the test, or it would
    // go on answering after a failure.
    kill(impostor, SIGKILL);
    waitpid(impostor, nullptr, 0);
    close(lock);

    // Checks the staging first: without a listening impostor and a written record, the helper's
    // failure would prove nothing.
    ASSERT_TRUE(listening && recorded);
    EXPECT_EQ(line, "failed");
    EXPECT_EQ(code, 3);
    EXPECT_NE(second.Errors().find("another user"), std::string::npos);
}

// Two unusable folders: one whose path leads through a plain file, so it cannot be created, and
// one in which the lock file cannot be made for lack of write permission.
TEST_F(SingleInstanceTest, ADataFolderThatCannotBeUsedFails) {
    const std::string file = m_data / "a-file";
    test::WriteFile(file, "x");
    SingleInstance blocked(file + "/Twinfold");
    EXPECT_EQ(blocked.Claim(), SingleInstance::Role::kFailed);
    EXPECT_FALSE(blocked.LastError().isEmpty());

    // A folder an ordinary user may not write in.
    const std::string readOnly = m_data / "read-only";
    test::MakeDirs(readOnly);
    // Opens the parent folder for searching, so that the failure seen as nobody comes from the
    // inner folder and not from the way to it.
    ASSERT_EQ(chmod(m_data.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(readOnly.c_str(), 0555), 0);
    // The folder belongs to nobody, so the missing write bit of 0555 is what stands in the way and
    // not a foreign owner. The claim runs as nobody because root is not held back by these bits.
    ASSERT_EQ(chown(readOnly.c_str(), test::kNobodyId, test::kNobodyId), 0);
    ASSERT_TRUE(test::SearchableByOthers(readOnly + "/x"));
    // Role and message come back together in one string, with the role as its beginning, so that
    // both can be checked here.
    const std::string seen = test::RunAsNobody([&] {
        SingleInstance instance(readOnly);
        const SingleInstance::Role role = instance.Claim();
        return std::string(role == SingleInstance::Role::kFailed ? "failed: " : "other: ") +
               instance.LastError().toStdString();
    });
    EXPECT_EQ(seen.rfind("failed: ", 0), 0u) << seen;
    EXPECT_NE(seen.find("instance.lock"), std::string::npos) << seen;
}

TEST_F(SingleInstanceTest, ASocketSquattedByAnotherUserIsReplaced) {
    const std::string path = RuntimeSocket(m_data.path());
    // Another user's live socket at our name (possible only while the folder was open).
    ASSERT_EQ(chmod(m_runtime.path().c_str(), 0777), 0);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t squatter = fork();
    if (squatter == 0) {
        close(ready[0]);
        // The socket file belongs to the user who binds it, so the rights are dropped first.
        if (!test::DropToNobody()) _exit(1);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(fd, 8) != 0) {
            _exit(1);
        }
        (void)!write(ready[1], "r", 1);
        // Stays alive without accepting anything, so the socket is a live one and not a leftover,
        // until the test kills the process.
        for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    const bool bound = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    // The folder is made private again before the claim. An open one would be passed over for the
    // data folder, and the squatted name would not be met at all.
    ASSERT_EQ(chmod(m_runtime.path().c_str(), 0700), 0);
    struct stat info {};
    // Confirms that the file at the name really belongs to another user. The result is kept and
    // asserted only after the child has been ended.
    const bool squatted = bound && lstat(path.c_str(), &info) == 0 && info.st_uid != geteuid();

    SingleInstance first(m_data.path());
    int starts = 0;
    QObject::connect(&first, &SingleInstance::StartRequested, [&] { ++starts; });
    const SingleInstance::Role role = first.Claim();
    Helper second(m_data.path(), m_runtime.path());
    const std::string secondLine = ClaimIn(second);
    kill(squatter, SIGKILL);
    waitpid(squatter, nullptr, 0);

    ASSERT_TRUE(squatted);
    EXPECT_EQ(role, SingleInstance::Role::kPrimary);
    // The same path as the squatted one, and the owner check below shows that the file there is
    // now a new one of ours.
    EXPECT_EQ(first.ListeningAddress().toStdString(), path);
    ASSERT_EQ(lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, geteuid());
    EXPECT_EQ(secondLine, "handed-over");
    Await([&] { return starts >= 1; }, kWaitMs);
    EXPECT_EQ(starts, 1);
}

// A plain file at the socket's name must not be deleted to make room. The instance listens in the
// data folder instead, and a later start still finds it there.
TEST_F(SingleInstanceTest, AUsersFileAtTheSocketNameIsLeftAlone) {
    const std::string path = RuntimeSocket(m_data.path());
    test::WriteFile(path, "not a socket");
    SingleInstance first(m_data.path());
    ASSERT_EQ(first.Claim(), SingleInstance::Role::kPrimary);
    EXPECT_EQ(first.ListeningAddress().toStdString(),
              m_data.path() + "/" + SingleInstance::SocketFileName(m_data.path()).toStdString());
    EXPECT_EQ(test::ReadFile(path), "not a socket");

    Helper second(m_data.path(), m_runtime.path());
    EXPECT_EQ(ClaimIn(second), "handed-over");
}

// With 0755 others may list and enter the folder, although only its owner may write in it. That is
// already enough for the socket to go to the data folder.
TEST_F(SingleInstanceTest, ARuntimeFolderOthersMayEnterIsNotUsed) {
    ASSERT_EQ(chmod(m_runtime.path().c_str(), 0755), 0);
    SingleInstance first(m_data.path());
    ASSERT_EQ(first.Claim(), SingleInstance::Role::kPrimary);
    EXPECT_EQ(first.ListeningAddress().toStdString(),
              m_data.path() + "/" + SingleInstance::SocketFileName(m_data.path()).toStdString());
    EXPECT_FALSE(Exists(RuntimeSocket(m_data.path())));
}

// Only a runtime folder that is ours and closed to everyone else holds the socket: where the
// group or others have any right to it, where another user owns it, or where it is a link,
// the socket goes to the (private) data folder instead; without either, to an abstract name.
TEST_F(SingleInstanceTest, OnlyAPrivateRuntimeFolderHoldsTheSocket) {
    struct Case {
        const char* what;
        mode_t runtimeMode;
        bool foreignRuntime;  // owned by another user
        bool runtimeIsLink;   // a link to a private folder of ours
        mode_t dataMode;
        char where;  // 'r' the runtime folder, 'd' the data folder, '@' an abstract name
    };
    // Each row but the first changes what makes a folder private, and the last column tells the
    // place expected. The runtime folder is preferred, so an open data folder matters only when
    // the runtime folder is refused too: 0700 with 0701 gives 'r', while 0750 with 0701 gives '@'.
    const Case cases[] = {
        {"private runtime folder", 0700, false, false, 0700, 'r'},
        {"group may read", 0740, false, false, 0700, 'd'},
        {"group may enter", 0710, false, false, 0700, 'd'},
        {"group may write", 0720, false, false, 0700, 'd'},
        {"others may read", 0704, false, false, 0700, 'd'},
        {"others may enter", 0701, false, false, 0700, 'd'},
        {"another user's", 0700, true, false, 0700, 'd'},
        {"a link to a private folder", 0700, false, true, 0700, 'd'},
        {"group may read both", 0740, false, false, 0740, '@'},
        {"others may enter the data folder", 0700, false, false, 0701, 'r'},
        {"neither private", 0750, false, false, 0701, '@'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.foreignRuntime && geteuid() != 0) {
            // Reported as a failure, not passed over, so that a run without root does not look as
            // if the case had been covered.
            ADD_FAILURE() << "only root can give a folder to another user";
            continue;
        }
        TempDir place;
        TempDir data;
        std::string runtime = place / "runtime";
        test::MakeDirs(runtime);
        ASSERT_EQ(chmod(runtime.c_str(), c.runtimeMode), 0);
        if (c.foreignRuntime) {
            ASSERT_EQ(chown(runtime.c_str(), test::kNobodyId, test::kNobodyId), 0);
        }
        // The target is a private folder of ours, so only the link itself can be the reason for
        // refusing it.
        if (c.runtimeIsLink) {
            ASSERT_EQ(symlink(runtime.c_str(), (place / "link").c_str()), 0);
            runtime = place / "link";
        }
        ASSERT_EQ(chmod(data.path().c_str(), c.dataMode), 0);
        const test::ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime);
        const std::string socketName = SingleInstance::SocketFileName(data.path()).toStdString();

        SingleInstance first(data.path());
        ASSERT_EQ(first.Claim(), SingleInstance::Role::kPrimary) << first.LastError().toStdString();
        const std::string address = first.ListeningAddress().toStdString();
        switch (c.where) {
            case 'r':
                EXPECT_EQ(address, runtime + "/" + socketName);
                break;
            case 'd':
                EXPECT_EQ(address, data.path() + "/" + socketName);
                break;
            default:
                // Only the beginning of an abstract name is checked; the later start below shows
                // that the whole of it can be found.
                EXPECT_EQ(address.rfind("@/twinfold-", 0), 0u) << address;
                break;
        }
        // Looks in the real folder even when the variable names the link, so a socket created
        // through the link would be noticed.
        EXPECT_EQ(Exists(place / ("runtime/" + socketName)), c.where == 'r');
        // Whatever place was taken, a later start finds it.
        Helper second(data.path(), runtime);
        EXPECT_EQ(ClaimIn(second), "handed-over");
    }
}

// A file name of 120 characters alone exceeds the 108 bytes that Linux has for a socket path, so
// no socket in this data folder can be addressed by its full path. The runtime folder serves when
// there is one, otherwise an abstract name.
TEST_F(SingleInstanceTest, ADataFolderWithALongPathStillHandsOver) {
    std::string data = m_data / std::string(120, 'd');
    struct Case {
        const char* what;
        bool withRuntime;
        bool abstractName;
    };
    for (const Case& c : {Case{"with a runtime folder", true, false},
                          Case{"without a runtime folder", false, true}}) {
        SCOPED_TRACE(c.what);
        // Each pass goes one level deeper, giving ".../x" and then ".../x/x", so the second does
        // not reuse the first one's data folder.
        data += "/x";
        const std::optional<std::string> runtime =
            c.withRuntime ? std::optional<std::string>(m_runtime.path()) : std::nullopt;
        Helper first(data, runtime);
        const std::string address = AddressOf(ClaimIn(first));
        ASSERT_FALSE(address.empty());
        EXPECT_EQ(address.front() == '@', c.abstractName) << address;
        // A later start finds the place whatever its own environment says.
        Helper second(data, m_runtime.path());
        EXPECT_EQ(ClaimIn(second), "handed-over");
        EXPECT_EQ(first.WaitForLine("start"), "start");
        Helper third(data, std::nullopt);
        TempDir otherTemp;
        // A different temporary folder as well as no runtime folder: a start that worked out the
        // place from its own environment would look elsewhere.
        third.SetEnv(QStringLiteral("TMPDIR"), otherTemp.path());
        EXPECT_EQ(ClaimIn(third), "handed-over");
        first.Process().closeWriteChannel();
        EXPECT_EQ(first.WaitForEnd(), 0);
        // Read after the primary has ended, when its output is complete: one start from `second`
        // and one from `third`.
        EXPECT_EQ(first.CountLines("start"), 2);
    }
}

// Closing on signals, in a helper process that holds the handlers.
class QuitOnSignalTest : public SingleInstanceTest {
  protected:
    // The file in which the helper records its close; the tests compare its whole content.
    std::string m_marker = m_data / "closed";
};

TEST_F(QuitOnSignalTest, EachSignalRunsTheCloseFunctionOnceAndEndsNormally) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        // Removes the record of the previous signal, which would otherwise let a pass succeed
        // without a close.
        unlink(m_marker.c_str());
        Helper helper(m_data.path(), m_runtime.path());
        helper.Start({QStringLiteral("quit"), QString::fromStdString(m_marker)});
        // A signal sent before the handlers are in place would end the helper in the default way,
        // so the test waits until it says it is ready.
        ASSERT_EQ(helper.WaitForLine("ready"), "ready");
        ASSERT_EQ(kill(helper.Pid(), signal), 0);
        // 0 means an ordinary exit; a process ended by the signal itself would give -1.
        EXPECT_EQ(helper.WaitForEnd(), 0);
        EXPECT_EQ(test::ReadFile(m_marker), "close\n");
    }
}

// The mask of a /proc/<pid>/status line ("SigIgn:", "SigCgt:") of a process.
unsigned long long SignalMask(pid_t pid, const std::string& field) {
    // The search includes the newline before the field, so it matches only at the start of a line.
    // The hexadecimal number after the colon is read up to the end of that line. A field that is
    // not found gives 0, an empty mask.
    const std::string status = test::ReadFile("/proc/" + std::to_string(pid) + "/status");
    const size_t at = status.find("\n" + field);
    return at == std::string::npos ? 0
                                   : std::stoull(status.substr(at + 1 + field.size()), nullptr, 16);
}

// Signal n is bit n - 1 of the mask: SIGHUP (1) is the lowest bit, and SIGTERM (15) is bit 14, or
// 0x4000.
bool Has(unsigned long long mask, int signal) { return (mask >> (signal - 1)) & 1; }

// An ignored signal stays ignored across exec, so the helper begins with SIGHUP ignored. It must
// leave that one alone and still take the other two.
TEST_F(QuitOnSignalTest, ASignalTheStarterIgnoredStaysIgnored) {
    Helper helper(m_data.path(), m_runtime.path());
    // As nohup starts a program.
    helper.Process().setChildProcessModifier([] { signal(SIGHUP, SIG_IGN); });
    helper.Start({QStringLiteral("quit"), QString::fromStdString(m_marker)});
    ASSERT_EQ(helper.WaitForLine("ready"), "ready");
    const unsigned long long ignored = SignalMask(helper.Pid(), "SigIgn:");
    const unsigned long long caught = SignalMask(helper.Pid(), "SigCgt:");
    EXPECT_TRUE(Has(ignored, SIGHUP));
    // Ignored and caught are separate masks; a handler for SIGHUP would show up here.
    EXPECT_FALSE(Has(caught, SIGHUP));
    EXPECT_TRUE(Has(caught, SIGTERM));
    EXPECT_TRUE(Has(caught, SIGINT));
    ASSERT_EQ(kill(helper.Pid(), SIGTERM), 0);
    EXPECT_EQ(helper.WaitForEnd(), 0);
    EXPECT_EQ(test::ReadFile(m_marker), "close\n");
}

TEST_F(QuitOnSignalTest, MoreSignalsWhileClosingDoNotCutTheCloseShort) {
    Helper helper(m_data.path(), m_runtime.path());
    helper.Start(
        {QStringLiteral("quit"), QString::fromStdString(m_marker), QStringLiteral("hold")});
    ASSERT_EQ(helper.WaitForLine("ready"), "ready");
    ASSERT_EQ(kill(helper.Pid(), SIGTERM), 0);
    // The next signals are sent only after this line, so they fall inside the close function and
    // not before it.
    ASSERT_EQ(helper.WaitForLine("closing"), "closing");
    // The close function now waits for its input; these arrive in the middle of it.
    ASSERT_EQ(kill(helper.Pid(), SIGTERM), 0);
    ASSERT_EQ(kill(helper.Pid(), SIGINT), 0);
    helper.Process().write("go\n");
    ASSERT_EQ(helper.WaitForLine("saved"), "saved");
    helper.Process().closeWriteChannel();
    EXPECT_EQ(helper.WaitForEnd(), 0);
    // Both lines, once each: the close went on to its end and was not begun again.
    EXPECT_EQ(test::ReadFile(m_marker), "close\nsaved\n");
}

// No signal is sent here: the helper ends by itself, and the close function must run on that way
// out too.
TEST_F(QuitOnSignalTest, QuittingRunsTheCloseFunctionOnce) {
    Helper helper(m_data.path(), m_runtime.path());
    helper.Start({QStringLiteral("quit-self"), QString::fromStdString(m_marker)});
    EXPECT_EQ(helper.WaitForEnd(), 0);
    EXPECT_EQ(test::ReadFile(m_marker), "close\n");
}

// The first object adds 1 and the second 100, so the sum tells who ran: 1 is the first object
// once, 2 would be twice, and 100 or more would mean that the second took part.
TEST_F(QuitOnSignalTest, OnlyOneObjectHoldsTheHandlers) {
    int closed = 0;
    {
        QuitOnSignal first([&] { ++closed; });
        QuitOnSignal second([&] { closed += 100; });
        // Must hold before the raise below, since SIGTERM without a handler would end the test
        // program.
        ASSERT_TRUE(first.Installed());
        EXPECT_FALSE(second.Installed());
        ASSERT_EQ(raise(SIGTERM), 0);
        Await([&] { return closed > 0; }, kWaitMs);
        // A second signal after the close has run must not run it again; one more turn of the loop
        // gives a repeated call the chance to show.
        ASSERT_EQ(raise(SIGTERM), 0);
        QCoreApplication::processEvents();
        EXPECT_EQ(closed, 1);
    }
    // The handlers went with their holder; a new object takes them again.
    QuitOnSignal again([] {});
    EXPECT_TRUE(again.Installed());
}

}  // namespace
}  // namespace twinfold
