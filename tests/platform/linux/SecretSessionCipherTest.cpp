/*
 * Checks a key-agreement session cipher: each side generates a key pair, agrees on a shared key
 * from the other's public key, then seals bytes into parameters plus a padded value that the other
 * side opens back. A third party that agreed with one side's key cannot recover the plaintext.
 * Public keys that would make the shared value predictable are refused, and sealing or opening
 * before agreement fails.
 */
#include "platform/linux/secrets/SecretSessionCipher.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>

#include <memory>
#include <string>
#include <vector>

namespace orvane::platform::linux_host {
namespace {

// Raw bytes of the text with no terminator, so an empty string gives an empty plaintext.
std::vector<std::uint8_t> cipherBytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// The group's prime plus `offset`, as a public key on the wire.
std::vector<std::uint8_t> primePlus(long offset) {
    // Starts from the 1024-bit prime of RFC 2409 and writes the result big-endian, which is 128
    // bytes for offsets -1, 0 and 1.
    std::unique_ptr<BIGNUM, decltype(&BN_free)> number(BN_get_rfc2409_prime_1024(nullptr), BN_free);
    if (offset < 0)
        BN_sub_word(number.get(), static_cast<BN_ULONG>(-offset));
    else
        BN_add_word(number.get(), static_cast<BN_ULONG>(offset));
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(BN_num_bytes(number.get())));
    BN_bn2bin(number.get(), bytes.data());
    return bytes;
}

TEST(SecretSessionCipher, TwoSidesThatAgreeReadWhatTheOtherSealsAndAThirdCannot) {
    auto ours = SecretSessionCipher::generate();
    auto theirs = SecretSessionCipher::generate();
    auto stranger = SecretSessionCipher::generate();
    ASSERT_TRUE(ours && theirs && stranger);
    ASSERT_TRUE(ours->agree(theirs->publicKey()));
    ASSERT_TRUE(theirs->agree(ours->publicKey()));
    ASSERT_TRUE(stranger->agree(theirs->publicKey()));

    // Three inputs: empty, exactly one block, and bytes that are not text. Their sealed sizes are
    // 16, 32 and 16.
    for (const auto& plain : {cipherBytes(""), cipherBytes("sixteen bytes!!!"), std::vector<std::uint8_t>{0, 255, 0}}) {
        auto sealed = ours->seal(plain);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(sealed->parameters.size(), 16u);
        // PKCS#7 always pads, so a whole block of input grows by a block.
        EXPECT_EQ(sealed->value.size(), (plain.size() / 16 + 1) * 16);
        EXPECT_EQ(theirs->open(*sealed), plain);
        // The stranger's derived key differs, so opening either fails or yields other bytes.
        const auto misread = stranger->open(*sealed);
        EXPECT_TRUE(!misread || *misread != plain);
    }
}

TEST(SecretSessionCipher, RefusesPublicKeysThatWouldGiveTheSharedValueAway) {
    auto cipher = SecretSessionCipher::generate();
    ASSERT_TRUE(cipher);
    const std::vector<std::vector<std::uint8_t>> refused{
        {}, {0x00}, {0x01}, primePlus(-1), primePlus(0), primePlus(1),
    };
    for (const auto& key : refused)
        EXPECT_FALSE(cipher->agree(key)) << key.size();
    EXPECT_TRUE(cipher->agree(std::vector<std::uint8_t>{0x02}));
}

TEST(SecretSessionCipher, NeitherSealsNorOpensBeforeAKeyIsAgreed) {
    auto cipher = SecretSessionCipher::generate();
    ASSERT_TRUE(cipher);
    EXPECT_EQ(cipher->publicKey().size(), 128u);
    EXPECT_FALSE(cipher->seal(cipherBytes("secret")));
    EXPECT_FALSE(cipher->open({std::vector<std::uint8_t>(16), std::vector<std::uint8_t>(16)}));
}

} // namespace
} // namespace orvane::platform::linux_host
