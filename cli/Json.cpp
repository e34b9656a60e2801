#include "cli/Json.h"

#include <cstdio>

namespace twinfold::cli {

namespace {

// Length of the valid UTF-8 sequence at the front of text, or 0.
size_t ValidSequenceLength(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    size_t length = 0;
    uint32_t min = 0;
    if (first < 0x80) return 1;
    if ((first & 0xE0) == 0xC0) {
        length = 2;
        min = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3;
        min = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4;
        min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    uint32_t code = first & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

void JsonWriter::Separate() {
    if (m_needComma) m_text.push_back(',');
    m_needComma = true;
}

JsonWriter& JsonWriter::BeginObject() {
    Separate();
    m_text.push_back('{');
    m_needComma = false;
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    m_text.push_back('}');
    m_needComma = true;
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    Separate();
    m_text.push_back('[');
    m_needComma = false;
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    m_text.push_back(']');
    m_needComma = true;
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view key) {
    Separate();
    AppendEscaped(key);
    m_text.push_back(':');
    m_needComma = false;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
    Separate();
    AppendEscaped(value);
    return *this;
}

JsonWriter& JsonWriter::Int(int64_t value) {
    Separate();
    m_text += std::to_string(value);
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    Separate();
    m_text += value ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::Null() {
    Separate();
    m_text += "null";
    return *this;
}

void JsonWriter::AppendEscaped(std::string_view value) {
    m_text.push_back('"');
    while (!value.empty()) {
        const unsigned char c = static_cast<unsigned char>(value.front());
        if (c == '"' || c == '\\') {
            m_text.push_back('\\');
            m_text.push_back(static_cast<char>(c));
        } else if (c == '\n') {
            m_text += "\\n";
        } else if (c == '\r') {
            m_text += "\\r";
        } else if (c == '\t') {
            m_text += "\\t";
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            m_text += escaped;
        } else if (c >= 0x80) {
            const size_t length = ValidSequenceLength(value);
            if (length == 0) {
                m_text += "\xEF\xBF\xBD";
                value.remove_prefix(1);
                continue;
            }
            m_text.append(value.substr(0, length));
            value.remove_prefix(length);
            continue;
        } else {
            m_text.push_back(static_cast<char>(c));
        }
        value.remove_prefix(1);
    }
    m_text.push_back('"');
}

}  // namespace twinfold::cli
