// The JSON writer: output that always parses, and names kept without loss.

#include "cli/Json.h"

#include <string>

#include <gtest/gtest.h>

namespace twinfold::cli {
namespace {

std::string NameObject(const std::string& name) {
    JsonWriter json;
    json.BeginObject().Key("path").Name(name).Key("next").Int(1).EndObject();
    return json.Text();
}

TEST(JsonNames, ValidNamesAreWrittenAsTheyAre) {
    EXPECT_EQ(NameObject("caf\xC3\xA9 \"x\"\\y"), R"({"path":"café \"x\"\\y","next":1})");
    EXPECT_EQ(NameObject("a\nb\x01"), R"({"path":"a\nb\u0001","next":1})");
}

// Bytes that are not UTF-8 show as U+FFFD, and a "Bytes" field keeps every byte: two
// different names never print the same.
TEST(JsonNames, NamesThatAreNotUtf8KeepTheirBytes) {
    struct Case {
        std::string name;
        std::string json;
    } cases[] = {
        {"\xFF"
         "a",
         R"({"path":"�a","pathBytes":"\\xffa","next":1})"},
        {"\xFE"
         "a",
         R"({"path":"�a","pathBytes":"\\xfea","next":1})"},
        // A valid character beside a stray byte, a backslash and a control character.
        {"\xC3\xA9\xC3 \\\n",
         R"({"path":"é� \\\n","pathBytes":"\\xc3\\xa9\\xc3 \\x5c\\x0a","next":1})"},
        {"\xED\xA0\x80", R"({"path":"���","pathBytes":"\\xed\\xa0\\x80","next":1})"},  // surrogate
        {"\xC0\xAF", R"({"path":"��","pathBytes":"\\xc0\\xaf","next":1})"},  // overlong "/"
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NameObject(c.name), c.json);
    }
}

// String() stays lossy: it is for texts of our own, not for names.
TEST(JsonNames, PlainStringsHaveNoBytesField) {
    JsonWriter json;
    json.BeginObject().Key("error").String("\xFF").EndObject();
    EXPECT_EQ(json.Text(), R"({"error":"�"})");
}

}  // namespace
}  // namespace twinfold::cli
