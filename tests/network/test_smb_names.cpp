#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "network/SmbClient.h"
#include "network/SmbFileSystem.h"
#include "platform/FileAttributes.h"
#include "platform/WorkingNames.h"
#include "tests/support/SambaServer.h"
#include "tests/support/SambaTestEnvironment.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

class NameCollector final : public FolderEntrySink {
  public:
    void OnEntry(const FolderEntry& e) override { names.insert(std::string(e.name)); }
    std::set<std::string> names;
};

// A fresh folder on the guest share: its local path and its network path.
class SmbNamesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        test::SambaServer& server = test::TestSambaServer();
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        m_local = server.guestShareFolder() + "/" + name;
        m_unc = server.Unc("share\\" + name);
        test::RemoveTree(m_local);
        test::MakeDirs(m_local);
        ASSERT_EQ(chmod(m_local.c_str(), 0777), 0);
    }

    [[nodiscard]] std::string Local(const std::string& name) const { return m_local + "/" + name; }
    [[nodiscard]] std::string Unc(const std::string& name) const { return m_unc + "\\" + name; }

    // A finished new file for the target, not yet in its place.
    std::unique_ptr<NewFile> Staged(const std::string& name, const std::string& content) {
        Opened<NewFile> out = fs.CreateBeside(Unc(name));
        EXPECT_EQ(out.error(), kErrorSuccess) << name;
        if (!out.value()) return nullptr;
        EXPECT_EQ(out.value()->Write(content.data(), content.size()), kErrorSuccess);
        return std::move(out.value());
    }

    std::set<std::string> Names() {
        NameCollector c;
        EXPECT_EQ(fs.ListFolder(m_unc, c), kErrorSuccess);
        return c.names;
    }

    FileSystem& fs = NetworkFileSystem();
    std::string m_local;
    std::string m_unc;
};

TEST(SmbCheckName, AcceptsOnlyNamesAShareHoldsAsTheSameSingleName) {
    const FileSystem& fs = NetworkFileSystem();
    const struct {
        std::string name;
        ErrorCode code;
    } cases[] = {
        {"plain.txt", kErrorSuccess},
        {"with blank inside.txt", kErrorSuccess},
        {" leading blank", kErrorSuccess},
        {".hidden", kErrorSuccess},
        {"Grüße €.txt", kErrorSuccess},
        {"emoji \xF0\x9F\x98\x80", kErrorSuccess},
        {"", kErrorInvalidName},
        {".", kErrorInvalidName},
        {"..", kErrorInvalidName},
        {"a\\b.txt", kErrorInvalidName},
        {"..\\..\\x", kErrorInvalidName},
        {"a/b", kErrorInvalidName},
        {"x:y", kErrorInvalidName},
        {"star*", kErrorInvalidName},
        {"what?", kErrorInvalidName},
        {"say\"hi\"", kErrorInvalidName},
        {"a<b", kErrorInvalidName},
        {"a>b", kErrorInvalidName},
        {"pipe|", kErrorInvalidName},
        {"trail.", kErrorInvalidName},
        {"trail ", kErrorInvalidName},
        {"tab\there", kErrorInvalidName},
        {"line\nbreak", kErrorInvalidName},
        {"unit\x1f", kErrorInvalidName},
        {std::string("nul\0byte", 8), kErrorInvalidName},
        {"latin1 \xE9t\xE9", kErrorInvalidName},   // not UTF-8
        {"overlong \xC0\xAF", kErrorInvalidName},  // an overlong "/"
        {"surrogate \xED\xA0\x80", kErrorInvalidName},
        {std::string(255, 'a'), kErrorSuccess},
        {std::string(256, 'a'), kErrorFilenameTooLong},
        // 255 characters of two bytes each: 510 bytes, 255 UTF-16 units.
        [] {
            std::string name;
            for (int i = 0; i < 255; ++i) name += "\xC3\xA9";
            return decltype(cases[0]){name, kErrorSuccess};
        }(),
        // 128 characters outside the basic plane: 256 UTF-16 units.
        [] {
            std::string name;
            for (int i = 0; i < 128; ++i) name += "\xF0\x9F\x98\x80";
            return decltype(cases[0]){name, kErrorFilenameTooLong};
        }(),
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fs.CheckName(c.name), c.code) << "[" << c.name << "]";
    }
}

TEST_F(SmbNamesTest, CreateTargetTakesOnlyAFreeName) {
    test::WriteFile(Local("Readme.txt"), "theirs");
    test::WriteFile(Local("exact.txt"), "exact");

    auto fresh = Staged("fresh.txt", "new");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->CreateTarget(), kErrorSuccess);
    fresh.reset();
    EXPECT_EQ(test::ReadFile(Local("fresh.txt")), "new");

    auto exact = Staged("exact.txt", "mine");
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->CreateTarget(), kErrorAlreadyExists);
    exact.reset();
    EXPECT_EQ(test::ReadFile(Local("exact.txt")), "exact");

    // The share ignores letter case: README.txt would land on Readme.txt.
    auto other = Staged("README.txt", "mine");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->CreateTarget(), kErrorNameCollision);
    other.reset();
    EXPECT_EQ(test::ReadFile(Local("Readme.txt")), "theirs");

    EXPECT_EQ(Names(), (std::set<std::string>{"Readme.txt", "exact.txt", "fresh.txt"}))
        << "nothing written under another name, no temporary file left";
}

TEST_F(SmbNamesTest, ReplaceTargetNeverReplacesAFolder) {
    test::MakeDirs(Local("dir.txt/inside"));
    auto file = Staged("dir.txt", "file");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->ReplaceTarget(), kErrorCantAccessFile);
    file.reset();
    EXPECT_TRUE(std::filesystem::is_directory(Local("dir.txt/inside")));
    EXPECT_EQ(Names(), (std::set<std::string>{"dir.txt"}));
}

TEST_F(SmbNamesTest, StatusOfTellsKindTimeAndSizeWithoutFollowingALink) {
    test::WriteFile(Local("file.txt"), "12345");
    test::SetMTime(Local("file.txt"), 1700000000);
    test::MakeDirs(Local("sub"));
    const PathStatus file = fs.StatusOf(Unc("file.txt"));
    EXPECT_EQ(file.kind, PathKind::kFile);
    EXPECT_EQ(file.size, 5);
    EXPECT_EQ(file.error, kErrorSuccess);
    EXPECT_EQ(file.dosTime, fs.StatusOf(Unc("file.txt")).dosTime);
    EXPECT_EQ(fs.StatusOf(Unc("sub")).kind, PathKind::kFolder);
    const PathStatus missing = fs.StatusOf(Unc("missing.txt"));
    EXPECT_EQ(missing.kind, PathKind::kMissing);
    EXPECT_EQ(missing.error, kErrorSuccess);
    EXPECT_EQ(fs.StatusOf(Unc("missing\\deeper.txt")).error, kErrorSuccess);
    // A name the server refuses is no plain absence.
    EXPECT_EQ(fs.StatusOf(Unc("what?")).error, kErrorShareRefusedName);
}

TEST_F(SmbNamesTest, ANameTheServerRefusesSaysSo) {
    test::WriteFile(Local("a.txt"), "a");
    for (const char* name : {"star*", "what?", "a<b", "x:y", "pipe|"}) {
        EXPECT_EQ(fs.MakeFolders(Unc(name)), kErrorShareRefusedName) << name;
        EXPECT_EQ(fs.Rename(Unc("a.txt"), Unc(name)), kErrorShareRefusedName) << name;
        auto file = Staged(name, "x");
        ASSERT_TRUE(file);
        EXPECT_EQ(file->CreateTarget(), kErrorShareRefusedName) << name;
    }
    EXPECT_EQ(Names(), (std::set<std::string>{"a.txt"}));
}

TEST_F(SmbNamesTest, CleanUpRemovesOnlyFilesOfExactlyOurForms) {
    const std::string ours = ".~twinfold-0123456789ab.tmp";
    const char* theirs[] = {
        ".~twinfold-notes.tmp",
        ".~twinfold-0123456789AB.tmp",
        ".~twinfold-0123456789a.tmp",
        ".~twinfold-0123456789abc.tmp",
        ".~twinfold-0123456789ab.tmp.bak",
        ".~twinfold-0123456789ab-other.tmp",
    };
    test::WriteFile(Local(ours), "ours");
    for (const char* name : theirs) {
        test::WriteFile(Local(name), "theirs");
    }
    test::MakeDirs(Local(".~twinfold-fedcba987654.tmp"));  // a folder is never ours
    EXPECT_EQ(fs.CleanUpFolder(m_unc), kErrorSuccess);
    std::set<std::string> expected(std::begin(theirs), std::end(theirs));
    expected.insert(".~twinfold-fedcba987654.tmp");
    EXPECT_EQ(Names(), expected);
}

// Each moment at which a replace can be cut off, as the files it leaves show it.
TEST_F(SmbNamesTest, CleanUpFinishesOrUndoesEveryCutOffReplace) {
    const std::string stem = "00000000000";
    const auto note = [&](int i) {
        return ".~twinfold-" + stem + std::to_string(i) + "-replace.tmp";
    };
    const auto aside = [&](int i) { return ".~twinfold-" + stem + std::to_string(i) + "-old.tmp"; };
    const auto fresh = [&](int i) { return ".~twinfold-" + stem + std::to_string(i) + ".tmp"; };
    const auto noteText = [](const std::string& target) { return "twinfold replace\n" + target; };

    // 1: the note is written, the target has not stepped aside.
    test::WriteFile(Local("one.txt"), "old 1");
    test::WriteFile(Local(fresh(1)), "new 1");
    test::WriteFile(Local(note(1)), noteText("one.txt"));
    // 2: the target stepped aside, the new content has not taken its name.
    test::WriteFile(Local(aside(2)), "old 2");
    test::WriteFile(Local(fresh(2)), "new 2");
    test::WriteFile(Local(note(2)), noteText("two.txt"));
    // 3: the new content took the name, the old one is still aside.
    test::WriteFile(Local("three.txt"), "new 3");
    test::WriteFile(Local(aside(3)), "old 3");
    test::WriteFile(Local(note(3)), noteText("three.txt"));
    // 4: only the note is left.
    test::WriteFile(Local("four.txt"), "new 4");
    test::WriteFile(Local(note(4)), noteText("four.txt"));
    // 5: a note cut short before anything stepped aside.
    test::WriteFile(Local("five.txt"), "old 5");
    test::WriteFile(Local(note(5)), "twinf");
    // 6: a note that names something outside its folder is not followed.
    test::WriteFile(Local(aside(6)), "old 6");
    test::WriteFile(Local(note(6)), noteText("..\\escaped.txt"));

    EXPECT_NE(fs.CleanUpFolder(m_unc), kErrorSuccess) << "the sixth note cannot be finished";
    EXPECT_EQ(test::ReadFile(Local("one.txt")), "old 1");
    EXPECT_EQ(test::ReadFile(Local("two.txt")), "old 2");
    EXPECT_EQ(test::ReadFile(Local("three.txt")), "new 3");
    EXPECT_EQ(test::ReadFile(Local("four.txt")), "new 4");
    EXPECT_EQ(test::ReadFile(Local("five.txt")), "old 5");
    EXPECT_EQ(Names(), (std::set<std::string>{"one.txt", "two.txt", "three.txt", "four.txt",
                                              "five.txt", aside(6), note(6)}))
        << "the aside file of an unreadable note stays for a person to look at";
}

// Until the clean-up puts it back, the old content of a target that a cut-off replace left
// aside is listed under the target's name: once, with its size and time, not hidden.
TEST_F(SmbNamesTest, AListingShowsACutOffReplaceAsTheFileItWillBeAgain) {
    const auto own = [](int i, const char* suffix) {
        return ".~twinfold-00000000000" + std::to_string(i) + suffix;
    };
    const auto noteText = [](const std::string& target) { return "twinfold replace\n" + target; };
    // Stepped aside, the new content not yet in its place.
    test::WriteFile(Local(own(1, "-old.tmp")), "old content 1");
    test::SetMTime(Local(own(1, "-old.tmp")), 1500000000);
    test::WriteFile(Local(own(1, "-replace.tmp")), noteText("one.txt"));
    // The new content in its place, the old one still aside.
    test::WriteFile(Local("two.txt"), "new 2");
    test::WriteFile(Local(own(2, "-old.tmp")), "old content 2");
    test::WriteFile(Local(own(2, "-replace.tmp")), noteText("two.txt"));
    // Notes that name nothing in the folder, or were cut short.
    test::WriteFile(Local(own(3, "-old.tmp")), "old 3");
    test::WriteFile(Local(own(3, "-replace.tmp")), noteText("..\\three.txt"));
    test::WriteFile(Local(own(4, "-old.tmp")), "old 4");
    test::WriteFile(Local(own(4, "-replace.tmp")), "twinf");

    class Entries final : public FolderEntrySink {
      public:
        void OnEntry(const FolderEntry& e) override {
            if (!IsOwnTemporaryName(e.name)) seen.emplace(std::string(e.name), e);
        }
        std::multimap<std::string, FolderEntry> seen;
    } entries;
    ASSERT_EQ(fs.ListFolder(m_unc, entries), kErrorSuccess);
    std::multiset<std::string> names;
    for (const auto& [name, entry] : entries.seen) names.insert(name);
    EXPECT_EQ(names, (std::multiset<std::string>{"one.txt", "two.txt"}));
    const auto one = entries.seen.find("one.txt");
    ASSERT_NE(one, entries.seen.end());
    EXPECT_EQ(one->second.size, 13);
    EXPECT_FALSE(one->second.isFolder);
    EXPECT_EQ(one->second.attributes & kAttrHidden, 0);
    const PathStatus aside = fs.StatusOf(Unc(own(1, "-old.tmp")));
    EXPECT_EQ(one->second.dosTime, aside.dosTime);

    // Put back, the file is just what the listing showed.
    (void)fs.CleanUpFolder(m_unc);
    const PathStatus back = fs.StatusOf(Unc("one.txt"));
    EXPECT_EQ(back.kind, PathKind::kFile);
    EXPECT_EQ(back.size, one->second.size);
    EXPECT_EQ(back.dosTime, one->second.dosTime);
}

// A server whose share holds 1 MiB: a failure of the share, not of the network.
TEST(SmbShareFull, AFullShareIsNoNetworkFailure) {
    test::SambaServer& shared = test::TestSambaServer();  // the environment's settings
    std::string error;
    test::SambaServer::Options options;
    options.guestShareBytes = 1 << 20;
    std::unique_ptr<test::SambaServer> small = test::SambaServer::Start(options, error);
    ASSERT_TRUE(small) << error;
    SmbClientSettings settings;
    settings.port = small->port();
    ConfigureSmbClient(settings);

    FileSystem& fs = NetworkFileSystem();
    Opened<NewFile> out = fs.CreateBeside(small->Unc("share\\big.bin"));
    ASSERT_EQ(out.error(), kErrorSuccess);
    const std::string chunk(256 * 1024, 'x');
    ErrorCode written = kErrorSuccess;
    for (int i = 0; i < 8 && written == kErrorSuccess; ++i) {
        written = out.value()->Write(chunk.data(), chunk.size());
    }
    if (written == kErrorSuccess) {
        written = out.value()->Finish();  // the server may answer only when the data lands
    }
    EXPECT_EQ(written, kErrorShareFull);
    out.value().reset();

    small.reset();
    // Nothing listens there now: that is a network failure.
    EXPECT_EQ(fs.StatusOf("\\\\127.0.0.1\\share\\x").error, kErrorNoNetwork);
    settings.port = shared.port();
    ConfigureSmbClient(settings);
    EXPECT_EQ(fs.KindOf(shared.Unc("share")), PathKind::kFolder);
}

}  // namespace
}  // namespace twinfold
