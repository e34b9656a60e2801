// Detached signatures: what one key signs, only that key's public half accepts, and only for
// the very bytes signed.

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/Signature.h"
#include "tests/support/TempDir.h"

namespace twinfold {
namespace {

// Signs the same content once through a file descriptor and once from memory, then verifies each
// signature through the other route, so the two must agree on what is signed. After that one thing
// at a time is altered, the content, the signature or the key, and each change must give a bad
// signature.
TEST(Signature, FileAndBytesSignaturesAgreeAndRefuseAnyChange) {
    SigningKeys keys;
    ASSERT_TRUE(GenerateSigningKeys(keys));
    EXPECT_TRUE(IsPublicKeyText(keys.publicKeyText));
    EXPECT_EQ(PublicKeyOfSecretKey(keys.secretKeyText), keys.publicKeyText);

    test::TempDir dir;
    // 204807 bytes: the odd 7 make the last block a short one when reading in whole kilobytes.
    std::string content(200 * 1024 + 7, 'x');  // more than one read buffer
    content[100] = 'y';
    test::WriteFile(dir / "file", content);
    const int fd = open((dir / "file").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string fromFile;
    ASSERT_EQ(SignFile(keys.secretKeyText, fd, fromFile), 0);
    EXPECT_EQ(fromFile.size(), kSignatureBytes);
    std::string fromBytes;
    ASSERT_TRUE(SignBytes(keys.secretKeyText, content, fromBytes));
    // The descriptor is not rewound here after SignFile read it, so signing and verifying must
    // cope with the file offset themselves.
    EXPECT_EQ(VerifyFile(keys.publicKeyText, fd, fromBytes), SignatureCheck::kValid);
    EXPECT_EQ(VerifyBytes(keys.publicKeyText, content, fromFile), SignatureCheck::kValid);
    close(fd);

    std::string changed = content;
    // Flips the lowest bit of the very last byte, 'x' to 'y', which a reader that dropped the tail
    // would miss.
    changed[changed.size() - 1] ^= 1;
    EXPECT_EQ(VerifyBytes(keys.publicKeyText, changed, fromFile), SignatureCheck::kBadSignature);
    EXPECT_EQ(VerifyBytes(keys.publicKeyText, content + "z", fromFile),
              SignatureCheck::kBadSignature);
    std::string badSignature = fromFile;
    badSignature[3] ^= 0x40;
    EXPECT_EQ(VerifyBytes(keys.publicKeyText, content, badSignature),
              SignatureCheck::kBadSignature);
    // One byte short, and then empty: a wrong length counts as a bad signature, not as a separate
    // error.
    EXPECT_EQ(VerifyBytes(keys.publicKeyText, content, fromFile.substr(1)),
              SignatureCheck::kBadSignature);
    EXPECT_EQ(VerifyBytes(keys.publicKeyText, content, ""), SignatureCheck::kBadSignature);

    SigningKeys other;
    ASSERT_TRUE(GenerateSigningKeys(other));
    EXPECT_NE(other.publicKeyText, keys.publicKeyText);
    EXPECT_EQ(VerifyBytes(other.publicKeyText, content, fromFile), SignatureCheck::kBadSignature);
}

TEST(Signature, KeysThatAreNoKeys) {
    // An empty or blank key means none is set, which callers can tell from a key that is there but
    // malformed.
    EXPECT_EQ(VerifyBytes("", "a", std::string(64, 'a')), SignatureCheck::kNoKey);
    EXPECT_EQ(VerifyBytes("  \n", "a", std::string(64, 'a')), SignatureCheck::kNoKey);
    EXPECT_EQ(VerifyBytes("not base64!", "a", std::string(64, 'a')), SignatureCheck::kBadKey);
    // Well-formed Base64, but it decodes to only three bytes, so passing the decoder is not
    // enough.
    EXPECT_EQ(VerifyBytes("AAAA", "a", std::string(64, 'a')), SignatureCheck::kBadKey);
    std::string signature;
    EXPECT_FALSE(SignBytes("AAAA", "a", signature));
    EXPECT_EQ(PublicKeyOfSecretKey("AAAA"), "");
    SigningKeys keys;
    ASSERT_TRUE(GenerateSigningKeys(keys));
    // A secret key is not a public key, and the other way round.
    EXPECT_FALSE(IsPublicKeyText(keys.secretKeyText));
    // The public text handed in where a secret key belongs must fail, not yield a signature nobody
    // can verify.
    EXPECT_FALSE(SignBytes(keys.publicKeyText, "a", signature));
}

}  // namespace
}  // namespace twinfold
