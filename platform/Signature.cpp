/*
 * Signs and checks content with libsodium's multi-part signatures. Sign and Verify decode the key
 * text, start a state, let a callback feed the content into it and then make or check the
 * signature. The byte and file functions differ only in that callback, so the same content can be
 * signed from memory and checked from a file.
 */
#include "platform/Signature.h"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <optional>

namespace twinfold {

namespace {

constexpr int kBase64Variant = sodium_base64_VARIANT_ORIGINAL;

// sodium_init returns 1 when the library already runs, so calling this repeatedly is harmless.
bool StartSodium() { return sodium_init() >= 0; }

std::string ToBase64(const unsigned char* bytes, size_t length) {
    // The encoded length counts the terminating zero: 32 bytes need 45 characters, and 44 remain
    // after the resize.
    std::string text(sodium_base64_encoded_len(length, kBase64Variant), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, length, kBase64Variant);
    text.resize(text.size() - 1);  // the terminating zero
    return text;
}

// Decodes exactly N bytes from Base64 text, ignoring blanks and line ends around and inside.
template <size_t N>
std::optional<std::array<unsigned char, N>> FromBase64(std::string_view text) {
    // Sign, Verify and PublicKeyOfSecretKey decode their key here first, so they need no start of
    // their own; a library that cannot start looks to them like a bad key.
    if (!StartSodium()) return std::nullopt;
    std::array<unsigned char, N> bytes{};
    size_t length = 0;
    const char* end = nullptr;
    // Decoding fails by itself when more than N bytes come out. Too few show in the length, and a
    // stray character shows in the end pointer, which then stops before the end of the text.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), " \t\r\n", &length,
                          &end, kBase64Variant) != 0 ||
        length != N || end != text.data() + text.size()) {
        // The rejected bytes may be part of a secret key.
        sodium_memzero(bytes.data(), bytes.size());
        return std::nullopt;
    }
    return bytes;
}

using SecretKey = std::array<unsigned char, crypto_sign_SECRETKEYBYTES>;
using PublicKey = std::array<unsigned char, crypto_sign_PUBLICKEYBYTES>;

// Feeds the content of a file, from offset 0, to the signing state. Returns 0 or an errno.
int HashFile(crypto_sign_state& state, int fd) {
    std::array<unsigned char, 1 << 16> buffer{};
    off_t offset = 0;
    for (;;) {
        // A short read does no harm, since the offset advances by what was really read and the
        // digest does not depend on how the content is divided. An interrupted read is repeated at
        // the same offset.
        const ssize_t n = pread(fd, buffer.data(), buffer.size(), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return 0;
        crypto_sign_update(&state, buffer.data(), static_cast<unsigned long long>(n));
        offset += n;
    }
}

int Sign(std::string_view secretKeyText, std::string& signature,
         const std::function<int(crypto_sign_state&)>& feed) {
    auto secret = FromBase64<crypto_sign_SECRETKEYBYTES>(secretKeyText);
    if (!secret) return EINVAL;
    crypto_sign_state state;
    crypto_sign_init(&state);
    const int error = feed(state);
    // The caller's signature is replaced only after the whole content was fed; on an error it
    // keeps its old value.
    if (error == 0) {
        std::array<unsigned char, crypto_sign_BYTES> bytes{};
        crypto_sign_final_create(&state, bytes.data(), nullptr, secret->data());
        signature.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // Wiped whether or not the feed succeeded, but only after the final step, which still needs
    // the key.
    sodium_memzero(secret->data(), secret->size());
    return error;
}

SignatureCheck Verify(std::string_view publicKeyText, std::string_view signature,
                      const std::function<int(crypto_sign_state&)>& feed) {
    // Tested before decoding, which would report a blank text as a bad key instead of a missing
    // one.
    if (publicKeyText.find_first_not_of(" \t\r\n") == std::string_view::npos) {
        return SignatureCheck::kNoKey;
    }
    const auto key = FromBase64<crypto_sign_PUBLICKEYBYTES>(publicKeyText);
    if (!key) return SignatureCheck::kBadKey;
    // Checked before any content is read; it also guarantees that the copy below fills the array
    // exactly.
    if (signature.size() != crypto_sign_BYTES) return SignatureCheck::kBadSignature;
    crypto_sign_state state;
    crypto_sign_init(&state);
    if (feed(state) != 0) return SignatureCheck::kReadError;
    std::array<unsigned char, crypto_sign_BYTES> bytes{};
    std::copy(signature.begin(), signature.end(), reinterpret_cast<char*>(bytes.data()));
    return crypto_sign_final_verify(&state, bytes.data(), key->data()) == 0
               ? SignatureCheck::kValid
               : SignatureCheck::kBadSignature;
}

}  // namespace

// The header states the size as a plain number; the build stops if it differs from the library's.
static_assert(kSignatureBytes == crypto_sign_BYTES);

bool GenerateSigningKeys(SigningKeys& keys) {
    if (!StartSodium()) return false;
    PublicKey publicKey{};
    SecretKey secretKey{};
    crypto_sign_keypair(publicKey.data(), secretKey.data());
    keys.publicKeyText = ToBase64(publicKey.data(), publicKey.size());
    // The line end does not disturb later use, because FromBase64 skips it.
    keys.secretKeyText = ToBase64(secretKey.data(), secretKey.size()) + "\n";
    sodium_memzero(secretKey.data(), secretKey.size());
    return true;
}

std::string PublicKeyOfSecretKey(std::string_view secretKeyText) {
    auto secret = FromBase64<crypto_sign_SECRETKEYBYTES>(secretKeyText);
    if (!secret) return {};
    PublicKey publicKey{};
    // The last 32 bytes of a libsodium secret key are its public key, so this only copies them
    // out.
    crypto_sign_ed25519_sk_to_pk(publicKey.data(), secret->data());
    sodium_memzero(secret->data(), secret->size());
    return ToBase64(publicKey.data(), publicKey.size());
}

bool SignBytes(std::string_view secretKeyText, std::string_view bytes, std::string& signature) {
    return Sign(secretKeyText, signature, [bytes](crypto_sign_state& state) {
               crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()),
                                  bytes.size());
               return 0;
           }) == 0;
}

int SignFile(std::string_view secretKeyText, int fd, std::string& signature) {
    return Sign(secretKeyText, signature,
                [fd](crypto_sign_state& state) { return HashFile(state, fd); });
}

SignatureCheck VerifyBytes(std::string_view publicKeyText, std::string_view bytes,
                           std::string_view signature) {
    return Verify(publicKeyText, signature, [bytes](crypto_sign_state& state) {
        crypto_sign_update(&state, reinterpret_cast<const unsigned char*>(bytes.data()),
                           bytes.size());
        return 0;
    });
}

SignatureCheck VerifyFile(std::string_view publicKeyText, int fd, std::string_view signature) {
    return Verify(publicKeyText, signature,
                  [fd](crypto_sign_state& state) { return HashFile(state, fd); });
}

// Only the form is tested, Base64 of exactly 32 bytes, not whether any signature could match the
// key.
bool IsPublicKeyText(std::string_view publicKeyText) {
    return FromBase64<crypto_sign_PUBLICKEYBYTES>(publicKeyText).has_value();
}

}  // namespace twinfold
