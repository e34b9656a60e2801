#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace twinfold {

class EngineSink;
class TFileAttri;
struct TFolderSource;
struct TSyncTask;

// Outcomes of CheckFolderPair.
enum FolderPairCheck : int {
    kPairValid = 0,
    kPairSameFolder = 1,
    kPairNested = 2,
    kPairFolderMissing = 3,
};

// Validates a job's folder pair before an analysis: both given, not the same, not nested.
[[nodiscard]] int CheckFolderPair(const TSyncTask& job);

// Whether a network folder can be reached: 0 when its server lists its shares and the
// folder itself can be opened, else the code of the failure.
using NetworkProbe = std::function<int(const TFolderSource&)>;
[[nodiscard]] int ProbeNetworkFolder(const TFolderSource& source);

// 0 when both folders can be reached, else the side that cannot (the right one first).
[[nodiscard]] int CheckFoldersReachable(const TSyncTask& job,
                                        const NetworkProbe& probe = ProbeNetworkFolder);

// Compares two scanned folders into a result node. Pairs children by trimmed name (exact
// case), each right child at most once; the result lists the left children in their order,
// then the unpaired right children in theirs. Counts go to FileCount, LeftChanges (files
// that will change in the left folder: right only, right newer) and RightChanges (left
// only, left newer). Stops before the next item once the job's StopRequested is set.
class FolderComparer {
  public:
    FolderComparer(const TSyncTask& job, EngineSink* sink) : m_job(job), m_sink(sink) {}

    void CompareFolders(TFileAttri& left, TFileAttri& right, TFileAttri& out);
    [[nodiscard]] int64_t ComparedFiles() const { return m_compared; }

  private:
    [[nodiscard]] bool Stopped() const;
    void AddOneSided(TFileAttri& entry, TFileAttri& out, bool leftSide);
    void AddPair(TFileAttri& left, TFileAttri& right, TFileAttri& out);

    const TSyncTask& m_job;
    EngineSink* m_sink;
    int64_t m_compared = 0;
};

// What an analysis leaves behind.
struct AnalysisResult {
    int noConnect = 0;                 // 0, or the unreachable side
    std::unique_ptr<TFileAttri> tree;  // null when a folder was unreachable
    int64_t comparedFiles = 0;
    bool cancelled = false;
};

// The whole analysis of a job on the calling thread: reachability, the scans of both sides
// (at the same time, on two threads), the comparison. Reports through the sink.
[[nodiscard]] AnalysisResult RunAnalysis(const TSyncTask& job, EngineSink& sink,
                                         const NetworkProbe& probe = ProbeNetworkFolder);

// The analysis on a thread of its own, started by the constructor. The end handler runs on
// the worker thread after its last report and receives the result; nothing is reported
// after it. The handler must not destroy the worker; the owner does that afterwards (the
// destructor waits for the thread).
class TFileAnalyze {
  public:
    using EndHandler = std::function<void(AnalysisResult)>;

    TFileAnalyze(const TSyncTask& job, EngineSink& sink, EndHandler onEnd,
                 NetworkProbe probe = ProbeNetworkFolder);
    ~TFileAnalyze();
    TFileAnalyze(const TFileAnalyze&) = delete;
    TFileAnalyze& operator=(const TFileAnalyze&) = delete;

    // Waits until the worker has ended and its end handler has returned.
    void Wait();

  private:
    std::thread m_thread;
};

}  // namespace twinfold
