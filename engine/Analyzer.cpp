#include "engine/Analyzer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <string_view>
#include <unordered_map>

#include "engine/EngineSink.h"
#include "engine/FileFilter.h"
#include "engine/FileSystemFor.h"
#include "engine/ResultTree.h"
#include "engine/Scanner.h"
#include "jobs/Job.h"
#include "network/NetworkFolders.h"
#include "network/SmbPath.h"
#include "platform/DosDateTime.h"
#include "platform/FolderIdentity.h"
#include "platform/TextTrim.h"
#include "platform/UniqueFd.h"

namespace twinfold {

namespace {

// The code of why a local folder cannot be listed, or 0. Listing needs the folder opened
// for reading and searched; a folder without the search right would list names whose
// times and sizes cannot be read.
ErrorCode LocalFolderListError(std::string_view path) {
    const std::string trimmed(TrimBlanksAndControls(path));
    if (trimmed.empty()) {
        return kErrorPathNotFound;
    }
    const UniqueFd fd(open(trimmed.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) {
        // What is missing is a folder.
        return errno == ENOENT ? kErrorPathNotFound : Win32CodeFromErrno(errno);
    }
    return faccessat(fd.get(), ".", X_OK, AT_EACCESS) == 0 ? kErrorSuccess
                                                           : Win32CodeFromErrno(errno);
}

// 0 when the side's folder can be reached and listed, else the code of the failure.
ErrorCode ReachError(const FolderSource& side, const NetworkProbe& probe) {
    switch (side.DeviceType) {
        case FolderSource::kLocal:
            return LocalFolderListError(side.FolerAllName);
        case FolderSource::kNetwork:
            return probe(side);
        default:
            return kErrorUnknownDeviceType;
    }
}

// A network path as a list of names in small letters ("." gone, ".." taken by name), for
// the text test of network folder pairs: shares ignore letter case.
std::vector<std::string> NetworkFolderNames(std::string_view path) {
    std::vector<std::string> names;
    auto lower = [](std::string_view text) {
        std::string out(text);
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    names.push_back(lower(NetworkServerOf(path)));
    for (const std::string_view name : NetworkNamesOf(path)) {
        if (name == ".") continue;
        if (name == "..") {
            if (names.size() > 1) names.pop_back();
            continue;
        }
        names.push_back(lower(name));
    }
    return names;
}

bool IsPrefixOf(const std::vector<std::string>& outer, const std::vector<std::string>& inner) {
    return outer.size() <= inner.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

int CheckNetworkPair(std::string_view left, std::string_view right) {
    const std::vector<std::string> a = NetworkFolderNames(left);
    const std::vector<std::string> b = NetworkFolderNames(right);
    if (a == b) return kPairSameFolder;
    return IsPrefixOf(a, b) || IsPrefixOf(b, a) ? kPairNested : kPairValid;
}

int CheckLocalPair(std::string_view left, std::string_view right) {
    FolderIdentity a, b;
    if (IdentifyLocalFolder(left, a) != kErrorSuccess ||
        IdentifyLocalFolder(right, b) != kErrorSuccess) {
        // Without a current folder or a readable "/" nothing can be judged; such a pair is
        // refused rather than risked.
        return kPairNested;
    }
    if (IsSameFolder(a, b)) return kPairSameFolder;
    return FolderContains(a, b) || FolderContains(b, a) ? kPairNested : kPairValid;
}

// What a local side's root lies on; 0 for a share, whose device number says nothing about
// the disk behind it (an emptied share is caught by its emptiness instead). The mount's
// source and the root's place on it name the disk or export across reboots and remounts,
// where the device number of a network or memory file system changes; the device number
// stands in only when the mount table cannot be read.
uint64_t RootDevice(const FolderSource& side) {
    if (side.DeviceType != FolderSource::kLocal) return 0;
    FolderIdentity identity;
    if (IdentifyLocalFolder(TrimBlanksAndControls(side.FolerAllName), identity) != kErrorSuccess ||
        !identity.rest.empty()) {
        return 0;
    }
    if (identity.mountDevice.empty()) {
        return static_cast<uint64_t>(identity.device) & ~kMountSourceTag;
    }
    uint64_t hash = 14695981039346656037ULL;
    for (const std::string* part : {&identity.mountDevice, &identity.pathOnDevice}) {
        for (const char c : *part) {
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        }
        hash = (hash ^ 0xFF) * 1099511628211ULL;
    }
    return hash | kMountSourceTag;
}

// Every folder below a scanned root that could not be listed, in tree order.
void CollectNotListed(const FileNode& folder, std::vector<NotListedFolder>& out) {
    for (const auto& child : folder.Children) {
        if (child->IsFolder != 1) continue;
        if (child->ListError != kErrorSuccess) {
            out.push_back({child->FullPath(), child->ListError});
        } else {
            CollectNotListed(*child, out);
        }
    }
}

// Copies one side's scanned entry into a result node. The node's path on that side is the
// entry's: the same folder, and Name is the entry's name (pairs have the same name).
void FillLeft(FileNode& node, const FileNode& entry) {
    node.LeftTime = entry.FileTime;
    node.LeftSize = entry.FileSize;
    node.LeftAttr = entry.Attributes;
    node.LeftStamp = entry.OwnStamp();
    node.SetLeftFolder(entry.ListedIn());
}

void FillRight(FileNode& node, const FileNode& entry) {
    node.RightTime = entry.FileTime;
    node.RightSize = entry.FileSize;
    node.RightAttr = entry.Attributes;
    node.RightStamp = entry.OwnStamp();
    node.SetRightFolder(entry.ListedIn());
}

std::unique_ptr<FileNode> NodeFor(const FileNode& entry, int32_t state) {
    auto node = std::make_unique<FileNode>();
    node->ItemIsFolder = entry.IsFolder;
    node->State = state;
    node->Name = entry.FileName;
    return node;
}

void AddCounts(FileNode& out, const FileNode& node) {
    out.LeftChanges += node.LeftChanges;
    out.RightChanges += node.RightChanges;
    out.FileCount += node.FileCount;
    out.Clashes += node.Clashes;
}

// The right folder's children by exact name; each name's entries in listing order, with
// a cursor to the first one not yet paired. Gives exactly the pairs of a linear search for
// the first unpaired entry of that name.
class RightIndex {
  public:
    explicit RightIndex(const ChildNodes& children) {
        m_buckets.reserve(children.size());
        for (const auto& child : children) {
            m_buckets[child->FileName].entries.push_back(child.get());
        }
    }

    FileNode* TakeFirstUnmatched(std::string_view name) {
        const auto found = m_buckets.find(name);
        if (found == m_buckets.end()) {
            return nullptr;
        }
        Bucket& bucket = found->second;
        while (bucket.next < bucket.entries.size()) {
            FileNode* candidate = bucket.entries[bucket.next++];
            if (!candidate->Matched) {
                return candidate;
            }
        }
        return nullptr;
    }

  private:
    struct Bucket {
        std::vector<FileNode*> entries;
        size_t next = 0;
    };
    std::unordered_map<std::string_view, Bucket> m_buckets;
};

}  // namespace

std::string UnreachableReason(ErrorCode code) {
    if (code == kErrorUnknownDeviceType) {
        return "the kind of folder is unknown: its DeviceType is neither 1 (local) nor 2 "
               "(network)";
    }
    return FailureReason(code);
}

int CheckFolderPair(const Job& job) {
    const std::string_view left = TrimBlanksAndControls(job.LFolder.FolerAllName);
    const std::string_view right = TrimBlanksAndControls(job.RFolder.FolerAllName);
    if (left.empty() || right.empty()) {
        return kPairFolderMissing;
    }
    const bool leftNetwork = IsNetworkPath(left);
    const bool rightNetwork = IsNetworkPath(right);
    if (leftNetwork != rightNetwork) {
        return kPairValid;  // a share is never inside a local folder, nor one inside a share
    }
    return leftNetwork ? CheckNetworkPair(left, right) : CheckLocalPair(left, right);
}

ErrorCode ProbeNetworkFolder(const FolderSource& source) {
    if (const ErrorCode code = EnumServerShares(source.FolerAllName).code; code.Failed()) {
        return code;
    }
    // A server that answers is not enough: a share the user may not open, a folder that is
    // gone or one that cannot be listed would scan as empty and show every left file as new.
    // Only a folder that is not there is "not found"; a refused logon or share says so.
    FileSystem& fileSystem = FileSystemFor(source.FolerAllName);
    const std::string folder(TrimBlanksAndControls(source.FolerAllName));
    const PathStatus status = fileSystem.StatusOf(folder);
    if (status.error != kErrorSuccess) {
        return status.error;
    }
    if (status.kind != PathKind::kFolder) {
        return status.kind == PathKind::kMissing ? kErrorPathNotFound : kErrorDirectory;
    }
    struct IgnoreEntries final : FolderEntrySink {
        void OnEntry(const FolderEntry&) override {}
    } ignore;
    return fileSystem.ListFolder(folder, ignore);
}

int CheckFoldersReachable(const Job& job, const NetworkProbe& probe) {
    return CheckFoldersReachable(job, probe, nullptr);
}

int CheckFoldersReachable(const Job& job, const NetworkProbe& probe, ErrorCode* code) {
    // Both sides are tested as what they are; a side of no known kind is never reachable,
    // since scanning it as empty would copy older files over its newer ones.
    const ErrorCode rightError = ReachError(job.RFolder, probe);
    const ErrorCode leftError = rightError.Failed() ? ErrorCode() : ReachError(job.LFolder, probe);
    const int side = rightError != kErrorSuccess  ? kRightUnreachable
                     : leftError != kErrorSuccess ? kLeftUnreachable
                                                  : 0;
    if (code != nullptr) {
        *code = side == kRightUnreachable ? rightError : leftError;
    }
    return side;
}

bool FolderComparer::Stopped() const {
    return m_stop != nullptr && m_stop->load(std::memory_order_relaxed);
}

void FolderComparer::CompareFolders(FileNode& left, FileNode& right, FileNode& out) {
    CompareChildren(left, right, out);
    if (m_releaseCompared) {
        left.ReleaseChildren();
        right.ReleaseChildren();
    }
}

void FolderComparer::CompareChildren(FileNode& left, FileNode& right, FileNode& out) {
    out.LeftChanges = 0;
    out.RightChanges = 0;
    out.FileCount = 0;
    out.Clashes = 0;
    if (left.ListError != kErrorSuccess || right.ListError != kErrorSuccess) {
        // What one side holds is unknown: nothing may be copied into it or out of it.
        return;
    }
    if (left.Children.empty()) {
        for (const auto& b : right.Children) {
            if (Stopped()) return;
            AddOneSided(*b, out, /*leftSide=*/false);
        }
        return;
    }
    if (right.Children.empty()) {
        for (const auto& a : left.Children) {
            if (Stopped()) return;
            AddOneSided(*a, out, /*leftSide=*/true);
        }
        return;
    }
    RightIndex index(right.Children);
    for (const auto& a : left.Children) {
        if (Stopped()) return;
        if (FileNode* b = index.TakeFirstUnmatched(a->FileName)) {
            b->Matched = true;
            AddPair(*a, *b, out);
        } else {
            AddOneSided(*a, out, /*leftSide=*/true);
        }
    }
    for (const auto& b : right.Children) {
        if (b->Matched) continue;
        if (Stopped()) return;
        AddOneSided(*b, out, /*leftSide=*/false);
    }
    if (m_sink != nullptr) {
        m_sink->EngineProgress(0, m_compared);
    }
}

void FolderComparer::AddPair(FileNode& a, FileNode& b, FileNode& out) {
    if (a.IsFolder != b.IsFolder) {
        AddClash(a, b, out);
        return;
    }
    const int order =
        CompareFileTimes(a.FileTime, a.OwnStamp().timeNs, b.FileTime, b.OwnStamp().timeNs);
    const int32_t state = order > 0 ? stLeftNewer : order < 0 ? stRightNewer : stSame;
    auto node = NodeFor(a, state);
    FillLeft(*node, a);
    FillRight(*node, b);
    if (a.IsFolder == 1) {
        CompareFolders(a, b, *node);
        AddCounts(out, *node);
    } else {
        if (state == stRightNewer) ++out.LeftChanges;
        if (state == stLeftNewer) ++out.RightChanges;
        ++out.FileCount;
        ++m_compared;
    }
    out.AddChild(std::move(node));
}

void FolderComparer::AddClash(FileNode& a, FileNode& b, FileNode& out) {
    // Copying the file would have to replace a whole folder, and copying the folder's files
    // would have to go through a file: the item is shown, and nothing of it is ever copied.
    auto node = NodeFor(a, stKindClash);
    node->ItemIsFolder = 0;
    FillLeft(*node, a);
    FillRight(*node, b);
    ++out.Clashes;
    ++out.FileCount;
    ++m_compared;
    out.AddChild(std::move(node));
}

void FolderComparer::AddOneSided(FileNode& entry, FileNode& out, bool leftSide) {
    auto node = NodeFor(entry, leftSide ? stLeftOnly : stRightOnly);
    leftSide ? FillLeft(*node, entry) : FillRight(*node, entry);
    if (entry.IsFolder == 1) {
        // Everything below a one-sided folder is one-sided too.
        FileNode nothing;
        leftSide ? CompareFolders(entry, nothing, *node) : CompareFolders(nothing, entry, *node);
        AddCounts(out, *node);
    } else {
        // The file will be written into the other side's folder.
        ++(leftSide ? out.RightChanges : out.LeftChanges);
        ++out.FileCount;
        ++m_compared;
    }
    out.AddChild(std::move(node));
}

AnalysisResult RunAnalysis(const Job& job, EngineSink& sink, const NetworkProbe& probe,
                           const std::atomic<bool>* stop, const MemoryUse& memoryUse,
                           SidesScanned* scanned) {
    AnalysisResult result;
    result.noConnect = CheckFoldersReachable(job, probe, &result.noConnectCode);
    if (result.noConnect != 0) {
        sink.EngineNoConnect(result.noConnect, result.noConnectCode);
        return result;
    }

    auto leftRoot = std::make_unique<FileNode>();
    auto rightRoot = std::make_unique<FileNode>();
    LoadedMemory loaded;
    {
        const FileFilter filter(job);
        // The memory is read while the sides are scanned; a million entries take a while.
        std::thread memoryRead([&] {
            if (!memoryUse.file.empty()) {
                loaded =
                    LoadRunMemory(memoryUse.file, TrimBlanksAndControls(job.LFolder.FolerAllName),
                                  TrimBlanksAndControls(job.RFolder.FolerAllName));
            }
        });
        // The sides are independent: the left one is scanned beside the right one.
        std::thread leftScan([&] {
            ScanFolderSource(job.LFolder, *leftRoot, &filter,
                             scanned != nullptr ? &scanned->left : nullptr);
        });
        ScanFolderSource(job.RFolder, *rightRoot, &filter,
                         scanned != nullptr ? &scanned->right : nullptr);
        leftScan.join();
        memoryRead.join();
    }
    result.memoryLoaded = loaded.outcome == MemoryLoad::kLoaded;
    result.memoryNote = MemoryLoadNote(loaded);
    // A root that became unlistable since it was probed is as unreachable as a missing one.
    if (rightRoot->ListError != kErrorSuccess || leftRoot->ListError != kErrorSuccess) {
        const bool right = rightRoot->ListError != kErrorSuccess;
        result.noConnect = right ? kRightUnreachable : kLeftUnreachable;
        result.noConnectCode = right ? rightRoot->ListError : leftRoot->ListError;
        sink.EngineNoConnect(result.noConnect, result.noConnectCode);
        return result;
    }
    CollectNotListed(*leftRoot, result.notListed);
    CollectNotListed(*rightRoot, result.notListed);
    for (const NotListedFolder& folder : result.notListed) {
        sink.EngineFolderNotListed(folder.path, folder.code);
    }

    result.leftDevice = RootDevice(job.LFolder);
    result.rightDevice = RootDevice(job.RFolder);
    if (result.memoryLoaded) {
        result.vanished = FindVanishedSide(loaded.memory, leftRoot->FileCount, rightRoot->FileCount,
                                           result.leftDevice, result.rightDevice);
        if (result.vanished.side != 0 && !memoryUse.allowEmptySide) {
            // Nothing is offered: every file of the other side would look new or deleted.
            return result;
        }
    }

    sink.EngineProgress(static_cast<int64_t>(leftRoot->FileCount) + rightRoot->FileCount, 0);
    result.tree = std::make_unique<FileNode>();
    FolderComparer comparer(job, &sink, stop);
    comparer.ReleaseComparedFolders();
    comparer.CompareFolders(*leftRoot, *rightRoot, *result.tree);
    result.comparedFiles = comparer.ComparedFiles();
    result.cancelled = stop != nullptr && stop->load();
    if (!result.cancelled) {
        // A cancelled tree is partial: files missing from it are not deleted.
        result.marks = MarkFromMemory(*result.tree, result.memoryLoaded ? &loaded.memory : nullptr,
                                      &result.held);
    }
    return result;  // the scanned trees go with this scope; only the result tree lives on
}

std::string MemoryFileOf(const std::string& dataFolder, const Job& job) {
    return RunMemoryPath(dataFolder, TrimBlanksAndControls(job.LFolder.FolerAllName),
                         TrimBlanksAndControls(job.RFolder.FolerAllName));
}

RunMemory MemoryOfAnalysis(const Job& job, const AnalysisResult& result) {
    RunMemory memory =
        result.tree ? MemoryOfTree(*result.tree,
                                   std::string(TrimBlanksAndControls(job.LFolder.FolerAllName)),
                                   std::string(TrimBlanksAndControls(job.RFolder.FolerAllName)))
                    : RunMemory(std::string(TrimBlanksAndControls(job.LFolder.FolerAllName)),
                                std::string(TrimBlanksAndControls(job.RFolder.FolerAllName)));
    memory.leftDevice = result.leftDevice;
    memory.rightDevice = result.rightDevice;
    return memory;
}

Analyzer::Analyzer(Job job, EngineSink& sink, EndHandler onEnd, NetworkProbe probe,
                   std::atomic<bool>* stop, MemoryUse memory, SidesScanned* scanned)
    : m_job(std::move(job)),
      m_memory(std::move(memory)),
      m_stop(stop != nullptr ? stop : &m_ownStop),
      m_scanned(scanned) {
    m_thread = std::thread([this, &sink, onEnd = std::move(onEnd), probe = std::move(probe)] {
        AnalysisResult result = RunAnalysis(m_job, sink, probe, m_stop, m_memory, m_scanned);
        if (onEnd) {
            onEnd(std::move(result));
        }
    });
}

Analyzer::~Analyzer() {
    if (m_thread.joinable()) {
        m_stop->store(true);
    }
    Wait();
}

void Analyzer::Wait() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

}  // namespace twinfold
