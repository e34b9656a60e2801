#include "platform/WorkingNames.h"

#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace twinfold {
namespace {

// The local back end and the share back end make, list and remove their working files by
// this one grammar; a name either reads as exactly one kind of ours, or is the user's.
TEST(WorkingNames, ParsesExactlyTheFormsOfOurWorkingFiles) {
    const struct {
        std::string_view name;
        WorkingFileKind kind;
    } cases[] = {
        {".~twinfold-0123456789ab.tmp", WorkingFileKind::kNew},
        {".~twinfold-0123456789ab-old.tmp", WorkingFileKind::kAside},
        {".~twinfold-0123456789ab-replace.tmp", WorkingFileKind::kReplace},
        {".~twinfold-0123456789AB.tmp", WorkingFileKind::kNone},  // upper case is not ours
        {".~twinfold-0123456789a.tmp", WorkingFileKind::kNone},   // a stem too short
        {".~twinfold-0123456789abc.tmp", WorkingFileKind::kNone},
        {".~twinfold-notes.tmp", WorkingFileKind::kNone},
        {".~twinfold-0123456789ab.tmp.bak", WorkingFileKind::kNone},
        {".~twinfold-0123456789ab-other.tmp", WorkingFileKind::kNone},
        {"~twinfold-0123456789ab.tmp", WorkingFileKind::kNone},
        {".twinfold-aB3dE9", WorkingFileKind::kNone},  // the data folder's, not a copy's
        {"", WorkingFileKind::kNone},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseWorkingFileName(c.name).kind, c.kind) << c.name;
        EXPECT_EQ(IsOwnTemporaryName(c.name), c.kind != WorkingFileKind::kNone) << c.name;
        EXPECT_EQ(IsPlainTemporaryName(c.name), c.kind == WorkingFileKind::kNew) << c.name;
    }
}

TEST(WorkingNames, EveryKindOfAStemReadsBackAsThatKindAndStem) {
    const std::string fresh = TemporaryFileName();
    const WorkingFileName parsed = ParseWorkingFileName(fresh);
    ASSERT_EQ(parsed.kind, WorkingFileKind::kNew) << fresh;
    const std::string stem(parsed.stem);
    for (const WorkingFileKind kind :
         {WorkingFileKind::kNew, WorkingFileKind::kAside, WorkingFileKind::kReplace}) {
        const std::string name = WorkingFileNameOf(stem, kind);
        EXPECT_EQ(ParseWorkingFileName(name).kind, kind) << name;
        EXPECT_EQ(ParseWorkingFileName(name).stem, stem) << name;
    }
    EXPECT_NE(TemporaryFileName(), fresh);
}

TEST(WorkingNames, DataFolderTemporariesHaveMkostempsForm) {
    EXPECT_TRUE(IsDataFileTemporaryName(".twinfold-aB3dE9"));
    EXPECT_TRUE(IsDataFileTemporaryName(".twinfold-000000"));
    for (const std::string_view other :
         {".twinfold-aB3dE", ".twinfold-aB3dE90", ".twinfold-aB-dE9", ".Twinfold-aB3dE9",
          "twinfold-aB3dE9", ".twinfold-XXXXX_"}) {
        EXPECT_FALSE(IsDataFileTemporaryName(other)) << other;
    }
}

}  // namespace
}  // namespace twinfold
