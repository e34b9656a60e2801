#include "jobs/FolderKind.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/CaseNames.h"

namespace twinfold {
namespace {

struct KindCase {
    std::string path;
    TFolderSource::DeviceKind kind;
};

class FolderKindTable : public ::testing::TestWithParam<KindCase> {};

TEST_P(FolderKindTable, FollowsThePathsForm) {
    EXPECT_EQ(DeviceKindOfPath(GetParam().path), GetParam().kind) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(Paths, FolderKindTable,
                         ::testing::Values(KindCase{"/media/usb/backup", TFolderSource::kLocal},
                                           KindCase{"/", TFolderSource::kLocal},
                                           KindCase{"  /home/ann/Music ", TFolderSource::kLocal},
                                           KindCase{"\\\\server\\share\\dir",
                                                    TFolderSource::kNetwork},
                                           KindCase{"\\\\", TFolderSource::kNetwork},
                                           KindCase{" \\\\nas\\backup", TFolderSource::kNetwork},
                                           KindCase{"smb://server/share", TFolderSource::kNetwork},
                                           KindCase{"SMB://server/share", TFolderSource::kNetwork},
                                           // A lone backslash starts no network path; a relative
                                           // path names no folder wherever the program runs.
                                           KindCase{"\\share", TFolderSource::kNotChosen},
                                           KindCase{"backup", TFolderSource::kNotChosen},
                                           KindCase{"~/backup", TFolderSource::kNotChosen},
                                           KindCase{"C:\\data", TFolderSource::kNotChosen},
                                           KindCase{"", TFolderSource::kNotChosen},
                                           KindCase{"   ", TFolderSource::kNotChosen}),
                         [](const ::testing::TestParamInfo<KindCase>& param) {
                             const std::string& path = param.param.path;
                             const bool blanks =
                                 !path.empty() && path.find_first_not_of(' ') == std::string::npos;
                             return blanks ? std::string("only_blanks") : test::CaseName(path);
                         });

}  // namespace
}  // namespace twinfold
