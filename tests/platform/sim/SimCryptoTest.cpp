/*
 * Tests the simulated crypto service. SHA-256 must match the expected hex digests. Feeding the
 * input in two pieces at split points around the 64-byte block must give the one-shot digest.
 * Equal seeds must give equal, distinct version-4 UUIDs. A forced random-source failure must
 * surface as a false return or a `CryptoError`.
 */
#include "platform/sim/SimCrypto.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orvane::platform::sim {
namespace {

struct DigestCase {
    std::string input;
    std::string hex;
};

const DigestCase kDigests[] = {
    {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
};

TEST(SimCrypto, Sha256MatchesKnownDigests) {
    SimCrypto crypto;
    for (const auto& c : kDigests)
        EXPECT_EQ(toLowerHex(crypto.sha256(c.input)), c.hex) << c.input.size();
}

TEST(SimCrypto, IncrementalHashEqualsOneShotAcrossBlockBoundaries) {
    SimCrypto crypto;
    std::string input(200, 'x');
    // Splits 55 and 56 sit at the edge where the length still fits in the last block, and 63, 64
    // and 65 sit at the block edge. Splits 0 and 200 make the first or the second update empty.
    for (std::size_t split : {0u, 1u, 55u, 56u, 63u, 64u, 65u, 128u, 200u}) {
        auto hasher = crypto.makeSha256Hasher();
        hasher->update(std::string_view(input).substr(0, split));
        hasher->update(std::string_view(input).substr(split));
        EXPECT_EQ(hasher->finish(), crypto.sha256(input)) << split;
    }
}

TEST(SimCrypto, SameSeedGivesSameUuidsAndThemAreDistinct) {
    SimCrypto a(7), b(7);
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        auto uuid = a.randomUuid();
        EXPECT_EQ(uuid, b.randomUuid());
        EXPECT_EQ(uuid.version(), 4);
        seen.insert(uuid.lowerString());
    }
    // All 100 UUIDs from one seed must differ, compared through their lowercase text.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(SimCrypto, RefusedRandomSourceIsReportedNotHidden) {
    SimCrypto crypto;
    crypto.setRandomFails(true);
    std::array<std::uint8_t, 4> out{};
    // `randomBytes` reports the refusal as false, while `randomUuid`, which has no failure return,
    // throws.
    EXPECT_FALSE(crypto.randomBytes(out));
    EXPECT_THROW(crypto.randomUuid(), CryptoError);
}

} // namespace
} // namespace orvane::platform::sim
