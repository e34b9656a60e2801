/*
 * File system helpers for tests: a temporary folder removed with its object, and functions that
 * build, inspect and delete files. Problems are mostly reported as gtest failures rather than
 * thrown. A failed ASSERT leaves only the helper, so the calling test goes on.
 */
#include "tests/support/TempDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace twinfold::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/twinfold-test-XXXXXX";
    // mkdtemp replaces the six X's in place, so afterwards the pattern is the real path.
    if (mkdtemp(pattern.data()) == nullptr) {
        ADD_FAILURE() << "mkdtemp failed for " << pattern;
    }
    m_path = pattern;
}

TempDir::~TempDir() { RemoveTree(m_path); }

std::string TempDir::operator/(std::string_view relative) const {
    return m_path + "/" + std::string(relative);
}

void MakeDirs(const std::string& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    ASSERT_FALSE(ec) << "create_directories " << path << ": " << ec.message();
}

void WriteFile(const std::string& path, std::string_view content) {
    MakeDirs(fs::path(path).parent_path().string());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out) << "cannot write " << path;
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// Sets access and modification time alike; for a symbolic link, those of the link itself and not
// its target.
void SetMTime(const std::string& path, time_t seconds, long nanoseconds) {
    const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

void MakeSparseFile(const std::string& path, int64_t size) {
    MakeDirs(fs::path(path).parent_path().string());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    // Growing the empty file writes no data: it reads as zeros and takes hardly any disk space
    // where holes are supported.
    const int rc = ftruncate(fd, static_cast<off_t>(size));
    // Closed before the check, because a failed ASSERT returns at once and would leak the
    // descriptor.
    close(fd);
    ASSERT_EQ(rc, 0) << path;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void RemoveTree(const std::string& path) {
    std::error_code ec;
    // Sub-folders made unreadable by a test would stop the removal; give them back first.
    for (auto it = fs::recursive_directory_iterator(
             path, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The iterator enters a folder only on the next increment, so rights added here come in
        // time. Links are left out because the change would reach their target.
        if (it->is_directory(ec) && !it->is_symlink(ec)) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
    }
    fs::remove_all(path, ec);
}

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    // Drops the file type bits: 0100644 becomes 0644.
    return info.st_mode & 07777;
}

// Names come in readdir's own order, unsorted.
std::vector<std::string> ListingOrder(const std::string& folder) {
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
        ADD_FAILURE() << "cannot list " << folder;
        return names;
    }
    while (const dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") != 0 && std::strcmp(d->d_name, "..") != 0) {
            names.emplace_back(d->d_name);
        }
    }
    closedir(dir);
    return names;
}

}  // namespace twinfold::test
