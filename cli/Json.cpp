/*
 * Builds JSON text by appending to one string, in the order the calls are made. A single comma
 * flag serves every nesting depth, because opening a container or writing a key clears it and
 * finishing a value or container sets it again. Begin and End calls are not checked against each
 * other, so the caller must balance them and put a key before each value in an object.
 */
#include "cli/Json.h"

#include <cstdio>

#include "platform/Utf8Text.h"

namespace twinfold::cli {

namespace {

// Every byte of the text, those outside printable ASCII and the backslash as \xHH.
std::string EscapedBytes(std::string_view text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped too, so a name that really holds the four characters \xe9
        // becomes \x5cxe9 and cannot be mistaken for the single byte 0xe9.
        if (byte < 0x20 || byte >= 0x7f || byte == '\\') {
            out += "\\x";
            out.push_back(kDigits[byte >> 4]);
            out.push_back(kDigits[byte & 0xf]);
        } else {
            out.push_back(c);
        }
    }
    return out;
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
    // The closed container is itself a finished value in its parent, so whatever follows it needs
    // a comma.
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
    m_key = key;
    Separate();
    AppendEscaped(key);
    m_text.push_back(':');
    // Separate has just set the flag; without this reset the value would come out as "key":,value.
    m_needComma = false;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view value) {
    Separate();
    AppendEscaped(value);
    return *this;
}

JsonWriter& JsonWriter::Name(std::string_view value) {
    String(value);
    if (!IsValidUtf8(value)) {
        const std::string key = m_key + "Bytes";
        // AppendEscaped doubles the backslashes, so byte 0xe9 stands as \\xe9 in the output and as
        // \xe9 once parsed.
        Key(key).String(EscapedBytes(value));
    }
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
            const size_t length = ValidUtf8Length(value);
            if (length == 0) {
                m_text += "\xEF\xBF\xBD";
                // Only one byte is skipped, so a valid character right after a bad byte is kept.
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
