#include "network/SmbPath.h"

#include <cctype>

namespace twinfold {

namespace {

constexpr std::string_view kSmbScheme = "smb://";

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool StartsWithSmbScheme(std::string_view path) {
    if (path.size() < kSmbScheme.size()) {
        return false;
    }
    for (size_t i = 0; i < kSmbScheme.size(); ++i) {
        // The constant is lower case already, so only the path's side is folded. The cast matters
        // because tolower is undefined for a negative char, which a byte above 127 can be.
        if (std::tolower(static_cast<unsigned char>(path[i])) != kSmbScheme[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string_view NetworkPathBody(std::string_view path) {
    if (StartsWithSmbScheme(path)) {
        return path.substr(kSmbScheme.size());
    }
    if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
        return path.substr(2);
    }
    return path;
}

namespace {

bool IsUnreserved(unsigned char c) {
    return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~';
}

void AppendEncoded(std::string& out, std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            // High half first: a space (0x20) becomes %20. A percent sign becomes %25, so a folder
            // name holding the text %41 still means those three characters.
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xf]);
        }
    }
}

}  // namespace

bool IsNetworkPath(std::string_view path) {
    return StartsWithSmbScheme(path) || (path.size() >= 2 && path[0] == '\\' && path[1] == '\\');
}

std::string SmbUrlOf(std::string_view path) {
    const std::string_view body = NetworkPathBody(path);
    std::string url(kSmbScheme);
    if (body.empty()) {
        return url;  // the top of the network
    }
    url.reserve(body.size() + 16);
    size_t start = 0;
    bool first = true;
    while (start <= body.size()) {
        size_t end = start;
        while (end < body.size() && !IsSeparator(body[end])) {
            ++end;
        }
        const std::string_view name = body.substr(start, end - start);
        if (!name.empty()) {
            if (first) {
                url.append(name);  // the server: a host name, given as it is
                first = false;
            } else {
                url.push_back('/');
                AppendEncoded(url, name);
            }
        }
        start = end + 1;
    }
    if (IsSeparator(body.back()) || url.find('/', kSmbScheme.size()) == std::string::npos) {
        url.push_back('/');
    }
    return url;
}

std::string_view NetworkServerOf(std::string_view path) {
    const std::string_view body = NetworkPathBody(path);
    size_t end = 0;
    while (end < body.size() && !IsSeparator(body[end])) {
        ++end;
    }
    return body.substr(0, end);
}

std::vector<std::string_view> NetworkNamesOf(std::string_view path) {
    const std::string_view body = NetworkPathBody(path);
    std::vector<std::string_view> names;
    size_t start = 0;
    bool server = true;
    while (start < body.size()) {
        size_t end = start;
        while (end < body.size() && !IsSeparator(body[end])) {
            ++end;
        }
        // Empty pieces don't count, so \\server\\share\a gives share and a; the first piece with
        // text is the server.
        if (end > start) {
            if (!server) {
                names.push_back(body.substr(start, end - start));
            }
            server = false;
        }
        start = end + 1;
    }
    return names;
}

}  // namespace twinfold
