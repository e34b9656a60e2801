#include "engine/UFileOper.h"

#include <cctype>
#include <functional>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "engine/UFileStructure.h"
#include "engine/UWinFile.h"
#include "jobs/UTSyncTask.h"
#include "platform/DosDateTime.h"
#include "platform/FileAttributes.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

using test::TempDir;

const int32_t kNoon = PackDosDateTime({2024, 6, 1, 12, 0, 0});
const int32_t kTwoSecondsLater = PackDosDateTime({2024, 6, 1, 12, 0, 2});
const int32_t kTwoSecondsEarlier = PackDosDateTime({2024, 6, 1, 11, 59, 58});
// From 2044 on a packed date-time has its top bit set.
const int32_t k2020 = PackDosDateTime({2020, 1, 1, 0, 0, 0});
const int32_t k2030 = PackDosDateTime({2030, 1, 1, 0, 0, 0});
const int32_t k2044 = PackDosDateTime({2044, 1, 1, 0, 0, 0});
const int32_t k2050 = PackDosDateTime({2050, 6, 1, 12, 0, 0});
const int32_t k2107 = PackDosDateTime({2107, 12, 31, 23, 59, 58});
constexpr int64_t k2GiB = int64_t{1} << 31;
constexpr int64_t k4GiB = int64_t{1} << 32;

struct FilterCase {
    const char* what;
    std::function<void(TSyncTask&)> configure;
    std::string name;
    int32_t time;
    int32_t attributes;
    int64_t size;
    bool included;
    bool excluded;
};

class FilterTable : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterTable, IncludesAndExcludes) {
    const FilterCase& c = GetParam();
    TSyncTask job;
    c.configure(job);
    const TBeenTortured filter(job);
    EXPECT_EQ(filter.IsIncluded(c.name, c.time, c.size), c.included) << c.what;
    EXPECT_EQ(filter.IsExcluded(c.name, c.time, c.attributes, c.size), c.excluded) << c.what;
}

const auto kNothing = [](TSyncTask&) {};

INSTANTIATE_TEST_SUITE_P(Filters, FilterTable,
                         ::
                             testing::Values(FilterCase{"defaults pass everything", kNothing,
                                                        "a.txt", kNoon,
                                                        kAttrArchive | kAttrHidden | kAttrSystem, 5,
                                                        true, false},
                                             // Names: plain substrings, exact case, list order
                                             // irrelevant to the outcome.
                                             FilterCase{
                                                 "include substring at end",
                                                 [](TSyncTask& j) { j.IncludeFilterr = {"doc"}; },
                                                 "Report.doc", kNoon, kAttrArchive, 1, true, false},
                                             FilterCase{
                                                 "include substring at start",
                                                 [](TSyncTask& j) { j.IncludeFilterr = {"doc"}; },
                                                 "document.txt", kNoon, kAttrArchive, 1, true,
                                                 false},
                                             FilterCase{
                                                 "include substring inside",
                                                 [](TSyncTask& j) { j.IncludeFilterr = {"doc"}; },
                                                 "mydocs.xls", kNoon, kAttrArchive, 1, true, false},
                                             FilterCase{
                                                 "include is case-sensitive",
                                                 [](TSyncTask& j) { j.IncludeFilterr = {"doc"}; },
                                                 "Report.DOC", kNoon, kAttrArchive, 1, false,
                                                 false},
                                             FilterCase{"second include entry hits",
                                                        [](TSyncTask& j) {
                                                            j.IncludeFilterr = {".jpg", ".png"};
                                                        },
                                                        "a.png", kNoon, kAttrArchive, 1, true,
                                                        false},
                                             FilterCase{
                                                 "wildcards are plain text",
                                                 [](TSyncTask& j) { j.IncludeFilterr = {"*.txt"}; },
                                                 "a.txt", kNoon, kAttrArchive, 1, false, false},
                                             FilterCase{"backslash entry never matches a bare name",
                                                        [](TSyncTask& j) {
                                                            j.ExcludeFilterr = {"dir\\a"};
                                                        },
                                                        "a", kNoon, kAttrArchive, 1, true, false},
                                             FilterCase{"exclude substring",
                                                        [](TSyncTask& j) {
                                                            j.ExcludeFilterr = {"~", ".tmp"};
                                                        },
                                                        "x.tmp.bak", kNoon, kAttrArchive, 1, true,
                                                        true},
                                             FilterCase{
                                                 "exclude is case-sensitive",
                                                 [](TSyncTask& j) { j.ExcludeFilterr = {".tmp"}; },
                                                 "X.TMP", kNoon, kAttrArchive, 1, true, false},
                                             // Time windows: a time equal to a limit passes, one
                                             // two-second step past it does not.
                                             FilterCase{
                                                 "include time at max",
                                                 [](TSyncTask& j) { j.IncludeFileTimeMax = kNoon; },
                                                 "a", kNoon, kAttrArchive, 1, true, false},
                                             FilterCase{
                                                 "include time past max",
                                                 [](TSyncTask& j) { j.IncludeFileTimeMax = kNoon; },
                                                 "a", kTwoSecondsLater, kAttrArchive, 1, false,
                                                 false},
                                             FilterCase{
                                                 "include time at min",
                                                 [](TSyncTask& j) { j.IncludeFileTimeMin = kNoon; },
                                                 "a", kNoon, kAttrArchive, 1, true, false},
                                             FilterCase{
                                                 "include time before min",
                                                 [](TSyncTask& j) { j.IncludeFileTimeMin = kNoon; },
                                                 "a", kTwoSecondsEarlier, kAttrArchive, 1, false,
                                                 false},
                                             FilterCase{
                                                 "exclude after X drops earlier files",
                                                 [](TSyncTask& j) { j.ExcludeFileTimeMin = kNoon; },
                                                 "a", kTwoSecondsEarlier, kAttrArchive, 1, true,
                                                 true},
                                             FilterCase{"exclude time at min keeps",
                                                        [](TSyncTask& j) {
                                                            j.ExcludeFileTimeMin = kNoon;
                                                        },
                                                        "a", kNoon, kAttrArchive, 1, true, false},
                                             FilterCase{
                                                 "exclude time past max",
                                                 [](TSyncTask& j) { j.ExcludeFileTimeMax = kNoon; },
                                                 "a",
                                                 kTwoSecondsLater, kAttrArchive, 1, true, true},
                                             // Sizes: 0 is a real limit, only -1 is unset; 64-bit
                                             // values compare in full.
                                             FilterCase{
                                                 "include max 0 admits empty files",
                                                 [](TSyncTask& j) { j.IncludeFileSizeMax = 0; },
                                                 "a",
                                                 kNoon, kAttrArchive, 0, true, false},
                                             FilterCase{
                                                 "include max 0 refuses one byte",
                                                 [](TSyncTask& j) { j.IncludeFileSizeMax = 0; },
                                                 "a", kNoon, kAttrArchive, 1, false, false},
                                             FilterCase{
                                                 "include min 0 admits all",
                                                 [](TSyncTask& j) { j.IncludeFileSizeMin = 0; },
                                                 "a", kNoon, kAttrArchive, 0, true, false},
                                             FilterCase{
                                                 "exclude min: smaller files dropped",
                                                 [](TSyncTask& j) { j.ExcludeFileSizeMin = 5120; },
                                                 "a", kNoon, kAttrArchive, 5119, true, true},
                                             FilterCase{
                                                 "exclude min: equal size kept",
                                                 [](TSyncTask& j) { j.ExcludeFileSizeMin = 5120; },
                                                 "a", kNoon, kAttrArchive, 5120, true, false},
                                             FilterCase{
                                                 "over 2 GiB against 2 GiB max",
                                                 [](TSyncTask& j) { j.IncludeFileSizeMax = k2GiB; },
                                                 "a", kNoon, kAttrArchive, k2GiB + 1, false, false},
                                             FilterCase{
                                                 "over 4 GiB does not wrap",
                                                 [](TSyncTask& j) { j.IncludeFileSizeMax = 100; },
                                                 "a", kNoon,
                                                 kAttrArchive, k4GiB + 50, false, false},
                                             FilterCase{
                                                 "4 GiB min on a 4 GiB+1 file",
                                                 [](TSyncTask& j) { j.ExcludeFileSizeMin = k4GiB; },
                                                 "a", kNoon, kAttrArchive, k4GiB + 1, true, false},
                                             FilterCase{
                                                 "size limit below 4 GiB excludes a larger file",
                                                 [](TSyncTask& j) {
                                                     j.ExcludeFileSizeMax = k4GiB - 1;
                                                 },
                                                 "a", kNoon, kAttrArchive, k4GiB, true, true},
                                             // Attributes: each option tests its own bit whatever
                                             // else is set.
                                             FilterCase{
                                                 "hidden alone",
                                                 [](TSyncTask& j) { j.ExcludeHiddenFile = 1; },
                                                 ".a", kNoon, kAttrHidden, 1, true, true},
                                             FilterCase{"hidden with archive and read-only",
                                                        [](TSyncTask&
                                                               j) { j.ExcludeHiddenFile = 1; },
                                                        ".a", kNoon,
                                                        kAttrHidden | kAttrArchive | kAttrReadOnly, 1,
                                                        true, true},
                                             FilterCase{
                                                 "hidden option ignores system files",
                                                 [](TSyncTask& j) { j.ExcludeHiddenFile = 1; }, "a",
                                                 kNoon, kAttrSystem | kAttrArchive, 1, true, false},
                                             FilterCase{"system with archive",
                                                        [](TSyncTask&
                                                               j) { j.ExcludeSystemFile = 1; },
                                                        "a", kNoon, kAttrSystem | kAttrArchive, 1,
                                                        true, true},
                                             FilterCase{
                                                 "system option ignores hidden files",
                                                 [](TSyncTask& j) { j.ExcludeSystemFile = 1; },
                                                 ".a", kNoon, kAttrHidden | kAttrArchive, 1,
                                                 true, false},
                                             // Times after 2043 order after every earlier time, as
                                             // limits and as file times.
                                             FilterCase{
                                                 "include after 2044 admits 2050",
                                                 [](TSyncTask& j) { j.IncludeFileTimeMin = k2044; },
                                                 "a", k2050, kAttrArchive, 1, true, false},
                                             FilterCase{
                                                 "include after 2044 leaves out 2020",
                                                 [](TSyncTask& j) { j.IncludeFileTimeMin = k2044; },
                                                 "a", k2020, kAttrArchive, 1, false, false},
                                             FilterCase{
                                                 "include before 2030 leaves out 2050",
                                                 [](TSyncTask& j) { j.IncludeFileTimeMax = k2030; },
                                                 "a", k2050, kAttrArchive, 1, false, false},
                                             FilterCase{"include up to 2107 admits 2050",
                                                        [](TSyncTask& j) {
                                                            j.IncludeFileTimeMin = k2020;
                                                            j.IncludeFileTimeMax = k2107;
                                                        },
                                                        "a", k2050, kAttrArchive, 1, true, false},
                                             FilterCase{
                                                 "exclude window ending 2044 excludes 2050",
                                                 [](TSyncTask& j) { j.ExcludeFileTimeMax = k2044; },
                                                 "a", k2050, kAttrArchive, 1, true, true},
                                             FilterCase{
                                                 "exclude window from 2044 keeps 2050",
                                                 [](TSyncTask& j) { j.ExcludeFileTimeMin = k2044; },
                                                 "a", k2050, kAttrArchive, 1, true, false},
                                             FilterCase{
                                                 "exclude window from 2044 excludes 2030",
                                                 [](TSyncTask& j) { j.ExcludeFileTimeMin = k2044; },
                                                 "a", k2030, kAttrArchive, 1, true, true},
                                             FilterCase{"hidden files kept without the option",
                                                        kNothing, ".a", kNoon,
                                                        kAttrHidden | kAttrArchive, 1, true, false},
                                             FilterCase{"flags other than 1 are off",
                                                        [](TSyncTask& j) {
                                                            j.ExcludeHiddenFile = 2;
                                                            j.ExcludeSystemFile = -1;
                                                        },
                                                        ".a", kNoon, kAttrHidden | kAttrSystem, 1,
                                                        true, false}),
                         [](const ::testing::TestParamInfo<FilterCase>& param) {
                             std::string name;
                             for (const char* c = param.param.what; *c != '\0'; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

TEST(Filters, RealFilesDated2050PassTheTimeLimits) {
    TempDir dir;
    test::WriteFile(dir / "old.txt", "");
    test::WriteFile(dir / "future.txt", "");
    test::SetMTime(dir / "old.txt", 1600000000);     // 2020
    test::SetMTime(dir / "future.txt", 2540000000);  // 2050
    const auto scanned = [&](const std::function<void(TSyncTask&)>& configure) {
        TSyncTask job;
        configure(job);
        const TBeenTortured filter(job);
        TFileAttri root;
        ScanFolder(dir.path(), root, &filter);
        std::set<std::string> names;
        for (const auto& child : root.Children) names.insert(child->FileName);
        return names;
    };
    using Names = std::set<std::string>;
    EXPECT_EQ(scanned([](TSyncTask& j) { j.IncludeFileTimeMin = k2044; }), Names{"future.txt"});
    EXPECT_EQ(scanned([](TSyncTask& j) { j.IncludeFileTimeMax = k2030; }), Names{"old.txt"});
    EXPECT_EQ(scanned([](TSyncTask& j) { j.ExcludeFileTimeMin = k2030; }), Names{"future.txt"});
    EXPECT_EQ(scanned([](TSyncTask& j) { j.ExcludeFileTimeMax = k2044; }), Names{"old.txt"});
    EXPECT_EQ(scanned([](TSyncTask& j) {
                  j.IncludeFileTimeMin = k2020;
                  j.IncludeFileTimeMax = k2107;
              }),
              (Names{"old.txt", "future.txt"}));
}

}  // namespace
}  // namespace twinfold
