/*
 * Tests Uuid parsing, formatting and creation from random bytes. parse accepts either letter case
 * in the hyphenated 8-4-4-4-12 form only, formatting gives upper or lower case on request, and
 * fromRandomBytes forces the version and variant bits whatever the bytes are.
 */
#include "platform/Uuid.h"

#include <gtest/gtest.h>

namespace orvane::platform {
namespace {

TEST(Uuid, ParsesAndFormatsBothCases) {
    auto uuid = Uuid::parse("e621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    ASSERT_TRUE(uuid);
    EXPECT_EQ(uuid->upperString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(uuid->lowerString(), "e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
}

TEST(Uuid, RejectsMalformedText) {
    // Each bad text breaks one rule: empty, no hyphens, braces, a non-hex digit, a leading space,
    // or a hyphen one place off.
    const char* bad[] = {"",
                         "e621e1f8c36c495a93fc0c247a3e6e5f",
                         "{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}",
                         "e621e1f8-c36c-495a-93fc-0c247a3e6e5g",
                         " e621e1f8-c36c-495a-93fc-0c247a3e6e5f",
                         "e621e1f8-c36c-495a-93fc0-c247a3e6e5f"};
    for (auto text : bad)
        EXPECT_FALSE(Uuid::parse(text)) << text;
}

TEST(Uuid, RandomBytesBecomeVersionFourWithTheStandardVariant) {
    // All-ones bytes show which bits are cleared: the version nibble becomes 4 and the variant's
    // top bits 10, giving 4fff and bfff.
    std::array<std::uint8_t, 16> ones;
    ones.fill(0xff);
    auto uuid = Uuid::fromRandomBytes(ones);
    EXPECT_EQ(uuid.version(), 4);
    EXPECT_EQ(uuid.lowerString(), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    // All-zero bytes show which bits are set: 4000 and 8000.
    std::array<std::uint8_t, 16> zeros{};
    EXPECT_EQ(Uuid::fromRandomBytes(zeros).lowerString(), "00000000-0000-4000-8000-000000000000");
}

} // namespace
} // namespace orvane::platform
