// The report channel of an owner without an event loop: reports reach the owner's thread in
// the order the worker sent them, and the end of a run after its last report.

#include "engine/ReportInbox.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace twinfold {
namespace {

// Writes down every call with the thread it came on.
class RecordingHandler final : public EngineReportHandler {
  public:
    void BeginReports() override { calls.push_back("begin"); }
    void EndReports() override { calls.push_back("end"); }
    void OnProgress(int64_t total, int64_t position) override {
        Note("progress " + std::to_string(total) + " " + std::to_string(position));
    }
    void OnNoConnect(int side, ErrorCode) override { Note("noconnect " + std::to_string(side)); }
    void OnStatus(const FileReport& report) override { Note("status " + report.text); }
    void OnWriteError(const FileReport& report) override { Note("write " + report.text); }
    void OnFolderNotListed(const std::string& path, ErrorCode) override {
        Note("notlisted " + path);
    }
    void OnFileBytes(size_t item, int64_t bytes) override {
        Note("bytes " + std::to_string(item) + " " + std::to_string(bytes));
    }

    void Note(std::string call) {
        calls.push_back(std::move(call));
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
};

FileReport Report(std::string text, size_t item = FileReport::kNoItem) {
    FileReport report;
    report.text = std::move(text);
    report.item = item;
    return report;
}

TEST(ReportInbox, HandsReportsToTheOwnersThreadInOrderAndTheEndLast) {
    RecordingHandler handler;
    ReportInbox inbox(handler);
    bool ended = false;
    std::thread worker([&] {
        inbox.EngineProgress(3, 0);
        inbox.EngineStatus(Report("a", 0));
        inbox.EngineWriteError(Report("b", 1));
        inbox.EngineFolderNotListed("c", kErrorFileNotFound);
        inbox.PostEnd([&] {
            handler.calls.push_back("run ended");
            ended = true;
        });
        inbox.EngineNoConnect(1, kErrorSuccess);  // a report of the next run
    });
    inbox.HandleUntil([&] { return ended; });
    worker.join();
    EXPECT_EQ(handler.calls.back(), "run ended");
    std::vector<std::string> handled;
    for (const std::string& call : handler.calls)
        if (call != "begin" && call != "end") handled.push_back(call);
    EXPECT_EQ(handled, (std::vector<std::string>{"progress 3 0", "status a", "write b",
                                                 "notlisted c", "run ended"}));
    for (const std::thread::id thread : handler.threads)
        EXPECT_EQ(thread, std::this_thread::get_id());
    // What the next run reported waits for the next batch.
    handler.calls.clear();
    EXPECT_TRUE(inbox.HandlePending());
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"begin", "noconnect 1", "end"}));
    EXPECT_FALSE(inbox.HandlePending());
}

TEST(ReportInbox, OnlyTheLatestBytesOfAFileWaitAndOtherReportsKeepTheirPlace) {
    RecordingHandler handler;
    ReportInbox inbox(handler);
    // No owner drains while the worker reports: a large file's counts must not pile up.
    inbox.EngineFileBytes(0, 100);
    inbox.EngineFileBytes(0, 200);
    inbox.EngineFileBytes(0, 300);
    inbox.EngineStatus(Report("copied a", 0));
    inbox.EngineFileBytes(1, 10);
    inbox.EngineFileBytes(1, 20);
    EXPECT_TRUE(inbox.HandlePending());
    EXPECT_EQ(handler.calls, (std::vector<std::string>{"begin", "bytes 0 300", "status copied a",
                                                       "bytes 1 20", "end"}));
}

TEST(ReportInbox, DiscardDropsWhatWaitsAndTheLastFileIsKeptUntilForgotten) {
    RecordingHandler handler;
    ReportInbox inbox(handler);
    EXPECT_FALSE(inbox.LastFileReport());
    inbox.EngineStatus(Report("no item"));
    EXPECT_FALSE(inbox.LastFileReport());
    inbox.EngineStatus(Report("first", 0));
    inbox.EngineWriteError(Report("second", 1));
    ASSERT_TRUE(inbox.LastFileReport());
    EXPECT_EQ(inbox.LastFileReport()->text, "second");
    inbox.Discard();
    EXPECT_FALSE(inbox.HandlePending());
    EXPECT_TRUE(handler.calls.empty());
    // Where a stopped run had got to stays known after its reports were dropped.
    ASSERT_TRUE(inbox.LastFileReport());
    inbox.ForgetLastFile();
    EXPECT_FALSE(inbox.LastFileReport());
}

}  // namespace
}  // namespace twinfold
