#include "platform/ProtectedSecret.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <sodium.h>

#include "platform/DataFolder.h"
#include "platform/UniqueFd.h"

namespace twinfold {

namespace {

static_assert(crypto_secretbox_KEYBYTES == 32, "the key file holds a secretbox key");

// Marks a value as protected by this scheme (and its first version), so that text that merely
// happens to be Base64 is told apart before any attempt to open it.
constexpr unsigned char kTag[] = {'T', 'F', 'P', '1'};
constexpr size_t kTagBytes = sizeof kTag;
constexpr size_t kHeaderBytes = kTagBytes + crypto_secretbox_NONCEBYTES;
constexpr mode_t kKeyFileMode = 0600;
constexpr mode_t kKeyFolderMode = 0700;

std::string Describe(const std::string& what, int err) { return what + ": " + std::strerror(err); }

int ReadAll(int fd, unsigned char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, data + done, size - done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            return EIO;
        }
        done += static_cast<size_t>(got);
    }
    return 0;
}

// Reads the key file into the key. Returns 0, ENOENT when there is none yet, or another errno
// with the reason in the error text.
int ReadKeyFile(const std::string& path, unsigned char* key, size_t keyBytes, std::string& error) {
    const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
        const int err = errno;
        error = Describe("the key file " + path + " cannot be opened", err);
        return err;
    }
    struct stat info {};
    int err = fstat(fd.get(), &info) == 0 ? 0 : errno;
    if (err == 0 && (!S_ISREG(info.st_mode) || static_cast<size_t>(info.st_size) != keyBytes)) {
        error = "the key file " + path + " is damaged (not a " + std::to_string(keyBytes) +
                "-byte file)";
        err = EINVAL;
    }
    // The key must never be readable by others; a file that is gets its mode put right.
    if (err == 0 && (info.st_mode & 077) != 0 && fchmod(fd.get(), kKeyFileMode) != 0) {
        err = errno;
        error =
            Describe("the key file " + path + " is readable by others and cannot be closed", err);
    }
    if (err == 0) {
        err = ReadAll(fd.get(), key, keyBytes);
        if (err != 0) {
            error = Describe("the key file " + path + " cannot be read", err);
        }
    }
    return err;
}

// Makes a new random key file. Returns 0 or the errno of the failure with the reason in the
// error text; EEXIST when another process made the file first.
int CreateKeyFile(const std::string& path, unsigned char* key, size_t keyBytes,
                  std::string& error) {
    const int folderErr = EnsureFolder(ConfigFolder(), kKeyFolderMode);
    if (folderErr != 0) {
        error = Describe("the folder of the key file " + path + " cannot be made", folderErr);
        return folderErr;
    }
    randombytes_buf(key, keyBytes);
    // Placed without replacing: a key that another process has just made may already protect
    // values, and overwriting it would lock them away for good.
    const int err =
        WriteFileAtomically(path, std::string_view(reinterpret_cast<const char*>(key), keyBytes),
                            kKeyFileMode, ExistingFile::kKeep);
    sodium_memzero(key, keyBytes);
    if (err != 0 && err != EEXIST) {
        error = Describe("the key file " + path + " cannot be written", err);
    }
    return err;
}

}  // namespace

std::string UserKeyPath() { return ConfigFolder() + "/user.key"; }

SecretProtector SecretProtector::ForCurrentUser(KeyUse use) {
    SecretProtector protector;
    if (sodium_init() < 0) {
        protector.m_error = "the cryptography library cannot be started";
        return protector;
    }
    if (ConfigFolder().empty()) {
        protector.m_error = "the home folder of the user is not known";
        return protector;
    }
    const std::string path = UserKeyPath();
    std::string error;
    int err = ReadKeyFile(path, protector.m_key.data(), kKeyBytes, error);
    if (err == ENOENT && use == KeyUse::kCreateIfMissing) {
        err = CreateKeyFile(path, protector.m_key.data(), kKeyBytes, error);
        // Read back what is now on the disk: the new key, or the one another process made.
        if (err == 0 || err == EEXIST) {
            err = ReadKeyFile(path, protector.m_key.data(), kKeyBytes, error);
        }
    }
    if (err != 0) {
        protector.m_error = error;
        return protector;
    }
    protector.m_ready = true;
    return protector;
}

SecretProtector::~SecretProtector() { sodium_memzero(m_key.data(), m_key.size()); }

std::string SecretProtector::Protect(std::string_view secret) const {
    if (!m_ready) {
        return {};
    }
    std::vector<unsigned char> sealed(kHeaderBytes + crypto_secretbox_MACBYTES + secret.size());
    std::memcpy(sealed.data(), kTag, kTagBytes);
    unsigned char* nonce = sealed.data() + kTagBytes;
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(sealed.data() + kHeaderBytes,
                          reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
                          nonce, m_key.data());
    std::string text(sodium_base64_ENCODED_LEN(sealed.size(), sodium_base64_VARIANT_ORIGINAL),
                     '\0');
    sodium_bin2base64(text.data(), text.size(), sealed.data(), sealed.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.resize(std::strlen(text.c_str()));
    return text;
}

std::optional<std::string> SecretProtector::Unprotect(std::string_view text) const {
    if (!m_ready || text.empty()) {
        return std::nullopt;
    }
    std::vector<unsigned char> sealed(text.size() / 4 * 3 + 3);
    size_t sealedBytes = 0;
    const char* end = nullptr;
    if (sodium_base642bin(sealed.data(), sealed.size(), text.data(), text.size(), nullptr,
                          &sealedBytes, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::nullopt;
    }
    if (sealedBytes < kHeaderBytes + crypto_secretbox_MACBYTES ||
        std::memcmp(sealed.data(), kTag, kTagBytes) != 0) {
        return std::nullopt;
    }
    const size_t boxBytes = sealedBytes - kHeaderBytes;
    std::string secret(boxBytes - crypto_secretbox_MACBYTES, '\0');
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(secret.data()),
                                   sealed.data() + kHeaderBytes, boxBytes,
                                   sealed.data() + kTagBytes, m_key.data()) != 0) {
        return std::nullopt;
    }
    return secret;
}

}  // namespace twinfold
