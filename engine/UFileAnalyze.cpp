/*
 * Finds how a job's two folders differ and returns a result tree with counts of the files due to
 * change on each side. RunAnalysis leads the work: it tests that both folders can be reached,
 * scans the sides, and has FolderComparer walk the two scanned trees together, each subfolder's
 * totals being added to its parent's. A comparison marks the right nodes it pairs, so scanned
 * trees serve for one comparison only. TFileAnalyze moves the same work to a thread.
 * CheckFolderPair stands apart: RunAnalysis does not call it, so a caller who wants the pair
 * validated does that first.
 */
#include "engine/UFileAnalyze.h"

#include <sys/stat.h>

#include <string_view>
#include <unordered_map>

#include "engine/EngineSink.h"
#include "engine/FileSystemFor.h"
#include "engine/UFileOper.h"
#include "engine/UFileStructure.h"
#include "engine/UWinFile.h"
#include "jobs/UTSyncTask.h"
#include "network/UNetFile.h"
#include "platform/TextTrim.h"

namespace twinfold {

namespace {

// The path up to and including the last separator that stands before its final character.
std::string_view ParentOf(std::string_view path) {
    if (path.size() < 2) {
        return {};
    }
    // The search starts one before the final character so that a trailing separator is passed
    // over: with '/' as the separator, both "/a/b/" and "/a/b" give "/a/". A path without an
    // earlier separator gives an empty parent.
    const char separator = FileSystemFor(path).Separator();
    const size_t last = path.find_last_of(separator, path.size() - 2);
    return last == std::string_view::npos ? std::string_view{} : path.substr(0, last + 1);
}

bool IsExistingLocalFolder(std::string_view path) {
    const std::string trimmed(TrimBlanksAndControls(path));
    // stat follows symbolic links, so a link to a folder counts as a folder.
    struct stat st {};
    return !trimmed.empty() && stat(trimmed.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Tests a local folder on the disk and, where networkAllowed is set, a network folder through the
// probe. Any other case counts as reachable without a test.
bool IsReachable(const TFolderSource& side, const NetworkProbe& probe, bool networkAllowed) {
    if (side.DeviceType == TFolderSource::kLocal) {
        return IsExistingLocalFolder(side.FolerAllName);
    }
    if (networkAllowed && side.DeviceType == TFolderSource::kNetwork) {
        return probe(side) == 0;
    }
    return true;
}

// Copies one side's scanned entry into a result node.
void FillLeft(TFileAttri& node, const TFileAttri& entry) {
    node.LeftTime = entry.FileTime;
    node.LeftSize = entry.FileSize;
    node.LeftAttr = entry.Attributes;
    node.LeftPath = entry.FullPath;
}

// Sets the right fields only. A node that gets just one of the two fills keeps -1 as the time and
// attributes of the other side, which marks that side as absent.
void FillRight(TFileAttri& node, const TFileAttri& entry) {
    node.RightTime = entry.FileTime;
    node.RightSize = entry.FileSize;
    node.RightAttr = entry.Attributes;
    node.RightPath = entry.FullPath;
}

std::unique_ptr<TFileAttri> NodeFor(const TFileAttri& entry, int32_t state) {
    auto node = std::make_unique<TFileAttri>();
    node->ItemIsFolder = entry.IsFolder;
    node->State = state;
    node->Name = entry.FileName;
    return node;
}

// Adds a subfolder's totals to its parent's. It must run after the subfolder has been compared,
// because CompareFolders starts by setting the node's counts to zero.
void AddCounts(TFileAttri& out, const TFileAttri& node) {
    out.LeftChanges += node.LeftChanges;
    out.RightChanges += node.RightChanges;
    out.FileCount += node.FileCount;
}

// The right folder's children by trimmed name; each name's entries in listing order, with
// a cursor to the first one not yet paired. Gives exactly the pairs of a linear search for
// the first unpaired entry of that name.
class RightIndex {
  public:
    // The map keys are views and the entries plain pointers, so the right children must stay alive
    // and keep their names while the index is in use.
    explicit RightIndex(const TChildFileAttrilist& children) {
        m_buckets.reserve(children.size());
        for (const auto& child : children) {
            m_buckets[TrimBlanksAndControls(child->FileName)].entries.push_back(child.get());
        }
    }

    TFileAttri* TakeFirstUnmatched(std::string_view name) {
        const auto found = m_buckets.find(TrimBlanksAndControls(name));
        if (found == m_buckets.end()) {
            return nullptr;
        }
        Bucket& bucket = found->second;
        // The cursor moves past each entry it looks at and does not go back, so all lookups of a
        // name together pass its list once. With two right entries "a", the first two left "a"
        // take them in order and a third gets null.
        while (bucket.next < bucket.entries.size()) {
            TFileAttri* candidate = bucket.entries[bucket.next++];
            if (!candidate->Matched) {
                return candidate;
            }
        }
        return nullptr;
    }

  private:
    struct Bucket {
        std::vector<TFileAttri*> entries;
        size_t next = 0;
    };
    std::unordered_map<std::string_view, Bucket> m_buckets;
};

}  // namespace

// Judges the two paths by their text alone, without a look at the disk. Blank paths are sorted out
// first, then equal ones, then nested ones.
int CheckFolderPair(const TSyncTask& job) {
    const std::string_view left = job.LFolder.FolerAllName;
    const std::string_view right = job.RFolder.FolerAllName;
    if (TrimBlanksAndControls(left).empty() || TrimBlanksAndControls(right).empty()) {
        return kPairFolderMissing;
    }
    if (left == right) {
        return kPairSameFolder;
    }
    // Containment of the text is not enough to call folders nested: "/data/pic" occurs in
    // "/data/pictures", yet both have the parent "/data/" and pass as siblings. "/data" and
    // "/data/pic" have different parents and are reported as nested.
    const bool oneInOther =
        left.find(right) != std::string_view::npos || right.find(left) != std::string_view::npos;
    if (ParentOf(left) != ParentOf(right) && oneInOther) {
        return kPairNested;
    }
    return kPairValid;
}

// The failure code of the share listing is handed on unchanged; the folder itself is looked at
// only after the server has answered.
int ProbeNetworkFolder(const TFolderSource& source) {
    if (const int code = EnumServerShares(source).code; code != 0) {
        return code;
    }
    // A server that answers is not enough: a share the user may not open, or a folder that
    // is gone, would scan as empty and show every left file as new.
    FileSystem& fileSystem = FileSystemFor(source.FolerAllName);
    const std::string folder(TrimBlanksAndControls(source.FolerAllName));
    return fileSystem.FolderExists(folder) ? 0 : kErrorPathNotFound;
}

// Both sides are tested before either is judged. When both fail, the answer names the right one
// only.
int CheckFoldersReachable(const TSyncTask& job, const NetworkProbe& probe) {
    const bool leftReachable = IsReachable(job.LFolder, probe, /*networkAllowed=*/false);
    const bool rightReachable = IsReachable(job.RFolder, probe, /*networkAllowed=*/true);
    if (!rightReachable) {
        return kRightUnreachable;
    }
    return leftReachable ? 0 : kLeftUnreachable;
}

// Relaxed order is enough because the flag hands over no other data; seeing it late only means
// that a little more is compared.
bool FolderComparer::Stopped() const { return m_job.StopRequested.load(std::memory_order_relaxed); }

void FolderComparer::CompareFolders(TFileAttri& left, TFileAttri& right, TFileAttri& out) {
    out.LeftChanges = 0;
    out.RightChanges = 0;
    out.FileCount = 0;
    // With one side empty there is nothing to pair and no index is built. AddOneSided relies on
    // this when it passes an empty node for the missing side.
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
        if (TFileAttri* b = index.TakeFirstUnmatched(a->FileName)) {
            // The index has already moved past this entry; the mark is for the second loop below,
            // which would otherwise list the right entry again as right only.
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

void FolderComparer::AddPair(TFileAttri& a, TFileAttri& b, TFileAttri& out) {
    const int32_t state = a.FileTime > b.FileTime   ? stLeftNewer
                          : a.FileTime < b.FileTime ? stRightNewer
                                                    : stSame;
    auto node = NodeFor(a, state);
    FillLeft(*node, a);
    FillRight(*node, b);
    if (a.IsFolder == 1) {
        CompareFolders(a, b, *node);
        AddCounts(out, *node);
    } else {
        // The older side is the one that changes: a file newer on the right counts as a change on
        // the left, and the other way round. Equal times add to FileCount alone.
        if (state == stRightNewer) ++out.LeftChanges;
        if (state == stLeftNewer) ++out.RightChanges;
        ++out.FileCount;
        ++m_compared;
    }
    out.AddChild(std::move(node));
}

void FolderComparer::AddOneSided(TFileAttri& entry, TFileAttri& out, bool leftSide) {
    auto node = NodeFor(entry, leftSide ? stLeftOnly : stRightOnly);
    leftSide ? FillLeft(*node, entry) : FillRight(*node, entry);
    if (entry.IsFolder == 1) {
        // Everything below a one-sided folder is one-sided too.
        TFileAttri nothing;
        // The recursion works out the counts: a left-only folder with three files at any depth
        // yields FileCount 3 and RightChanges 3, and the folders themselves are not counted.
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

// Runs the steps in order and ends early, with a null tree, when a side cannot be reached. A
// cancelled analysis still returns the tree built so far, so callers must look at the cancelled
// field before they take it as complete.
AnalysisResult RunAnalysis(const TSyncTask& job, EngineSink& sink, const NetworkProbe& probe) {
    AnalysisResult result;
    result.noConnect = CheckFoldersReachable(job, probe);
    if (result.noConnect != 0) {
        sink.EngineNoConnect(result.noConnect);
        return result;
    }

    auto leftRoot = std::make_unique<TFileAttri>();
    auto rightRoot = std::make_unique<TFileAttri>();
    {
        const TBeenTortured filter(job);
        // The sides are independent: the left one is scanned beside the right one.
        std::thread leftScan;
        if (job.LFolder.DeviceType == TFolderSource::kLocal) {
            leftScan = std::thread([&] { ScanFolderSource(job.LFolder, *leftRoot, &filter); });
        }
        if (job.RFolder.DeviceType == TFolderSource::kLocal ||
            job.RFolder.DeviceType == TFolderSource::kNetwork) {
            ScanFolderSource(job.RFolder, *rightRoot, &filter);
        }
        // The scan thread uses the filter and leftRoot by reference, so it must be joined before
        // this block ends, and before the comparison reads the left tree.
        if (leftScan.joinable()) {
            leftScan.join();
        }
    }

    // One count is widened before the addition, as the sum of two 32-bit counts may not fit in 32
    // bits.
    sink.EngineProgress(static_cast<int64_t>(leftRoot->FileCount) + rightRoot->FileCount, 0);
    result.tree = std::make_unique<TFileAttri>();
    FolderComparer comparer(job, &sink);
    comparer.CompareFolders(*leftRoot, *rightRoot, *result.tree);
    result.comparedFiles = comparer.ComparedFiles();
    result.cancelled = job.StopRequested.load();
    return result;  // the scanned trees go with this scope; only the result tree lives on
}

// The thread starts in the initialiser and keeps references to the job and the sink, so both must
// outlive it; the handler and the probe are moved into it.
TFileAnalyze::TFileAnalyze(const TSyncTask& job, EngineSink& sink, EndHandler onEnd,
                           NetworkProbe probe)
    : m_thread([&job, &sink, onEnd = std::move(onEnd), probe = std::move(probe)] {
          AnalysisResult result = RunAnalysis(job, sink, probe);
          if (onEnd) {
              onEnd(std::move(result));
          }
      }) {}

// Sets no stop flag: unless the job's StopRequested is set beforehand, destruction lasts as long
// as the rest of the analysis.
TFileAnalyze::~TFileAnalyze() { Wait(); }

void TFileAnalyze::Wait() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

}  // namespace twinfold
