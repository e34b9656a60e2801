#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/MemoryMarks.h"
#include "engine/RunMemory.h"
#include "engine/Scanner.h"
#include "jobs/Job.h"
#include "platform/ErrorCode.h"

namespace twinfold {

class EngineSink;
class FileNode;
struct FolderSource;

// Outcomes of CheckFolderPair.
enum FolderPairCheck : int {
    kPairValid = 0,
    kPairSameFolder = 1,
    kPairNested = 2,
    kPairFolderMissing = 3,
};

// A side whose DeviceType is neither local (1) nor network (2): such a job is refused.
inline constexpr ErrorCode kErrorUnknownDeviceType = ErrorCode::FromNumber(0x20000100);

// Why a folder cannot be reached or listed, in a few words (FailureReason, and the text for
// a side of unknown kind).
[[nodiscard]] std::string UnreachableReason(ErrorCode code);

// Validates a job's folder pair before an analysis: both given, not the same, not nested.
// Local folders are judged as the folders they are (relative paths from the current folder,
// links and bind mounts resolved, one inside the other by device and inode of each of its
// ancestors); a folder that does not exist yet by name below its nearest existing ancestor.
// Network folders are judged by name, in any letter case.
[[nodiscard]] int CheckFolderPair(const Job& job);

// Whether a network folder can be reached: 0 when its server lists its shares and the
// folder itself can be listed, else the code of the failure.
using NetworkProbe = std::function<ErrorCode(const FolderSource&)>;
[[nodiscard]] ErrorCode ProbeNetworkFolder(const FolderSource& source);

// 0 when both folders can be reached and listed, else the side that cannot (the right one
// first). A side whose DeviceType is unknown cannot. `code`, when given, receives why.
[[nodiscard]] int CheckFoldersReachable(const Job& job,
                                        const NetworkProbe& probe = ProbeNetworkFolder);
[[nodiscard]] int CheckFoldersReachable(const Job& job, const NetworkProbe& probe, ErrorCode* code);

// Compares two scanned folders into a result node. Pairs children by their exact names,
// byte for byte, each right child at most once; the result lists the left children in their order,
// then the unpaired right children in theirs. Counts go to FileCount, LeftChanges (files
// that will change in the left folder: right only, right newer) and RightChanges (left
// only, left newer). A file paired with a folder of the same name is a clash (stKindClash,
// counted in Clashes and FileCount): a leaf with both sides' entries and nothing compared
// below it. Times order as unsigned DOS date-times. A folder pair where either side
// could not be listed gets no children. Stops before the next item once `stop` (when given)
// is set.
class FolderComparer {
  public:
    FolderComparer(const Job& job, EngineSink* sink, const std::atomic<bool>* stop = nullptr)
        : m_job(job), m_sink(sink), m_stop(stop) {}

    void CompareFolders(FileNode& left, FileNode& right, FileNode& out);
    [[nodiscard]] int64_t ComparedFiles() const { return m_compared; }

    // From now on each compared pair of scanned folders loses its children once the result
    // nodes for them are made, so the scanned trees shrink while the result tree grows and
    // an analysis never holds the three trees whole.
    void ReleaseComparedFolders() { m_releaseCompared = true; }

  private:
    void CompareChildren(FileNode& left, FileNode& right, FileNode& out);
    [[nodiscard]] bool Stopped() const;
    void AddOneSided(FileNode& entry, FileNode& out, bool leftSide);
    void AddPair(FileNode& left, FileNode& right, FileNode& out);
    void AddClash(FileNode& left, FileNode& right, FileNode& out);

    const Job& m_job;
    EngineSink* m_sink;
    const std::atomic<bool>* m_stop;
    int64_t m_compared = 0;
    bool m_releaseCompared = false;
};

// How an analysis uses the memory of the pair's last run.
struct MemoryUse {
    // The pair's memory file (RunMemoryPath); empty: no memory is read, and nothing but two
    // files of one time with different sizes is marked.
    std::string file;
    // Compares even when a side that held files at the last run is empty now (or on another
    // file system): the user said the side is as it should be.
    bool allowEmptySide = false;
};

// A folder below a root that could not be listed, and why.
struct NotListedFolder {
    std::string path;
    ErrorCode code;
};

// What an analysis leaves behind.
struct AnalysisResult {
    int noConnect = 0;               // 0, or the unreachable side
    ErrorCode noConnectCode;         // why that side is unreachable
    std::unique_ptr<FileNode> tree;  // null when a folder was unreachable
    int64_t comparedFiles = 0;
    bool cancelled = false;
    std::vector<NotListedFolder> notListed;  // left side first, each in tree order
    // The memory of the last run: whether one was read, and the log line when one could not
    // be used (empty for a first run).
    bool memoryLoaded = false;
    std::string memoryNote;
    MarkCounts marks;
    // What the memory said of the marked items, for the memory of this run (MemoryOfTree).
    RunMemory held;
    // A side that is gone as a whole; the tree is null then unless the use allowed it.
    VanishedSide vanished;
    // The devices the roots lie on (0 for a share), for the memory of this run.
    uint64_t leftDevice = 0;
    uint64_t rightDevice = 0;
};

// The whole analysis of a job on the calling thread: reachability, the scans of both sides
// (at the same time, on two threads), the comparison. Reports through the sink. A root that
// cannot be listed makes its side unreachable; each folder below a root that cannot be
// listed is reported (EngineFolderNotListed) and kept in `notListed`. Stops early once `stop`
// (when given: the job's StopRequested) is set. What each side's scan finds is counted in
// `scanned` as it goes, when given.
[[nodiscard]] AnalysisResult RunAnalysis(const Job& job, EngineSink& sink,
                                         const NetworkProbe& probe = ProbeNetworkFolder,
                                         const std::atomic<bool>* stop = nullptr,
                                         const MemoryUse& memory = {},
                                         SidesScanned* scanned = nullptr);

// The file of the memory of a job's pair of folders, in the data folder; the roots count as
// the job holds them, trimmed as an analysis trims them.
[[nodiscard]] std::string MemoryFileOf(const std::string& dataFolder, const Job& job);

// What both sides hold according to a finished analysis, as the memory of the pair keeps it.
[[nodiscard]] RunMemory MemoryOfAnalysis(const Job& job, const AnalysisResult& result);

// The analysis on a thread of its own, started by the constructor, on its own copy of the
// job. The end handler runs on the worker thread after its last report and receives the
// result; nothing is reported after it. The handler must not destroy the worker; the owner
// does that afterwards. Destroying the worker stops it (sets `stop`, the job's
// StopRequested, when given) and joins it; the sink must never wait for the owner's thread.
class Analyzer {
  public:
    using EndHandler = std::function<void(AnalysisResult)>;

    Analyzer(Job job, EngineSink& sink, EndHandler onEnd, NetworkProbe probe = ProbeNetworkFolder,
             std::atomic<bool>* stop = nullptr, MemoryUse memory = {},
             SidesScanned* scanned = nullptr);
    ~Analyzer();
    Analyzer(const Analyzer&) = delete;
    Analyzer& operator=(const Analyzer&) = delete;

    // Waits until the worker has ended and its end handler has returned.
    void Wait();

  private:
    const Job m_job;
    const MemoryUse m_memory;
    std::atomic<bool> m_ownStop{false};
    std::atomic<bool>* m_stop;
    SidesScanned* m_scanned;
    std::thread m_thread;
};

}  // namespace twinfold
