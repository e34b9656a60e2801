#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace twinfold::test {

// The guard every synchronisation test ends with: the content of every file below some
// folders before a run must still be the content of some file below them afterwards, under
// its own name, another or in a "__Save__". Links are never followed; a folder that does
// not exist yet (a data folder) is simply empty.
class NothingLost {
  public:
    explicit NothingLost(std::vector<std::string> folders) : m_folders(std::move(folders)) {
        for (const auto& [path, content] : Files()) m_before.emplace(content, path);
    }

    // The paths (as they were before) whose content is found in no file now.
    [[nodiscard]] std::vector<std::string> Lost() const {
        std::set<std::string> now;
        for (auto& [path, content] : Files()) now.insert(std::move(content));
        std::vector<std::string> lost;
        for (const auto& [content, path] : m_before) {
            if (now.count(content) == 0) lost.push_back(path);
        }
        return lost;
    }

    // Every file below the folders, by path, with its content.
    [[nodiscard]] std::map<std::string, std::string> Files() const {
        namespace fs = std::filesystem;
        std::map<std::string, std::string> files;
        for (const std::string& folder : m_folders) {
            std::error_code error;
            if (!fs::is_directory(fs::symlink_status(folder, error))) continue;
            for (auto it = fs::recursive_directory_iterator(folder, error);
                 !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
                if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
                std::ifstream in(it->path(), std::ios::binary);
                std::ostringstream content;
                content << in.rdbuf();
                files.emplace(it->path().string(), content.str());
            }
        }
        return files;
    }

  private:
    std::vector<std::string> m_folders;
    std::multimap<std::string, std::string> m_before;  // content, then where it was
};

}  // namespace twinfold::test
