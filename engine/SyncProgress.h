#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// How far a synchronisation is: files and bytes done of the total, the file being copied, the
// transfer rate and the time left. The run's reports feed it; the window and the command line
// read the same figures and the same words.

namespace twinfold {

struct SyncProgressFigures {
    int64_t filesDone = 0;
    int64_t filesTotal = 0;
    int64_t bytesDone = 0;
    int64_t bytesTotal = 0;
    std::string currentFile;    // empty between files
    double bytesPerSecond = 0;  // 0 until it can be told
    int64_t secondsLeft = -1;   // -1 until it can be told
};

class SyncProgress {
  public:
    // A run of `files` files and `bytes` bytes starts at `now` (seconds on a steady clock).
    void Start(size_t files, int64_t bytes, double now);
    // The run took up a file (its index in the run's items).
    void FileStarted(size_t item, std::string name);
    // The run has written the first `bytes` bytes of a file it has not handled yet: they
    // count as done until the file is handled, so the bar moves inside a large file.
    void FileBytes(size_t item, int64_t bytes, double now);
    // The run is done with a file of `bytes` bytes, copied or failed: its bytes count as done
    // either way, so the bar reaches its end with the run. A file counts once.
    void FileHandled(size_t item, int64_t bytes, double now);

    [[nodiscard]] SyncProgressFigures Figures(double now) const;
    // The bar's position, 0 to `scale`, by bytes (by files when the run has no bytes).
    [[nodiscard]] int64_t Position(int64_t scale) const;

  private:
    std::vector<bool> m_handled;
    int64_t m_filesDone = 0;
    int64_t m_bytesDone = 0;
    int64_t m_bytesTotal = 0;
    // The bytes written so far of files not handled yet (a group of files is written before
    // any is handled), and their sum.
    std::unordered_map<size_t, int64_t> m_partial;
    int64_t m_partialBytes = 0;
    std::string m_current;
    double m_start = 0;
    double m_lastHandled = 0;  // when the bytes done last moved

    [[nodiscard]] int64_t BytesDone() const;
};

// "3 of 12 files, 1.5 MB of 40 MB, 2.1 MB/s, about 18 s left".
[[nodiscard]] std::string SyncProgressText(const SyncProgressFigures& figures);

// A byte count as people read it: "512 bytes", "1.5 KB", "40 MB", "2.25 GB" (1 KB = 1024).
[[nodiscard]] std::string ByteCountText(int64_t bytes);

// A duration as people read it: "18 s", "4 min 5 s", "2 h 10 min".
[[nodiscard]] std::string DurationText(int64_t seconds);

}  // namespace twinfold
