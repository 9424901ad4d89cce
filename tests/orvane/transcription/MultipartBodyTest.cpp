/*
 * Tests writeMultipartBody's byte layout, field order and filtering. Also checks the shape of
 * boundaries from makeMultipartBoundary and the header built by multipartContentType.
 */
#include "orvane/transcription/MultipartBody.h"

#include "platform/sim/SimCrypto.h"

#include <gtest/gtest.h>

#include <regex>

using namespace orvane;

namespace {

TEST(MultipartBody, FieldsAreSortedFixedFirstAndTheFileComesLast) {
    // The first map is written sorted and whole, including its empty value. The second map is
    // sorted separately after it and loses its empty and absent values, yet its duplicate model is
    // still written. The quote in the filename is written unescaped, and the NUL byte in the file
    // survives.
    const auto body = writeMultipartBody(
        "B", {{"model", "tavrin"}, {"language", "ru"}, {"empty", ""}},
        {{"zeta", "z"}, {"alpha", "a"}, {"skipped", ""}, {"absent", std::nullopt}, {"model", "custom"}}, "file",
        "rec\"ord.ogg", "audio/ogg", std::string("Og\0gS", 5));
    const std::string expected = "--B\r\nContent-Disposition: form-data; name=\"empty\"\r\n\r\n\r\n"
                                 "--B\r\nContent-Disposition: form-data; name=\"language\"\r\n\r\nru\r\n"
                                 "--B\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\ntavrin\r\n"
                                 "--B\r\nContent-Disposition: form-data; name=\"alpha\"\r\n\r\na\r\n"
                                 "--B\r\nContent-Disposition: form-data; name=\"model\"\r\n\r\ncustom\r\n"
                                 "--B\r\nContent-Disposition: form-data; name=\"zeta\"\r\n\r\nz\r\n"
                                 "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"rec\"ord.ogg\"\r\n"
                                 "Content-Type: audio/ogg\r\n\r\n" +
                                 std::string("Og\0gS", 5) + "\r\n--B--\r\n";
    EXPECT_EQ(body, expected);
}

TEST(MultipartBody, WithoutFieldsTheBodyIsTheFilePartAndTheClosingDelimiter) {
    EXPECT_EQ(writeMultipartBody("Boundary-1", {}, {}, "file", "a.wav", "audio/wav", ""),
              "--Boundary-1\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.wav\"\r\n"
              "Content-Type: audio/wav\r\n\r\n\r\n--Boundary-1--\r\n");
}

TEST(MultipartBody, FieldOrderIsByteOrderOfTheNames) {
    const auto body = writeMultipartBody("B", {}, {{"b", "1"}, {"B", "2"}, {"_", "3"}, {"a", "4"}}, "f", "n", "t", "");
    // Byte order puts 'B' (0x42) before '_' (0x5F), '_' before 'a' (0x61), and 'a' before 'b'
    // (0x62).
    EXPECT_LT(body.find("name=\"B\""), body.find("name=\"_\""));
    EXPECT_LT(body.find("name=\"_\""), body.find("name=\"a\""));
    EXPECT_LT(body.find("name=\"a\""), body.find("name=\"b\""));
}

TEST(MultipartBody, EveryBoundaryIsNewAndHasTheUpperCaseForm) {
    platform::sim::SimCrypto crypto;
    const auto first = makeMultipartBoundary(crypto);
    const auto second = makeMultipartBoundary(crypto);
    EXPECT_NE(first, second);
    // 45 characters are "Boundary-" (9) plus a 36-character upper-case version-4 UUID.
    EXPECT_EQ(first.size(), 45u);
    EXPECT_TRUE(std::regex_match(first, std::regex("Boundary-[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
                                                   "[0-9A-F]{12}")))
        << first;
    EXPECT_EQ(multipartContentType(first), "multipart/form-data; boundary=" + first);
}

} // namespace
