// Replaces on a share cut off at random moments, by a kill of the client or of the server:
// afterwards, and after the next run's clean-up of the folder, every target holds its old or
// its new content, whole.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/SyncRun.h"
#include "network/SmbClient.h"
#include "network/SmbFileSystem.h"
#include "platform/DosDateTime.h"
#include "platform/WorkingNames.h"
#include "tests/engine/ReplaceTrial.h"
#include "tests/support/SambaServer.h"
#include "tests/support/SambaTestEnvironment.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

constexpr int kFiles = 4;

class NameCollector final : public FolderEntrySink {
  public:
    void OnEntry(const FolderEntry& e) override { names.insert(std::string(e.name)); }
    std::set<std::string> names;
};

// The listed entries that are not ours, by name.
class TargetEntries final : public FolderEntrySink {
  public:
    void OnEntry(const FolderEntry& e) override {
        if (IsOwnTemporaryName(e.name)) return;
        const auto [at, added] = seen.emplace(std::string(e.name), Listed{e.size, e.dosTime});
        if (!added) ++at->second.times;
    }
    struct Listed {
        int64_t size = 0;
        int32_t dosTime = 0;
        int times = 1;
    };
    std::map<std::string, Listed> seen;
    size_t count(const std::string& name) const {
        const auto it = seen.find(name);
        return it == seen.end() ? 0 : static_cast<size_t>(it->second.times);
    }
};

// The worker process and what it has told so far.
class Worker {
  public:
    Worker(const std::string& folderUnc, const std::string& work, bool keepPrevious,
           int startVersion)
        : firstVersion(startVersion) {
        int out[2];
        EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
        const std::string port = std::to_string(test::TestSambaServer().port());
        const std::string files = std::to_string(kFiles);
        const std::string first = std::to_string(startVersion);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            setenv("TWINFOLD_SMB_PORT", port.c_str(), 1);
            execl(TWINFOLD_REPLACE_WORKER, TWINFOLD_REPLACE_WORKER, folderUnc.c_str(), work.c_str(),
                  files.c_str(), keepPrevious ? "1" : "0", first.c_str(),
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        m_out = fdopen(out[0], "r");
    }
    ~Worker() {
        Kill();
        if (m_out != nullptr) fclose(m_out);
    }

    // Reads reports until `count` replaces have succeeded; false when the worker ended.
    bool WaitForSuccesses(int count) {
        int seen = 0;
        while (seen < count) {
            if (!ReadOne(seen)) return false;
        }
        return true;
    }

    void Kill() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            int status = 0;
            waitpid(m_pid, &status, 0);
            m_pid = -1;
            int ignored = 0;
            while (ReadOne(ignored)) {
            }
        }
    }

    // The last version of each file that the worker saw take its place.
    std::map<int, int> confirmed;
    // The version the worker writes first, to every file.
    const int firstVersion;

  private:
    bool ReadOne(int& successes) {
        int file = 0, version = 0, code = 0;
        if (m_out == nullptr || std::fscanf(m_out, "%d %d %d", &file, &version, &code) != 3) {
            return false;
        }
        if (code == kErrorSuccess) {
            confirmed[file] = version;
            ++successes;
        }
        return true;
    }

    pid_t m_pid = -1;
    FILE* m_out = nullptr;
};

class SmbReplaceTrials : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        test::SambaServer& server = test::TestSambaServer();
        const std::string name = std::string("trials-") + (GetParam() ? "keep" : "plain");
        m_local = server.guestShareFolder() + "/" + name;
        m_unc = server.Unc("share\\" + name);
        test::RemoveTree(m_local);
        test::MakeDirs(m_local);
        ASSERT_EQ(chmod(m_local.c_str(), 0777), 0);
        test::MakeDirs(m_work.path() + "/save");
        for (int file = 0; file < kFiles; ++file) {
            test::WriteFile(Local(file), test::TrialContent(file, 0));
            ASSERT_EQ(chmod(Local(file).c_str(), 0666), 0);
        }
    }

    [[nodiscard]] std::string Local(int file) const {
        return m_local + "/f" + std::to_string(file) + ".txt";
    }
    [[nodiscard]] std::string Saved(int file) const {
        return m_work.path() + "/save/f" + std::to_string(file) + ".txt";
    }

    // What the next run finds. Its analysis lists every target, also one whose replace was
    // cut off between its renames; after its clean-up each target is old or new, whole, and
    // just as the analysis listed it (a restoration is no change); nothing of ours is left
    // beside them.
    void CheckAfterCleanUp(const Worker& worker) {
        TargetEntries analysed;
        ASSERT_EQ(NetworkFileSystem().ListFolder(m_unc, analysed), kErrorSuccess);
        ASSERT_EQ(NetworkFileSystem().CleanUpFolder(m_unc), kErrorSuccess);
        for (int file = 0; file < kFiles; ++file) {
            const std::string name = "f" + std::to_string(file) + ".txt";
            ASSERT_EQ(analysed.count(name), 1u) << name << " is not listed once";
            const PathStatus now = NetworkFileSystem().StatusOf(m_unc + "\\" + name);
            EXPECT_EQ(now.size, analysed.seen[name].size) << name << " changed by the clean-up";
            EXPECT_EQ(now.dosTime, analysed.seen[name].dosTime) << name;
            ASSERT_TRUE(std::filesystem::exists(Local(file))) << "target " << file << " is missing";
            const int version = test::TrialVersionOf(file, test::ReadFile(Local(file)));
            const auto it = worker.confirmed.find(file);
            const int before = it == worker.confirmed.end() ? m_versions[file] : it->second;
            // The replace the kill may have cut off wrote the worker's next version of the
            // file: its first one when none was confirmed (files that earlier rounds left
            // behind skip versions), else the one after the confirmed.
            const int cutOff = it == worker.confirmed.end() ? worker.firstVersion : it->second + 1;
            EXPECT_TRUE(version == before || version == cutOff)
                << "file " << file << " holds version " << version << ", expected " << before
                << " or " << cutOff;
            // Once a file was replaced, a whole earlier version of it is kept.
            if (GetParam() && version > 0) {
                ASSERT_TRUE(std::filesystem::exists(Saved(file))) << "no kept version " << file;
                const int saved = test::TrialVersionOf(file, test::ReadFile(Saved(file)));
                EXPECT_TRUE(saved >= 0 && saved <= version)
                    << "file " << file << ": kept version " << saved << " beside " << version;
            }
            m_versions[file] = std::max(version, 0);
            m_nextVersion = std::max(m_nextVersion, version + 1);
        }
        NameCollector listed;
        ASSERT_EQ(NetworkFileSystem().ListFolder(m_unc, listed), kErrorSuccess);
        std::string names;
        for (const std::string& name : listed.names) names += " " + name;
        EXPECT_EQ(listed.names.size(), static_cast<size_t>(kFiles))
            << "leftovers beside targets:" << names;
    }

    // The next replace after the trials keeps what the target held as its previous version.
    void CheckTheNextReplaceKeepsTheOldContent() {
        if (!GetParam()) return;
        const std::string source = m_work.path() + "/next";
        for (int file = 0; file < kFiles; ++file) {
            const std::string before = test::ReadFile(Local(file));
            test::WriteFile(source, test::TrialContent(file, 100000));
            const FileCopyOutcome outcome = CopyFileOver({
                .sourceFs = LocalFileSystem(),
                .source = source,
                .targetFs = NetworkFileSystem(),
                .target = m_unc + "\\f" + std::to_string(file) + ".txt",
                .dosTime = PackDosDateTime({2024, 5, 6, 7, 8, 10}),
                .attributes = -1,
                .previousVersion = Saved(file),
            });
            ASSERT_EQ(outcome.error, kErrorSuccess);
            EXPECT_EQ(test::ReadFile(Saved(file)), before) << file;
        }
    }

    std::string m_local;
    std::string m_unc;
    test::TempDir m_work;
    std::map<int, int> m_versions;
    int m_nextVersion = 1;  // versions only grow, from round to round
    std::mt19937 m_random{std::random_device{}()};
};

TEST_P(SmbReplaceTrials, AClientKilledAtAnyMomentLeavesOldOrNewContent) {
    const test::SambaServer& server = test::TestSambaServer();
    for (int round = 0; round < 24; ++round) {
        const std::set<pid_t> serving = server.Processes();
        Worker worker(m_unc, m_work.path(), GetParam(), m_nextVersion);
        ASSERT_TRUE(worker.WaitForSuccesses(1 + static_cast<int>(m_random() % 6)));
        std::this_thread::sleep_for(std::chrono::microseconds(m_random() % 3000));
        worker.Kill();
        SCOPED_TRACE("round " + std::to_string(round));
        // The server still carries out what the client sent before it died (a working file
        // created late would stand beside the targets after the clean-up); the next run
        // starts once the server has let go of that client.
        ASSERT_TRUE(server.WaitForProcessesBeyond(serving));
        CheckAfterCleanUp(worker);
    }
    CheckTheNextReplaceKeepsTheOldContent();
}

TEST_P(SmbReplaceTrials, AServerKilledAtAnyMomentLeavesOldOrNewContent) {
    test::SambaServer& server = test::TestSambaServer();
    for (int round = 0; round < 4; ++round) {
        Worker worker(m_unc, m_work.path(), GetParam(), m_nextVersion);
        ASSERT_TRUE(worker.WaitForSuccesses(1 + static_cast<int>(m_random() % 6)));
        std::this_thread::sleep_for(std::chrono::microseconds(m_random() % 3000));
        server.Kill();
        worker.Kill();
        std::string error;
        ASSERT_TRUE(server.Restart(error)) << error;
        ResetSmbConnections();
        SCOPED_TRACE("round " + std::to_string(round));
        CheckAfterCleanUp(worker);
    }
    CheckTheNextReplaceKeepsTheOldContent();
}

INSTANTIATE_TEST_SUITE_P(KeepingPreviousVersions, SmbReplaceTrials, ::testing::Bool(),
                         [](const auto& param) { return param.param ? "Kept" : "NotKept"; });

}  // namespace
}  // namespace twinfold
