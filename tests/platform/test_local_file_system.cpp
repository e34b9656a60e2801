#include "platform/LocalFileSystem.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/DosDateTime.h"
#include "platform/FileAttributes.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::TempDir;

struct Listed {
    std::string name;
    bool isFolder;
    int32_t dosTime;
    int64_t size;
    int32_t attributes;
};

class Collector final : public FolderEntrySink {
  public:
    void OnEntry(const FolderEntry& e) override {
        entries.push_back({std::string(e.name), e.isFolder, e.dosTime, e.size, e.attributes});
    }
    std::vector<Listed> entries;
    std::map<std::string, Listed> ByName() const {
        std::map<std::string, Listed> byName;
        for (const Listed& e : entries) byName.emplace(e.name, e);
        return byName;
    }
};

TEST(LocalFileSystem, ListsKindTimeSizeAndAttributes) {
    TempDir dir;
    test::WriteFile(dir / "plain.txt", "12345");
    test::WriteFile(dir / ".hidden", "");
    test::WriteFile(dir / "locked.bin", "xy");
    ASSERT_EQ(chmod((dir / "locked.bin").c_str(), 0444), 0);
    test::MakeDirs(dir / "sub");
    test::MakeDirs(dir / ".config");
    test::SetMTime(dir / "plain.txt", 1700000000);

    Collector c;
    ASSERT_EQ(LocalFileSystem().ListFolder(dir.path(), c), kErrorSuccess);
    auto byName = c.ByName();
    ASSERT_EQ(byName.size(), 5u);

    EXPECT_FALSE(byName["plain.txt"].isFolder);
    EXPECT_EQ(byName["plain.txt"].size, 5);
    EXPECT_EQ(byName["plain.txt"].attributes, kAttrArchive);
    EXPECT_EQ(byName["plain.txt"].dosTime, DosDateTimeFromUnix(1700000000));
    EXPECT_EQ(byName[".hidden"].attributes, kAttrArchive | kAttrHidden);
    EXPECT_EQ(byName["locked.bin"].attributes, kAttrArchive | kAttrReadOnly);
    EXPECT_TRUE(byName["sub"].isFolder);
    EXPECT_EQ(byName["sub"].size, 0);
    EXPECT_EQ(byName["sub"].attributes, kAttrDirectory);
    EXPECT_EQ(byName[".config"].attributes, kAttrDirectory | kAttrHidden);
}

TEST(LocalFileSystem, KeepsTheFileSystemsOrder) {
    TempDir dir;
    for (int i = 0; i < 200; ++i) {
        test::WriteFile(dir / ("f" + std::to_string(i * 7919 % 1000)), "");
    }
    Collector c;
    ASSERT_EQ(LocalFileSystem().ListFolder(dir.path(), c), kErrorSuccess);
    std::vector<std::string> listed;
    for (const Listed& e : c.entries) listed.push_back(e.name);
    EXPECT_EQ(listed, test::ListingOrder(dir.path()));
}

TEST(LocalFileSystem, NeverListsLinksOrSpecialFiles) {
    TempDir dir;
    test::WriteFile(dir / "real", "x");
    test::MakeDirs(dir / "folder");
    ASSERT_EQ(symlink("real", (dir / "link-to-file").c_str()), 0);
    ASSERT_EQ(symlink(".", (dir / "loop").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);

    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = dir / "sock";
    ASSERT_LT(sockPath.size(), sizeof(addr.sun_path));
    std::strcpy(addr.sun_path, sockPath.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);

    Collector c;
    ASSERT_EQ(LocalFileSystem().ListFolder(dir.path(), c), kErrorSuccess);
    close(sock);
    auto byName = c.ByName();
    EXPECT_EQ(byName.size(), 2u);
    EXPECT_TRUE(byName.count("real"));
    EXPECT_TRUE(byName.count("folder"));
}

TEST(LocalFileSystem, ReportsFoldersThatCannotBeOpened) {
    TempDir dir;
    test::WriteFile(dir / "file", "x");
    struct Case {
        std::string path;
        int code;
    } cases[] = {
        {dir / "missing", kErrorFileNotFound},
        {dir / "file", kErrorPathNotFound},
        {"/" + std::string(5000, 'a'), kErrorFilenameTooLong},
    };
    for (const Case& c : cases) {
        Collector collector;
        EXPECT_EQ(LocalFileSystem().ListFolder(c.path, collector), c.code) << c.path.substr(0, 80);
        EXPECT_TRUE(collector.entries.empty());
    }
}

TEST(FileAttributes, MapsModeAndName) {
    EXPECT_EQ(AttributesOf("a", S_IFREG | 0644), kAttrArchive);
    EXPECT_EQ(AttributesOf("a", S_IFREG | 0444), kAttrArchive | kAttrReadOnly);
    EXPECT_EQ(AttributesOf("a", S_IFREG | 0464), kAttrArchive | kAttrReadOnly);
    EXPECT_EQ(AttributesOf(".a", S_IFREG | 0755), kAttrArchive | kAttrHidden);
    EXPECT_EQ(AttributesOf("d", S_IFDIR | 0755), kAttrDirectory);
    EXPECT_EQ(AttributesOf(".d", S_IFDIR | 0555), kAttrDirectory | kAttrHidden | kAttrReadOnly);
    EXPECT_EQ(AttributesOf("", S_IFREG | 0644), kAttrArchive);
}

}  // namespace
}  // namespace twinfold
