#pragma once

#include <cstdint>
#include <string>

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

// Kinds of WM_ENGINE_STATUS (its wParam).
enum SyncStatusKind : int {
    kStatusReadError = 0,       // text: the source path
    kStatusTransferFailed = 1,  // text: the network target path
    kStatusReading = 2,         // text: the row's name
    kStatusWriting = 3,         // text: the row's name
    kStatusCopied = 4,          // text: the row's name; lParam: the row's direction
    kStatusWaiting = 5,         // text: the folder another run is writing into
};

// How a worker reports to the view that started it. Every call is made on the worker's own
// thread and returns only when the view has handled it, so the view may read the worker's
// fields (current text, counts) during the call. The GUI implements it with a blocking
// queued call onto its thread; the CLI and the tests implement it directly.
class EngineSink {
  public:
    virtual ~EngineSink() = default;

    // WM_ENGINE_PROGRESS: a nonzero total starts the work with the range 0..total; a zero
    // total sets the position.
    virtual void EngineProgress(int64_t total, int64_t position) = 0;
    // WM_ENGINE_NOCONNECT: a folder of the job cannot be reached (NoConnectSide).
    virtual void EngineNoConnect(int side) = 0;
    // WM_ENGINE_STATUS (SyncStatusKind, with the row's direction for kStatusCopied).
    virtual void EngineStatus(int kind, int direction) = 0;
    // WM_ENGINE_WRITEERROR: a local target could not be written.
    virtual void EngineWriteError() = 0;
    // An analysis met a folder below a root that cannot be listed (the code says why); the
    // comparison leaves it alone.
    virtual void EngineFolderNotListed(const std::string& /*path*/, int /*code*/) {}
};

}  // namespace twinfold
