// The updater as a real process against a real HTTP server on loopback: killed at points
// chosen at random among the file-system calls it makes, then started again; broken off
// by a folder it may not write into half way through replacing; run as another user.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "settings/AppSettings.h"
#include "settings/SettingsStore.h"
#include "settings/UpdateSettings.h"
#include "tests/support/AsNobody.h"
#include "tests/support/HttpTestServer.h"
#include "tests/support/ShellQuote.h"
#include "tests/support/TempDir.h"
#include "tests/support/UpdateRelease.h"

namespace twinfold {
namespace {

using test::HttpTestServer;
using test::ReleaseFile;
using test::TempDir;
using test::UpdateRelease;

struct ProcessRun {
    int status = -1;  // the shell's exit status: 128 + 9 after a SIGKILL
    std::string output;
};

ProcessRun Shell(const std::string& command) {
    ProcessRun run;
    FILE* child = popen((command + " 2>&1").c_str(), "r");
    if (child == nullptr) return run;
    char buffer[512];
    while (size_t n = fread(buffer, 1, sizeof buffer, child)) run.output.append(buffer, n);
    const int status = pclose(child);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

std::string ReadIfThere(const std::string& path) {
    return Exists(path) ? test::ReadFile(path) : std::string("<absent>");
}

// Every name below a folder, relative, sorted: what the install folder holds.
void ListBelow(const std::string& root, const std::string& relative,
               std::vector<std::string>& names) {
    const std::string folder = relative.empty() ? root : root + "/" + relative;
    for (const std::string& name : test::ListingOrder(folder)) {
        if (name == ".twinfold-update.lock") continue;  // stays, empty, as the folder's lock
        const std::string inner = relative.empty() ? name : relative + "/" + name;
        names.push_back(inner);
        struct stat st {};
        if (lstat((root + "/" + inner).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            ListBelow(root, inner, names);
        }
    }
}

// The files the installed version A has, the ".BAK" copies of an older version Z beside
// them, and what release B brings: the same files, and one in a folder A does not have.
const std::vector<std::string> kOldFiles = {"Twinfold", "twinfold-cli", "doc/help.txt"};
const std::vector<ReleaseFile> kRelease = {{"Twinfold", "B program", true},
                                           {"twinfold-cli", "B cli", true},
                                           {"doc/help.txt", "B help"},
                                           {"tools/extra", "B extra", true}};

class UpdateProcessTest : public ::testing::Test {
  protected:
    struct Install {
        std::string install, data, config;
    };

    // A fresh install of version A with backups of Z, and release B placed by the check.
    Install MakeInstall(const std::string& name) {
        Install made{root / (name + "/install"), root / (name + "/data"),
                     root / (name + "/config")};
        for (const std::string& file : kOldFiles) {
            test::WriteFile(made.install + "/" + file, "A " + file);
            chmod((made.install + "/" + file).c_str(), file == "doc/help.txt" ? 0644 : 0755);
            const std::string backup = file == "doc/help.txt" ? "doc/help.BAK" : file + ".BAK";
            test::WriteFile(made.install + "/" + backup, "Z " + file);
        }
        test::MakeDirs(made.data);
        SetVersion(made, "1.0.8.0");
        const std::string text = release.Publish("1.0.9.0", kRelease);
        test::WriteFile(made.data + "/Update.ini", text);
        test::WriteFile(made.data + "/Update.ini.sig",
                        UpdateRelease::Sign(release.SecretKey(), text));
        return made;
    }

    static void SetVersion(const Install& made, const std::string& version) {
        ConfigFileSettingsStore store(QString::fromStdString(made.config));
        auto key = store.OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kCreateIfMissing);
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->WriteString(kVersionValue, QString::fromStdString(version)));
    }
    static std::string Version(const Install& made) {
        ConfigFileSettingsStore store(QString::fromStdString(made.config));
        auto key = store.OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kExisting);
        return key ? key->ReadString(kVersionValue).value_or(QString()).toStdString() : "";
    }

    std::string DriverCommand(const Install& made, const std::string& options = "") {
        return std::string(UPDATE_DRIVER_PATH) + " " + options + " " +
               test::ShellQuoted(made.install) + " " + test::ShellQuoted(made.data) + " " +
               test::ShellQuoted(made.config) + " " + test::ShellQuoted(release.BaseUrl()) + " " +
               test::ShellQuoted(release.PublicKey());
    }

    // The install is wholly A (with Z's backups) or wholly B (with A's backups), and nothing
    // of a run is left. Gives "old" or "new", or what is wrong.
    static std::string WholeState(const Install& made) {
        std::vector<std::string> names;
        ListBelow(made.install, "", names);
        const std::vector<std::string> oldNames = {
            "Twinfold",     "Twinfold.BAK",    "doc", "doc/help.BAK", "doc/help.txt",
            "twinfold-cli", "twinfold-cli.BAK"};
        std::vector<std::string> newNames = oldNames;
        newNames.push_back("tools");
        newNames.push_back("tools/extra");
        std::sort(newNames.begin(), newNames.end());
        std::sort(names.begin(), names.end());
        std::ostringstream seen;
        for (const std::string& name : names) seen << name << " ";
        const std::string version = Version(made);
        auto all = [&](char which, char backups) {
            for (const std::string& file : kOldFiles) {
                const std::string backup = file == "doc/help.txt" ? "doc/help.BAK" : file + ".BAK";
                const std::string expected = which == 'A' ? "A " + file
                                                          : (file == "Twinfold"       ? "B program"
                                                             : file == "twinfold-cli" ? "B cli"
                                                                                      : "B help");
                if (ReadIfThere(made.install + "/" + file) != expected) return false;
                if (ReadIfThere(made.install + "/" + backup) !=
                    std::string(1, backups) + " " + file) {
                    return false;
                }
            }
            return true;
        };
        if (names == oldNames && version == "1.0.8.0" && all('A', 'Z')) return "old";
        if (names == newNames && version == "1.0.9.0" && all('B', 'A') &&
            ReadIfThere(made.install + "/tools/extra") == "B extra") {
            return "new";
        }
        std::string detail = "mixed: version " + version + "; names " + seen.str() + "; ";
        for (const char* file : {"Twinfold", "Twinfold.BAK", "twinfold-cli", "twinfold-cli.BAK",
                                 "doc/help.txt", "doc/help.BAK"}) {
            detail += std::string(file) + "=" + ReadIfThere(made.install + "/" + file) + "; ";
        }
        return detail;
    }

    TempDir root;
    HttpTestServer server;
    UpdateRelease release{server};
};

// The calls that change files, which strace can stop the updater at.
constexpr char kChangingCalls[] =
    "renameat,renameat2,rename,linkat,link,unlinkat,unlink,mkdirat,"
    "mkdir,fsync,fdatasync,fchmod,write";

struct KillPoint {
    std::string call;
    int occurrence = 0;  // 1 = the first call of that name in the traced thread
    std::string line;
};

TEST_F(UpdateProcessTest, KilledAnywhereTheInstallIsWhollyOldOrWhollyNewAfterARestart) {
    // One run traced whole: every call that touches the install folder or the settings is a
    // point where a kill may land.
    const Install traced = MakeInstall("traced");
    const std::string log = root / "trace.log";
    const ProcessRun full = Shell("strace -qq -y -o " + test::ShellQuoted(log) +
                                  " -e trace=" + kChangingCalls + " " + DriverCommand(traced));
    ASSERT_EQ(full.status, 0) << full.output;
    ASSERT_NE(full.output.find("Congratulations"), std::string::npos) << full.output;
    ASSERT_EQ(WholeState(traced), "new");

    std::vector<KillPoint> points;
    std::map<std::string, int> seen;
    std::ifstream lines(log);
    const std::regex call("^([a-z0-9]+)\\(");
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (!std::regex_search(line, match, call)) continue;
        const int occurrence = ++seen[match[1]];
        if (line.find(traced.install) != std::string::npos ||
            line.find(traced.config) != std::string::npos) {
            points.push_back({match[1], occurrence, line});
        }
    }
    ASSERT_GT(points.size(), 10u);

    std::random_device device;
    const unsigned seed = device();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    int sawOld = 0, sawNew = 0;
    for (int round = 0; round < 20; ++round) {
        const KillPoint& point = points[random() % points.size()];
        SCOPED_TRACE("round " + std::to_string(round) + ": " + point.line);
        const Install made = MakeInstall("round" + std::to_string(round));
        const ProcessRun killed = Shell(
            "strace -qq -o /dev/null -e trace=" + point.call + " -e inject=" + point.call +
            ":signal=KILL:when=" + std::to_string(point.occurrence) + " " + DriverCommand(made));
        EXPECT_EQ(killed.status, 128 + 9) << killed.output;

        // The restart cannot fetch the release again: what it finds is all there is. Every
        // other round starts the main program instead of the updater.
        for (const ReleaseFile& file : kRelease) {
            server.Remove(release.PathOf(file.name));
            server.Remove(release.PathOf(file.name + ".sig"));
        }
        const ProcessRun restarted =
            Shell(DriverCommand(made, round % 2 == 0 ? "" : "--twinfold-start"));
        EXPECT_EQ(restarted.status, 0) << restarted.output;
        const std::string state = WholeState(made);
        EXPECT_TRUE(state == "old" || state == "new") << state;
        sawOld += state == "old";
        sawNew += state == "new";
    }
    std::printf("kill rounds: %d wholly old, %d wholly new\n", sawOld, sawNew);
}

TEST_F(UpdateProcessTest, AReplaceThatFailsPutsEveryFileBack) {
    // As an ordinary user, a folder of the install that cannot be written stops the replace
    // of its file after the files before it were replaced.
    ASSERT_EQ(chmod(root.path().c_str(), 0755), 0);
    ASSERT_TRUE(test::SearchableByOthers(root.path()));
    const Install made = MakeInstall("readonly");
    for (const std::string& path : {made.install, made.data, made.config}) {
        ASSERT_EQ(Shell("chown -R 65534:65534 " + test::ShellQuoted(path)).status, 0);
        ASSERT_EQ(Shell("chmod -R u+rwX,go+rX " + test::ShellQuoted(path)).status, 0);
    }
    ASSERT_EQ(chmod((made.install + "/doc").c_str(), 0555), 0);
    const ProcessRun run = Shell(DriverCommand(made, "--as-nobody"));
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("doc/help.txt: cannot be replaced (Permission denied)"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("Every file was put back"), std::string::npos) << run.output;
    chmod((made.install + "/doc").c_str(), 0755);
    EXPECT_EQ(WholeState(made), "old");
}

TEST_F(UpdateProcessTest, ASettingsFileOthersCanChangeGivesNoKey) {
    const Install made = MakeInstall("key");
    {
        ConfigFileSettingsStore store(QString::fromStdString(made.config));
        auto key = store.OpenKey(kTwinfoldSettingsKey, KeyOpenMode::kCreateIfMissing);
        ASSERT_TRUE(key);
        ASSERT_TRUE(
            key->WriteString(kUpdatePublicKeyValue, QString::fromStdString(release.PublicKey())));
    }
    const std::string settings = made.config + "/Twinfold/Twinfold.conf";
    std::string command = DriverCommand(made);
    command.replace(command.rfind(test::ShellQuoted(release.PublicKey())), std::string::npos, "-");

    // Another user's file: its key could make this user install anything.
    ASSERT_EQ(chown(settings.c_str(), test::kNobodyId, test::kNobodyId), 0);
    ProcessRun run = Shell(command);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("holds no publisher key"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(settings + " belongs to user nobody"), std::string::npos)
        << run.output;
    EXPECT_EQ(WholeState(made), "old");

    // One that others may write.
    ASSERT_EQ(chown(settings.c_str(), getuid(), getgid()), 0);
    ASSERT_EQ(chmod(settings.c_str(), 0666), 0);
    run = Shell(command);
    EXPECT_NE(run.output.find(settings + " can be changed by other users (mode 666)"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(WholeState(made), "old");

    // The user's own file, writable by the user alone: the key is used.
    ASSERT_EQ(chmod(settings.c_str(), 0600), 0);
    run = Shell(command);
    EXPECT_NE(run.output.find("Congratulations"), std::string::npos) << run.output;
    EXPECT_EQ(WholeState(made), "new");
}

}  // namespace
}  // namespace twinfold
