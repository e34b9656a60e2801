/*
 * Builds the paths under which a job keeps the previous version of a file it replaces. The left
 * and right entry points pick the folder's separator, normalise the root with SideRoot and splice
 * the save folder in between the root and the rest of the path. A network file on the right side
 * goes under the local data folder instead, with its path rebuilt part by part. The code only
 * composes strings; it creates no folder and moves no file.
 */
#include "engine/SaveLayout.h"

#include "engine/FileSystemFor.h"
#include "jobs/Job.h"
#include "network/SmbPath.h"
#include "platform/TextTrim.h"
#include "platform/WorkingNames.h"

namespace twinfold {

namespace {

// A name that cannot leave the folder it is put into.
std::string SafeComponent(std::string_view name) {
    std::string safe(name);
    for (char& c : safe) {
        if (c == '/' || c == '\\' || c == '\0') c = '_';
    }
    // An empty name, "." and ".." would not add a level of their own, so they become "_", "_." and
    // "_..".
    if (safe.empty() || safe == "." || safe == "..") {
        safe = "_" + safe;
    }
    return safe;
}

}  // namespace

std::string SideRoot(std::string_view folder, char separator) {
    std::string_view root = TrimBlanksAndControls(folder);
    while (root.size() > 1 && IsPathSeparator(root.back(), separator)) {
        root.remove_suffix(1);
    }
    return std::string(root);
}

std::string PreviousVersionBelowRoot(std::string_view path, std::string_view root, char separator) {
    const std::string rest = RelativeToRoot(path, root, separator);
    if (rest.empty()) {
        return {};
    }
    // A root that is just the separator is left out here: "/" would otherwise give "//__Save__".
    // The rest is appended as it is, so it has to bring its own leading separator.
    std::string result(root.size() == 1 && root.front() == separator ? std::string_view{} : root);
    result.push_back(separator);
    result.append(kSaveFolderName);
    result.append(rest);
    return result;
}

std::string PreviousVersionOfNetworkFile(std::string_view networkPath, std::string_view dataFolder,
                                         std::string_view jobName) {
    // "\\server\share\dir\a.txt" and "smb://server/share/dir/a.txt" both become
    // server/share/dir/a.txt; every part is kept inside the job's folder.
    const std::string_view rest = NetworkPathBody(networkPath);
    std::string result = SideRoot(dataFolder, '/');
    if (result != "/") result.push_back('/');
    result.append(kSaveFolderName).push_back('/');
    result.append(SafeComponent(TrimBlanksAndControls(jobName)));
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = rest.size();
        // Empty parts are skipped, so "server//share" and a trailing separator add no empty folder
        // level.
        if (end > start) {
            result.push_back('/');
            result.append(SafeComponent(rest.substr(start, end - start)));
        }
        start = end + 1;
    }
    return result;
}

std::string PreviousLeftPath(const Job& job, std::string_view leftPath) {
    const char separator = FileSystemFor(job.LFolder.FolerAllName).Separator();
    return PreviousVersionBelowRoot(leftPath, SideRoot(job.LFolder.FolerAllName, separator),
                                    separator);
}

std::string PreviousRightPath(const Job& job, std::string_view rightPath,
                              std::string_view dataFolder) {
    if (job.RFolder.DeviceType == FolderSource::kNetwork) {
        return PreviousVersionOfNetworkFile(rightPath, dataFolder, job.SyncName);
    }
    const char separator = FileSystemFor(job.RFolder.FolerAllName).Separator();
    return PreviousVersionBelowRoot(rightPath, SideRoot(job.RFolder.FolerAllName, separator),
                                    separator);
}

}  // namespace twinfold
