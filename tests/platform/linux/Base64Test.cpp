/*
 * Checks base64Encode and base64Decode against the standard vectors in both directions, including
 * bytes above 0x7f and a NUL. Decoding must refuse any text that is not canonical padded output.
 */
#include "platform/linux/Base64.h"

#include <gtest/gtest.h>

namespace orvane::platform::linux_host {
namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [plain, encoded] : cases) {
        std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
        EXPECT_EQ(base64Encode(bytes), encoded);
        EXPECT_EQ(base64Decode(encoded), bytes) << encoded;
    }
}

TEST(Base64, RejectsAnythingButCanonicalText) {
    // Refused: short or missing padding, excess padding, nonzero unused bits ("Zh=="), a trailing
    // newline, the URL-safe alphabet, and '=' before the end.
    for (const char* bad : {"Zg=", "Zg", "Z===", "Zh==", "Zm9v\n", "Zm-v", "=Zm9", "Zm=v"})
        EXPECT_FALSE(base64Decode(bad)) << bad;
}

} // namespace
} // namespace orvane::platform::linux_host
