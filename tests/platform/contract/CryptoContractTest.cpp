/*
 * Runs one typed suite against the simulated and the Linux Crypto: SHA-256 of whole inputs and of
 * the same inputs fed in pieces must equal fixed lowercase hex digests, random buffers of several
 * lengths must be filled and differ, and 256 random UUIDs must be version 4, of the expected
 * variant and all distinct.
 */
#include "platform/Crypto.h"

#include "platform/linux/LinuxCrypto.h"
#include "platform/sim/SimCrypto.h"
#include "tests/platform/contract/ContractTesting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace orvane::platform {
namespace {

struct SimCryptoWorld {
    static constexpr std::string_view kName = "Sim";
    sim::SimCrypto crypto;
};

struct LinuxCryptoWorld {
    static constexpr std::string_view kName = "Linux";
    linux_host::LinuxCrypto crypto;
};

template <class World>
class CryptoContract : public ::testing::Test {
protected:
    World world;
    // Tests reach the implementation only through the Crypto interface.
    Crypto& crypto() { return world.crypto; }
};

using CryptoImplementations = ::testing::Types<SimCryptoWorld, LinuxCryptoWorld>;
TYPED_TEST_SUITE(CryptoContract, CryptoImplementations, testsupport::ImplementationName);

TYPED_TEST(CryptoContract, DigestsMatchTheStandardVectorsWholeAndInPieces) {
    struct Case {
        std::string input;
        const char* digest;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqr"
         "stu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    };
    // Pieces that end just before, on and just after a 64-byte block boundary, then the rest.
    const std::size_t pieceSizes[] = {0, 1, 62, 1, 64, 65};
    // Each input is hashed once whole and once in pieces; both must give the same digest.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 16));
        EXPECT_EQ(toLowerHex(this->crypto().sha256(c.input)), c.digest);

        auto hasher = this->crypto().makeSha256Hasher();
        std::string_view rest = c.input;
        for (auto size : pieceSizes) {
            // A piece is cut short once the input runs out: for "abc" the pieces are "", "a",
            // "bc", then empty ones. Only the 112-byte input crosses the 64-byte boundary with all
            // of them.
            auto piece = rest.substr(0, std::min(size, rest.size()));
            hasher->update(piece);
            rest.remove_prefix(piece.size());
        }
        // The piece sizes add up to 193 bytes, more than any input, so this last update is always
        // empty and checks that empty updates change nothing.
        hasher->update(rest);
        EXPECT_EQ(toLowerHex(hasher->finish()), c.digest);
    }
}

TYPED_TEST(CryptoContract, RandomBytesFillEveryLengthAndDoNotRepeat) {
    for (std::size_t length : {0u, 1u, 31u, 32u, 33u, 4096u}) {
        // Buffers start zeroed, so a call that wrote nothing fails the non-zero check.
        std::vector<std::uint8_t> first(length, 0), second(length, 0);
        ASSERT_TRUE(this->crypto().randomBytes(first)) << length;
        ASSERT_TRUE(this->crypto().randomBytes(second)) << length;
        // Shorter buffers are only required to be accepted, since so few random bytes could repeat
        // or all be zero.
        if (length >= 16) {
            EXPECT_NE(first, second) << length;
            EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](auto b) { return b != 0; })) << length;
        }
    }
}

TYPED_TEST(CryptoContract, RandomUuidsAreVersionFourAndDistinct) {
    std::set<Uuid> seen;
    // All 256 must be version 4 and of the variant below.
    for (int i = 0; i < 256; ++i) {
        auto uuid = this->crypto().randomUuid();
        EXPECT_EQ(uuid.version(), 4);
        EXPECT_EQ(uuid.bytes[8] & 0xc0, 0x80); // the RFC 4122 variant
        seen.insert(uuid);
    }
    // A set of 256 means no UUID was drawn twice.
    EXPECT_EQ(seen.size(), 256u);
}

} // namespace
} // namespace orvane::platform
