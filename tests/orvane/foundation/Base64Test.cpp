/*
 * Checks base64 encoding against the standard test vectors, including the padded lengths and bytes
 * above 0x7F or zero, and that decoding round-trips them. It also checks that decoding refuses any
 * text outside the strict padded form.
 */
#include "orvane/foundation/Base64.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

TEST(Base64, EncodesTheStandardVectorsAndDecodesThemBack) {
    const std::vector<std::pair<std::string, std::string>> vectors = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xff\xfe\x00", 3), "//4A"},
    };
    for (const auto& [plain, encoded] : vectors) {
        EXPECT_EQ(base64Encode(plain), encoded);
        EXPECT_EQ(base64Decode(encoded), plain) << encoded;
    }
}

TEST(Base64, DecodingRefusesAnythingOutsideTheStrictForm) {
    // Refused are: a short final group ("Zg=", "Zg"), too much padding ("Z==="), padding not at
    // the end, surrounding whitespace, and '-' and '_', which belong only to the URL-safe
    // alphabet.
    for (const std::string text : {"Zg=", "Zg", "Zg==Zg==", "Z===", "Zm9v\n", " Zm9v", "Zm-_", "Zm9v=", "=Zm9"}) {
        EXPECT_FALSE(base64Decode(text)) << text;
    }
}

} // namespace
