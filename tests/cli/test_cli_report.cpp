// Names in the text output: one line each, nothing a terminal acts on.

#include "cli/CliReport.h"

#include <string>

#include <gtest/gtest.h>

namespace twinfold::cli {
namespace {

TEST(PrintableText, ControlCharactersAndStrayBytesAreEscaped) {
    struct Case {
        std::string text;
        std::string printed;
    } cases[] = {
        {"plain name.txt", "plain name.txt"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"\x1B[31mred", "\\x1b[31mred"},  // an escape sequence stays text
        {"del\x7F", "del\\x7f"},
        {"c1\xC2\x9B"
         "2J",
         "c1\\xc2\\x9b2J"},  // U+009B, the one-byte CSI
        {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},
        {"bad\xFF", "bad\\xff"},
        {"cut\xE2\x82", "cut\\xe2\\x82"},
        {"\\\\server\\share", "\\\\server\\share"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PrintableText(c.text), c.printed);
    }
}

}  // namespace
}  // namespace twinfold::cli
