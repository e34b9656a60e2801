#include "engine/NaturalOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace twinfold {
namespace {

TEST(NaturalOrder, NumbersCountByValueAndLettersWithoutCase) {
    const struct {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"file2", "file10", -1},
        {"file10", "file2", 1},
        {"File2", "file10", -1},  // case does not split the list
        {"a", "B", -1},
        {"file", "file1", -1},    // a prefix comes first
        {"file01", "file1", -1},  // equal as read: the bytes decide
        {"file1", "file1", 0},
        {"Readme", "readme", -1},  // never equal unless the same bytes
        {"x99999999999999999999999", "x100000000000000000000000", -1},  // no overflow
        {"2024-03-15", "2024-3-16", -1},
        {"été", "zoo", 1},  // UTF-8 after ASCII, by code point
        {"", "a", -1},
    };
    for (const auto& c : cases) {
        const int got = CompareNatural(c.a, c.b);
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.a << " vs " << c.b;
        const int back = CompareNatural(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << "antisymmetric: " << c.a;
    }
}

TEST(NaturalOrder, SortsAListAsAPersonWould) {
    std::vector<std::string> names = {"img12.png", "img10.png", "IMG2.png", "img1.png",
                                      "notes",     "Img02.png", "img1a.png"};
    std::sort(names.begin(), names.end(), NaturalLess());
    const std::vector<std::string> expected = {"img1.png",  "img1a.png", "IMG2.png", "Img02.png",
                                               "img10.png", "img12.png", "notes"};
    EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace twinfold
