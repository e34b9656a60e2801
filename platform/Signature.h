#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Detached Ed25519 signatures for published files. A file is signed over its SHA-512 digest
// (the pre-hashed form of Ed25519), so a file of any size is signed and checked while it is
// read, never held whole in memory. A signature is the 64 raw bytes kept in "<file>.sig".
//
// Keys travel as text: the public key is the Base64 form of its 32 bytes (what the setting
// "UpdatePublicKey" holds), the secret key the Base64 form of its 64 bytes followed by a
// line end (what a key file holds).

namespace twinfold {

inline constexpr size_t kSignatureBytes = 64;
inline constexpr char kSignatureSuffix[] = ".sig";

enum class SignatureCheck {
    kValid,
    kNoKey,         // the public key text is empty
    kBadKey,        // the public key text is not a key
    kBadSignature,  // wrong length, another key, or content changed after signing
    kReadError,     // the content could not be read
};

struct SigningKeys {
    std::string publicKeyText;
    std::string secretKeyText;
};

// A fresh key pair. False only when the library cannot start.
[[nodiscard]] bool GenerateSigningKeys(SigningKeys& keys);

// The public key text of a secret key text; empty when the text is not a secret key.
[[nodiscard]] std::string PublicKeyOfSecretKey(std::string_view secretKeyText);

// Signs bytes with a secret key text. False when the text is not a secret key.
[[nodiscard]] bool SignBytes(std::string_view secretKeyText, std::string_view bytes,
                             std::string& signature);

// Signs what an open file holds from its start to its end (read with pread, so the file
// offset does not move). Returns 0, EINVAL for a text that is not a secret key, or the errno
// of a read.
[[nodiscard]] int SignFile(std::string_view secretKeyText, int fd, std::string& signature);

[[nodiscard]] SignatureCheck VerifyBytes(std::string_view publicKeyText, std::string_view bytes,
                                         std::string_view signature);

// Checks what an open file holds from its start to its end.
[[nodiscard]] SignatureCheck VerifyFile(std::string_view publicKeyText, int fd,
                                        std::string_view signature);

// True when the text is the Base64 form of a public key.
[[nodiscard]] bool IsPublicKeyText(std::string_view publicKeyText);

}  // namespace twinfold
