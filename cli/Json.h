#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace twinfold::cli {

// A small writer of compact JSON. Text that is not valid UTF-8 (possible in Linux file
// names) has each bad byte replaced by U+FFFD, so the output always parses.
class JsonWriter {
  public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Key(std::string_view key);
    JsonWriter& String(std::string_view value);
    JsonWriter& Int(int64_t value);
    JsonWriter& Bool(bool value);
    JsonWriter& Null();

    [[nodiscard]] const std::string& Text() const { return m_text; }

  private:
    void Separate();
    void AppendEscaped(std::string_view value);

    std::string m_text;
    bool m_needComma = false;
};

}  // namespace twinfold::cli
