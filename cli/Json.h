#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace twinfold::cli {

// A small writer of compact JSON. Text that is not valid UTF-8 (possible in Linux file
// names) has each bad byte replaced by U+FFFD, so the output always parses.
//
// Names (of files, folders, jobs) go through Name, which keeps such a name without loss: the
// value shows it with U+FFFD, and a field of the same key with "Bytes" appended holds every
// byte, those outside printable ASCII and the backslash written as \xHH (what bash's printf %b and
// Python's codecs.escape_decode read back). So two different names never print the same.
class JsonWriter {
  public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Key(std::string_view key);
    JsonWriter& String(std::string_view value);
    // A value after Key: a name, with its "Bytes" field when it is not valid UTF-8.
    JsonWriter& Name(std::string_view value);
    JsonWriter& Int(int64_t value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();

    [[nodiscard]] const std::string& Text() const { return m_text; }

  private:
    void Separate();
    void AppendEscaped(std::string_view value);

    std::string m_text;
    std::string m_key;  // the last key written
    bool m_needComma = false;
};

}  // namespace twinfold::cli
