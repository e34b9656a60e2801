/*
 * Checks how a folder path's written form alone decides its device kind. Each table row pairs a
 * path with the kind expected of it, and the one test body runs once per row, printing the path
 * when the kinds differ. A second function turns the path into the suffix of the test's name.
 */
#include "jobs/FolderKind.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/CaseNames.h"

namespace twinfold {
namespace {

struct KindCase {
    std::string path;
    FolderSource::DeviceKind kind;
};

class FolderKindTable : public ::testing::TestWithParam<KindCase> {};

TEST_P(FolderKindTable, FollowsThePathsForm) {
    EXPECT_EQ(DeviceKindOfPath(GetParam().path), GetParam().kind) << GetParam().path;
}

// Blanks before a path do not hide its form: " \\nas\backup", once the C++ escapes are read, still
// counts as a network path. Two backslashes with nothing after them are already enough for that,
// and the smb scheme is matched in either case. An absolute path starting with a slash is local.
INSTANTIATE_TEST_SUITE_P(Paths, FolderKindTable,
                         ::testing::Values(KindCase{"/media/usb/backup", FolderSource::kLocal},
                                           KindCase{"/", FolderSource::kLocal},
                                           KindCase{"  /home/ann/Music ", FolderSource::kLocal},
                                           KindCase{"\\\\server\\share\\dir",
                                                    FolderSource::kNetwork},
                                           KindCase{"\\\\", FolderSource::kNetwork},
                                           KindCase{" \\\\nas\\backup", FolderSource::kNetwork},
                                           KindCase{"smb://server/share", FolderSource::kNetwork},
                                           KindCase{"SMB://server/share", FolderSource::kNetwork},
                                           // A lone backslash starts no network path; a relative
                                           // path names no folder wherever the program runs.
                                           KindCase{"\\share", FolderSource::kNotChosen},
                                           KindCase{"backup", FolderSource::kNotChosen},
                                           KindCase{"~/backup", FolderSource::kNotChosen},
                                           KindCase{"C:\\data", FolderSource::kNotChosen},
                                           KindCase{"", FolderSource::kNotChosen},
                                           KindCase{"   ", FolderSource::kNotChosen}),
                         [](const ::testing::TestParamInfo<KindCase>& param) {
                             const std::string& path = param.param.path;
                             // The empty path must be ruled out first, because find_first_not_of
                             // returns npos for it as well. With that check "" goes to CaseName
                             // and "   " becomes "only_blanks", so the two rows take separate
                             // routes to a name; googletest needs the names within a suite to be
                             // unique.
                             const bool blanks =
                                 !path.empty() && path.find_first_not_of(' ') == std::string::npos;
                             return blanks ? std::string("only_blanks") : test::CaseName(path);
                         });

}  // namespace
}  // namespace twinfold
