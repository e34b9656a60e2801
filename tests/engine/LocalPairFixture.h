#pragma once

#include <ctime>
#include <string>

#include <gtest/gtest.h>

#include "engine/EngineSink.h"
#include "jobs/Job.h"
#include "tests/support/TempDir.h"

namespace twinfold::test {

// Times of files a test makes: one older, one newer.
inline constexpr time_t kOldTime = 1600000000;
inline constexpr time_t kNewTime = 1700000000;

// A sink for work whose reports the test does not look at.
class QuietSink : public EngineSink {
  public:
    void EngineProgress(int64_t, int64_t) override {}
    void EngineNoConnect(int, ErrorCode) override {}
    void EngineStatus(const FileReport&) override {}
    void EngineWriteError(const FileReport&) override {}
};

// A job over two fresh local folders, L and R, in a temporary folder.
class LocalPairFixture : public ::testing::Test {
  protected:
    LocalPairFixture() {
        MakeDirs(left());
        MakeDirs(right());
        job.SyncName = "job";
        job.LFolder.DeviceType = FolderSource::kLocal;
        job.LFolder.FolerAllName = left();
        job.RFolder.DeviceType = FolderSource::kLocal;
        job.RFolder.FolerAllName = right();
    }

    std::string left() const { return dir / "L"; }
    std::string right() const { return dir / "R"; }
    std::string L(const std::string& rel) const { return dir / ("L/" + rel); }
    std::string R(const std::string& rel) const { return dir / ("R/" + rel); }

    // A file with its content and last-write time.
    static void Put(const std::string& path, const std::string& content, time_t time) {
        WriteFile(path, content);
        SetMTime(path, time);
    }

    TempDir dir;
    Job job;
};

}  // namespace twinfold::test
