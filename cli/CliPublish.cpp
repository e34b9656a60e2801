/*
 * Makes signing keys and turns a folder of files into a signed release. RunPublish reads the
 * arguments and calls Keygen or Sign. Sign checks the key and the texts, lets ListFiles collect
 * the files, signs them one by one through SignFileTo and gathers their URLs and signatures in the
 * text of Update.ini, which is written and signed last. Errors in the command line go through
 * BadInput and errors in the work through Failure, which give different exit statuses.
 */
#include "cli/CliPublish.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "cli/CliOptions.h"
#include "platform/DataFolder.h"
#include "platform/Signature.h"

namespace twinfold::cli {

namespace {

namespace fs = std::filesystem;

constexpr char kPublishUsage[] =
    "usage: twinfold-cli publish keygen KEYFILE\n"
    "       twinfold-cli publish sign --key KEYFILE --base-url URL --version VERSION\n"
    "                                 [--min-version VERSION] DIR\n";

// Repeats the usage, since the command line itself was wrong; Failure leaves it out.
int BadInput(const std::string& message) {
    std::fprintf(stderr, "twinfold-cli publish: %s\n\n%s", message.c_str(), kPublishUsage);
    return kExitBadInput;
}

int Failure(const std::string& message) {
    std::fprintf(stderr, "twinfold-cli publish: %s\n", message.c_str());
    return kExitSomeFailed;
}

// Stores the secret key before printing the public one, so no public key is shown whose secret
// half failed to reach the disk. Standard output carries the key alone, and messages go to
// standard error.
int Keygen(const std::string& keyFile) {
    SigningKeys keys;
    if (!GenerateSigningKeys(keys)) return Failure("the signing library cannot start");
    // An existing key is never replaced: losing it would orphan every installed copy.
    const int error = WriteFileAtomically(keyFile, keys.secretKeyText, 0600, ExistingFile::kKeep);
    if (error != 0) return Failure("cannot write " + keyFile + ": " + std::strerror(error));
    std::printf("%s\n", keys.publicKeyText.c_str());
    return kExitDone;
}

// The URL form of a relative path: every byte but letters, digits, "-._~" and "/"
// percent-encoded.
std::string EncodePath(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    // unsigned char matters here: a byte above 0x7F held in a signed char is negative, which
    // isalnum does not accept and which would index hex out of range. A space, 0x20, gives the
    // digits 2 and 0, so "a b" becomes "a%20b"; a two-byte UTF-8 letter becomes two %XX groups.
    for (const unsigned char c : path) {
        if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            encoded.push_back(static_cast<char>(c));
        } else {
            encoded.push_back('%');
            encoded.push_back(hex[c >> 4]);
            encoded.push_back(hex[c & 15]);
        }
    }
    return encoded;
}

// Packs three bytes at a time into 24 bits and writes them as four 6-bit digits, with "=" where
// the last group lacks bytes. "Hi" is 0x48 0x69, so group is 0x486900, the digits are 18, 6 and
// 36, and the text is "SGk=". The casts to unsigned char keep a high byte from spreading its sign
// over the group. No line breaks are added, so the result fits one INI line.
std::string Base64(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
        text.push_back(digits[(group >> 18) & 63]);
        text.push_back(digits[(group >> 12) & 63]);
        text.push_back(i + 1 < bytes.size() ? digits[(group >> 6) & 63] : '=');
        text.push_back(i + 2 < bytes.size() ? digits[group & 63] : '=');
    }
    return text;
}

// Numbers separated by dots: what the updater compares number by number.
bool IsVersionNumbers(const std::string& text) {
    if (text.empty() || text.front() == '.' || text.back() == '.' ||
        text.find("..") != std::string::npos) {
        return false;
    }
    return text.find_first_not_of("0123456789.") == std::string::npos;
}

// relative is written with "/" and has two uses in Sign: encoded, it ends the URL, and joined to
// the folder, it is the file to open. executable follows the owner's execute bit.
struct PublishedFile {
    std::string relative;
    bool executable = false;
};

// Every regular file below the folder, by name; links and special files are refused, since
// what they lead to is not what would be installed.
bool ListFiles(const fs::path& folder, std::vector<PublishedFile>& files, std::string& error) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, ec), end;
    // Errors arrive in ec, not as exceptions. Any of them ends the loop, and the check after it
    // turns ec into a message, so a folder that could not be walked in full yields no list.
    for (; !ec && it != end; it.increment(ec)) {
        const fs::path relative = it->path().lexically_relative(folder);
        const std::string name = relative.generic_string();
        const fs::file_status status = it->symlink_status(ec);
        if (ec) break;
        if (fs::is_directory(status)) continue;
        if (!fs::is_regular_file(status)) {
            error = name + " is a link or a special file; publish the file itself";
            return false;
        }
        // Output of an earlier run is passed over, so signing the same folder again does not sign
        // signatures. name is relative to the folder, hence only the topmost Update.ini is left
        // out and "sub/Update.ini" is published.
        if (name == "Update.ini" || name.ends_with(kSignatureSuffix)) continue;
        if (name.find_first_of("\r\n") != std::string::npos) {
            error = name + ": a name with a line break cannot be listed";
            return false;
        }
        files.push_back({name, (static_cast<unsigned>(status.permissions()) & S_IXUSR) != 0});
    }
    if (ec) {
        error = folder.string() + ": " + ec.message();
        return false;
    }
    // Directory entries come in no fixed order; sorting gives the same set of files the same
    // numbers each time.
    std::sort(files.begin(), files.end(), [](const PublishedFile& a, const PublishedFile& b) {
        return a.relative < b.relative;
    });
    return true;
}

// Signs a file into "<file>.sig" and gives the signature.
int SignFileTo(const std::string& secretKey, const std::string& path, std::string& signature) {
    // O_NOFOLLOW makes the open fail on a link, so a file replaced by one after ListFiles saw it
    // is not signed.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    int error = SignFile(secretKey, fd, signature);
    close(fd);
    if (error == 0) {
        error =
            WriteFileAtomically(path + kSignatureSuffix, signature, 0644, ExistingFile::kReplace);
    }
    return error;
}

int Sign(const std::string& keyFile, std::string baseUrl, const std::string& version,
         const std::string& minimumVersion, const std::string& folder) {
    std::ifstream keyStream(keyFile);
    std::stringstream keyText;
    keyText << keyStream.rdbuf();
    const std::string secretKey = keyText.str();
    // A file that cannot be opened and a text that yields no public key get the same message.
    if (!keyStream || PublicKeyOfSecretKey(secretKey).empty()) {
        return Failure(keyFile + " is not a secret key made by \"publish keygen\"");
    }
    // These texts go into Update.ini unchanged, where a line break would start a line of its own,
    // such as a further key or section.
    if (baseUrl.find_first_of("\r\n") != std::string::npos ||
        version.find_first_of("\r\n") != std::string::npos ||
        minimumVersion.find_first_of("\r\n") != std::string::npos) {
        return BadInput("the base URL and the versions are single lines");
    }
    if (!baseUrl.ends_with('/')) baseUrl.push_back('/');

    std::vector<PublishedFile> files;
    std::string error;
    if (!ListFiles(folder, files, error)) return Failure(error);

    // The lowest version the release may replace has a key of its own, which older readers
    // pass over.
    std::string description = "[Version]\r\nVer=" + version + "\r\n";
    if (!minimumVersion.empty()) description += "MinVer=" + minimumVersion + "\r\n";
    description += "[HTTP]\r\n";
    std::string executables = "[Executable]\r\n";
    std::string signatures = "[Signature]\r\n";
    for (size_t i = 0; i < files.size(); ++i) {
        // The number ties the sections together: File3 under [HTTP], [Executable] and [Signature]
        // is the same file. Counting starts at 1 in sorted order.
        const std::string key = "File" + std::to_string(i + 1);
        description += key + "=" + baseUrl + EncodePath(files[i].relative) + "\r\n";
        if (files[i].executable) executables += key + "=1\r\n";
        const std::string path = (fs::path(folder) / files[i].relative).string();
        std::string signature;
        if (const int failed = SignFileTo(secretKey, path, signature); failed != 0) {
            return Failure("cannot sign " + path + ": " + std::strerror(failed));
        }
        signatures += key + "=" + Base64(signature) + "\r\n";
    }
    description += executables + signatures;
    // Reached only when each listed file has been signed. If one fails, the Update.ini of an
    // earlier run stays, though signatures renewed before the failure remain beside their files.
    const std::string iniPath = (fs::path(folder) / "Update.ini").string();
    int failed = WriteFileAtomically(iniPath, description, 0644, ExistingFile::kReplace);
    std::string iniSignature;
    // SignFileTo reads the file from disk, so the signing has to follow the write.
    if (failed == 0) failed = SignFileTo(secretKey, iniPath, iniSignature);
    if (failed != 0) return Failure("cannot write " + iniPath + ": " + std::strerror(failed));
    std::printf("signed %zu files and Update.ini for version %s\n", files.size(), version.c_str());
    return kExitDone;
}

}  // namespace

bool IsPublishCommand(const std::vector<std::string>& args) {
    return !args.empty() && args[0] == "publish";
}

// keygen takes exactly one KEYFILE; with any other count it falls through to the last error. For
// sign, options and the folder may come in any order, and a second folder is refused.
int RunPublish(const std::vector<std::string>& args) {
    if (args.size() == 3 && args[1] == "keygen") return Keygen(args[2]);
    if (args.size() >= 2 && args[1] == "sign") {
        std::string key, baseUrl, version, minimumVersion, folder;
        bool minimumGiven = false;
        for (size_t i = 2; i < args.size(); ++i) {
            const std::string& arg = args[i];
            std::string* value = arg == "--key"           ? &key
                                 : arg == "--base-url"    ? &baseUrl
                                 : arg == "--version"     ? &version
                                 : arg == "--min-version" ? &minimumVersion
                                                          : nullptr;
            if (value != nullptr) {
                if (i + 1 >= args.size()) return BadInput(arg + " needs a value");
                *value = args[++i];
                // Remembers the option itself, so that an empty --min-version is refused below and
                // not mistaken for one that was not given.
                minimumGiven = minimumGiven || value == &minimumVersion;
            } else if (!arg.starts_with("--") && folder.empty()) {
                folder = arg;
            } else {
                return BadInput("unexpected argument " + arg);
            }
        }
        if (key.empty() || baseUrl.empty() || version.empty() || folder.empty()) {
            return BadInput("sign needs --key, --base-url, --version and a folder");
        }
        if (minimumGiven && !IsVersionNumbers(minimumVersion)) {
            return BadInput("--min-version takes numbers separated by dots, such as 1.0.5.0");
        }
        return Sign(key, baseUrl, version, minimumVersion, folder);
    }
    return BadInput("unknown publish command");
}

}  // namespace twinfold::cli
