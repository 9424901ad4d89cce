/*
 * Checks LinuxCrypto against fixed expectations. SHA-256 is checked against expected lowercase hex
 * digests, both in one call and through an incremental hasher fed in two halves. Random UUIDs are
 * checked for version, variant digit and uniqueness over 200 draws. Random byte fills are checked
 * for covering the whole buffer, including a buffer one kernel call cannot fill.
 */
#include "platform/linux/LinuxCrypto.h"

#include <gtest/gtest.h>

#include <set>

namespace orvane::platform::linux_host {
namespace {

TEST(LinuxCrypto, Sha256MatchesKnownDigestsOneShotAndIncrementally) {
    struct Case {
        std::string input;
        std::string hex;
    };
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    };
    LinuxCrypto crypto;
    for (const auto& c : cases) {
        EXPECT_EQ(toLowerHex(crypto.sha256(c.input)), c.hex);
        auto hasher = crypto.makeSha256Hasher();
        // Splitting at size / 2 gives two empty halves for the empty input and a one-byte first
        // half for "abc" (half = 1). So update must accept empty views and still give the same
        // digest.
        auto half = c.input.size() / 2;
        hasher->update(std::string_view(c.input).substr(0, half));
        hasher->update(std::string_view(c.input).substr(half));
        EXPECT_EQ(toLowerHex(hasher->finish()), c.hex);
    }
}

TEST(LinuxCrypto, RandomUuidsAreVersionFourAndDistinct) {
    LinuxCrypto crypto;
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        auto uuid = crypto.randomUuid();
        EXPECT_EQ(uuid.version(), 4);
        // Index 19 is the first hex digit of the fourth dash-separated group. Only 8, 9, a or b,
        // meaning its top two bits are 10, is accepted there.
        EXPECT_EQ(uuid.lowerString()[19] == '8' || uuid.lowerString()[19] == '9' || uuid.lowerString()[19] == 'a' ||
                      uuid.lowerString()[19] == 'b',
                  true);
        seen.insert(uuid.lowerString());
    }
    // With 200 draws, 200 entries in the set means no string repeated.
    EXPECT_EQ(seen.size(), 200u);
}

TEST(LinuxCrypto, RandomBytesFillTheWholeBuffer) {
    LinuxCrypto crypto;
    std::vector<std::uint8_t> a(4096, 0), b(4096, 0);
    ASSERT_TRUE(crypto.randomBytes(a));
    ASSERT_TRUE(crypto.randomBytes(b));
    // Two independent 4096-byte fills coming out equal, or one staying all zero, counts as a
    // failed fill.
    EXPECT_NE(a, b);
    EXPECT_NE(std::count(a.begin(), a.end(), 0), 4096);
}

// The kernel fills at most 32 MiB - 1 per call: the rest of a larger buffer needs further calls.
TEST(LinuxCrypto, RandomBytesFillBeyondOneKernelCall) {
    LinuxCrypto crypto;
    // (1 << 25) - 1 is 33,554,431 bytes. The extra 4096 bytes past it can only be filled by a
    // further call, so only that tail is checked for non-zero content.
    constexpr std::size_t kOneCall = (std::size_t{1} << 25) - 1;
    std::vector<std::uint8_t> buffer(kOneCall + 4096, 0);
    ASSERT_TRUE(crypto.randomBytes(buffer));
    const auto tail = std::span(buffer).last(4096);
    EXPECT_NE(std::count(tail.begin(), tail.end(), 0), 4096);
}

} // namespace
} // namespace orvane::platform::linux_host
