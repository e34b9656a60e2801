#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ErrorCode.h"

namespace twinfold {

// Message numbers of the worker reports, kept from the window messages they stand for.
enum EngineMessage : uint32_t {
    WM_ENGINE_PROGRESS = 0x400 + 12,
    WM_ENGINE_NOCONNECT = 0x400 + 13,
    WM_ENGINE_STATUS = 0x400 + 14,
    WM_ENGINE_WRITEERROR = 0x400 + 15,
};

// Sides named by WM_ENGINE_NOCONNECT.
enum NoConnectSide : int { kLeftUnreachable = 1, kRightUnreachable = 2 };

// Kinds of WM_ENGINE_STATUS (its wParam), and of the report WM_ENGINE_WRITEERROR carries.
enum SyncStatusKind : int {
    kStatusReadError = 0,       // text: the source path
    kStatusTransferFailed = 1,  // text: the network target path
    kStatusReading = 2,         // text: the row's name
    kStatusWriting = 3,         // text: the row's name
    kStatusCopied = 4,          // text: the row's name; lParam: the row's direction
    kStatusWaiting = 5,         // text: the folder another run is writing into (holder*)
    kStatusWriteError = 15,     // WM_ENGINE_WRITEERROR; text: the local target path
};

// Everything one report of a synchronisation run says, so that a receiver on another thread
// needs nothing from the run.
struct FileReport {
    static constexpr size_t kNoItem = static_cast<size_t>(-1);

    int kind = kStatusReading;  // SyncStatusKind
    std::string text;           // what the kind says the text is
    size_t item = kNoItem;      // the file's index in the run's items (SyncItem::Index)
    int direction = 0;          // the file's direction
    std::string leftPath;       // copied: the left and right paths after the copy
    std::string rightPath;
    ErrorCode error;      // a failure: the code of its reason (FailureReason)
    int64_t handled = 0;  // files handled (copied or failed) so far, this one included
    // Waiting: the job and process id of the run that writes into the tree, when known.
    std::string holderJob;
    int64_t holderProcess = 0;
};

// How a worker reports to the view that started it. Every call is made on the worker's own
// thread and carries its whole payload; a receiver may queue it and handle it later on
// another thread, and must never make the worker wait for that thread. The GUI queues the
// reports and drains them on its thread; the CLI and the tests handle them directly.
class EngineSink {
  public:
    virtual ~EngineSink() = default;

    // WM_ENGINE_PROGRESS: a nonzero total starts the work with the range 0..total; a zero
    // total sets the position.
    virtual void EngineProgress(int64_t total, int64_t position) = 0;
    // WM_ENGINE_NOCONNECT: a folder of the job cannot be reached (NoConnectSide), and why.
    virtual void EngineNoConnect(int side, ErrorCode code) = 0;
    // WM_ENGINE_STATUS: a step of one file, its copy or its failure. The copied and failed
    // reports also stand for the run's progress (their `handled`).
    virtual void EngineStatus(const FileReport& report) = 0;
    // WM_ENGINE_WRITEERROR: a local target (or a share that answered) could not be written.
    virtual void EngineWriteError(const FileReport& report) = 0;
    // An analysis met a folder below a root that cannot be listed (the code says why); the
    // comparison leaves it alone.
    virtual void EngineFolderNotListed(const std::string& /*path*/, ErrorCode /*code*/) {}
    // A synchronisation has written the first `bytes` bytes of a file (its index in the run's
    // items) that is still being copied; only the latest of these matters.
    virtual void EngineFileBytes(size_t /*item*/, int64_t /*bytes*/) {}
};

}  // namespace twinfold
