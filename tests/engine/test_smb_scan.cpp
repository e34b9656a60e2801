#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "engine/FileSystemFor.h"
#include "engine/ResultTree.h"
#include "engine/Scanner.h"
#include "jobs/FolderSource.h"
#include "network/SmbFileSystem.h"
#include "platform/LocalFileSystem.h"
#include "tests/support/SambaTestEnvironment.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

// Every node as "relative/path" -> kind, time, size and (folders) file count.
std::map<std::string, std::string> Flatten(const FileNode& root) {
    std::map<std::string, std::string> out;
    // A std::function, because a lambda cannot call itself by name otherwise.
    std::function<void(const FileNode&, const std::string&)> walk = [&](const FileNode& node,
                                                                        const std::string& prefix) {
        for (const auto& child : node.Children) {
            const std::string path = prefix + child->FileName;
            out[path] = (child->IsFolder == 1 ? "D count=" + std::to_string(child->FileCount)
                                              : "F size=" + std::to_string(child->FileSize)) +
                        " time=" + std::to_string(child->FileTime);
            walk(*child, path + "/");
        }
    };
    walk(root, "");
    return out;
}

TEST(SmbScan, PicksTheBackendFromThePathsForm) {
    EXPECT_EQ(&FileSystemFor("\\\\server\\share\\dir"), &NetworkFileSystem());
    EXPECT_EQ(&FileSystemFor("smb://server/share"), &NetworkFileSystem());
    EXPECT_EQ(&FileSystemFor("/home/user/dir"), &LocalFileSystem());
    // Blanks around the path do not hide its leading backslashes, while a backslash further in, as
    // below, does not make a path a network one.
    EXPECT_EQ(&FileSystemFor(" \\\\server\\share "), &NetworkFileSystem());
    EXPECT_EQ(&FileSystemFor("relative\\dir"), &LocalFileSystem());
}

TEST(SmbScan, AShareFolderScansLikeTheSameFolderLocally) {
    test::SambaServer& server = test::TestSambaServer();
    const std::string local = server.guestShareFolder() + "/scanned";
    // The counts below are exact, so files left by an earlier run must go first.
    test::RemoveTree(local);
    test::WriteFile(local + "/a.txt", "abc");
    test::WriteFile(local + "/sub/b.txt", std::string(70000, 'b'));
    test::WriteFile(local + "/sub/deeper/c.txt", "");
    test::WriteFile(local + "/sub/deeper/d.txt", "d");
    test::WriteFile(local + "/.hidden/inner/e", "e");
    test::WriteFile(local + "/__Save__/old.txt", "old");
    test::WriteFile(local + "/sub/__FileSync__/state", "s");
    test::WriteFile(local + "/sub/__save__/kept.txt", "k");
    test::MakeDirs(local + "/empty");
    // 6 GiB is 6442450944 bytes, more than 32 bits hold, so a size truncated on one of the two
    // ways would show in the comparison.
    test::MakeSparseFile(local + "/big/huge.bin", 6LL << 30);
    test::SetMTime(local + "/a.txt", 1600000001);  // an odd second: DOS keeps 2-second steps
    test::SetMTime(local + "/sub/b.txt", 946684800);

    FileNode localRoot;
    const int32_t localFiles = ScanFolder(local, localRoot, nullptr);
    // Nine files were written but seven count: the two under __Save__ and __FileSync__ are left
    // out, while lower-case __save__ is an ordinary folder.
    ASSERT_EQ(localFiles, 7);
    const auto expected = Flatten(localRoot);

    for (const std::string& network :
         {server.Unc("share\\scanned"), server.Unc("share\\scanned\\"),
          "  " + server.Unc("share\\scanned") + " ", "smb://" + server.host() + "/share/scanned"}) {
        FileNode networkRoot;
        EXPECT_EQ(ScanFolder(network, networkRoot, nullptr), localFiles) << network;
        EXPECT_EQ(networkRoot.FileCount, localFiles) << network;
        EXPECT_EQ(Flatten(networkRoot), expected) << network;
    }

    FolderSource source;
    source.DeviceType = FolderSource::kNetwork;
    source.FolerAllName = server.Unc("share\\scanned");
    FileNode sourceRoot;
    ScanFolderSource(source, sourceRoot, nullptr);
    EXPECT_EQ(sourceRoot.FileCount, localFiles);
    EXPECT_EQ(Flatten(sourceRoot), expected);
    // Paths of the children extend the folder as it was typed, joined by a backslash.
    for (const auto& child : sourceRoot.Children) {
        EXPECT_EQ(child->FullPath(), source.FolerAllName + "\\" + child->FileName);
    }
}

TEST(SmbScan, AFolderTheGuestMayNotReadScansEmpty) {
    test::SambaServer& server = test::TestSambaServer();
    const std::string local = server.guestShareFolder() + "/partly";
    test::RemoveTree(local);
    test::WriteFile(local + "/open/a.txt", "a");
    test::WriteFile(local + "/closed/b.txt", "b");
    // Mode 0700 leaves the folder to its owner, so the guest sees its name in the parent but not
    // what it holds.
    ASSERT_EQ(chmod((local + "/closed").c_str(), 0700), 0);

    FileNode root;
    EXPECT_EQ(ScanFolder(server.Unc("share\\partly"), root, nullptr), 1);
    const auto nodes = Flatten(root);
    ASSERT_EQ(nodes.size(), 3u);
    // rfind from position 0 tests for a prefix, so the time that follows need not be known; the
    // blank after the number keeps count=1 from matching count=10.
    EXPECT_EQ(nodes.at("closed").rfind("D count=0 ", 0), 0u);
    EXPECT_EQ(nodes.at("open").rfind("D count=1 ", 0), 0u);
    EXPECT_EQ(nodes.at("open/a.txt").rfind("F size=1 ", 0), 0u);
    FileNode missing;
    EXPECT_EQ(ScanFolder(server.Unc("share\\no-such-folder"), missing, nullptr), 0);
    EXPECT_EQ(missing.ChildCount, 0);
}

}  // namespace
}  // namespace twinfold
