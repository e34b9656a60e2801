#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

// Secrets that must be stored (the network password of a job) are kept protected for the
// user who runs the program: sealed with a random key that only this user can read, in
// $XDG_CONFIG_HOME/Twinfold/user.key (mode 0600, made on first use). A protected value is
// Base64 text of a short tag, the nonce and the sealed box; it opens only with the same key,
// so a file taken to another user or another machine does not give the secret away.

namespace twinfold {

// The path of the current user's key file.
[[nodiscard]] std::string UserKeyPath();

class SecretProtector {
  public:
    enum class KeyUse {
        kReadExisting,     // for opening values: a missing key simply opens nothing
        kCreateIfMissing,  // for protecting values: the key is made on first use
    };

    // The protector of the current user. When the key cannot be had, ready() is false and
    // error() says why in a few words.
    [[nodiscard]] static SecretProtector ForCurrentUser(KeyUse use);

    SecretProtector(const SecretProtector&) = default;
    SecretProtector& operator=(const SecretProtector&) = default;
    ~SecretProtector();

    [[nodiscard]] bool ready() const { return m_ready; }
    [[nodiscard]] const std::string& error() const { return m_error; }

    // The protected form of a secret; empty when the protector is not ready.
    [[nodiscard]] std::string Protect(std::string_view secret) const;
    // The secret of a protected value; nothing when the text is not a value protected with
    // this key (not Base64, another tag, another key, altered bytes) or the protector is not
    // ready.
    [[nodiscard]] std::optional<std::string> Unprotect(std::string_view text) const;

  private:
    static constexpr size_t kKeyBytes = 32;

    SecretProtector() = default;

    std::array<unsigned char, kKeyBytes> m_key{};
    bool m_ready = false;
    std::string m_error;
};

}  // namespace twinfold
