#pragma once

#include <functional>

#include "engine/QueuedReports.h"

namespace twinfold {

// A report channel for an owner without an event loop (the command line, the tests): the
// workers append to a queue, and the owner's thread hands what is pending to the handler when
// it asks (HandlePending), or waits for reports and handles them until its run is over
// (HandleUntil).
class ReportInbox final : public QueuedReports {
  public:
    explicit ReportInbox(EngineReportHandler& handler) : m_handler(handler) {}

    // Hands every pending report to the handler, up to and including the end of a run;
    // false when nothing was pending.
    bool HandlePending();
    // Waits for reports and hands them on until `done` holds (checked after each batch and
    // before the first wait).
    void HandleUntil(const std::function<bool()>& done);

  private:
    // The owner waits in HandleUntil or asks by itself.
    void Arrived() override {}

    EngineReportHandler& m_handler;
};

}  // namespace twinfold
