/*
 * Checks parseOutsideJson, which turns outside text into an nlohmann document or refuses it with
 * an error code and message. Byte-size and nesting-depth limits come from OutsideJsonLimits, whose
 * defaults a caller can override per call. The tests pin which code each kind of hostile input
 * gets and show that the limits are checked at their exact boundaries.
 */
#include "orvane/foundation/OutsideJson.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace {

using orvane::OutsideJsonErrorCode;
using orvane::OutsideJsonLimits;
using orvane::parseOutsideJson;

// Returns nullopt when the text parses, so a single comparison covers both success and the
// expected code.
std::optional<OutsideJsonErrorCode> refusal(std::string_view text, OutsideJsonLimits limits = {}) {
    const auto parsed = parseOutsideJson(text, limits);
    return parsed ? std::nullopt : std::optional(parsed.error().code());
}

// For example, nested(3) is [[[]]], three levels of arrays.
std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(OutsideJson, RefusesHostileDocumentsWithTheirCode) {
    using Code = OutsideJsonErrorCode;
    // Out-of-range numbers, even nested, have their own code. Trailing text (including anything
    // after an embedded NUL), empty input, a lone surrogate escape and NaN are malformed. Raw
    // invalid UTF-8 in a string or key is its own case. 100000 unclosed braces count as too deep
    // rather than malformed, so depth is refused before the missing end is reached.
    const std::pair<std::string, Code> cases[] = {
        {"1e400", Code::numberOutOfRange},
        {"-1E+400", Code::numberOutOfRange},
        {R"({"a":[1,{"b":1e400}]})", Code::numberOutOfRange},
        {"{} x", Code::malformed},
        {"[1]]", Code::malformed},
        {std::string("{}\0", 3), Code::malformed},
        {std::string("[1]\0,2]", 7), Code::malformed},
        {std::string("[\"a\0b\"]", 7), Code::malformed},
        {"", Code::malformed},
        {" \n", Code::malformed},
        {"{\"a\":}", Code::malformed},
        {R"("\ud800")", Code::malformed}, // a lone surrogate escape
        {"[NaN]", Code::malformed},
        {"\"\xFF\"", Code::invalidUtf8},
        {"[\"\xC0\xAF\"]", Code::invalidUtf8},
        {"{\"\xED\xA0\x80\":1}", Code::invalidUtf8},
        {nested(100'000), Code::tooDeep},
        {std::string(100'000, '{'), Code::tooDeep},
    };
    for (const auto& [text, code] : cases) {
        EXPECT_EQ(refusal(text), code) << text.substr(0, 40);
    }
}

TEST(OutsideJson, RefusesTextBeyondTheByteLimitBeforeReadingIt) {
    // A 64 MiB array of zeros would take half a gigabyte as a document.
    std::string huge(64 * 1024 * 1024, '0');
    // Zeros with commas at the even indices make a valid array of single zeros, so only its size
    // can cause the refusal.
    huge.front() = '[';
    for (std::size_t i = 2; i + 1 < huge.size(); i += 2) {
        huge[i] = ',';
    }
    huge.back() = ']';
    const auto parsed = parseOutsideJson(huge);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().code(), OutsideJsonErrorCode::tooLarge);
    // The message includes the text's size in bytes.
    EXPECT_NE(parsed.error().message().find(std::to_string(huge.size())), std::string::npos);
}

TEST(OutsideJson, LimitsAreTheCallersChoice) {
    // maxBytes is inclusive: the five-byte text passes at 5 and fails at 4. maxDepth counts
    // container levels, so a scalar passes even with depth 0, and exactly the default depth is
    // allowed.
    EXPECT_EQ(refusal("[1,2]", {.maxBytes = 4}), OutsideJsonErrorCode::tooLarge);
    EXPECT_EQ(refusal("[1,2]", {.maxBytes = 5}), std::nullopt);
    EXPECT_EQ(refusal(nested(3), {.maxDepth = 2}), OutsideJsonErrorCode::tooDeep);
    EXPECT_EQ(refusal(nested(2), {.maxDepth = 2}), std::nullopt);
    EXPECT_EQ(refusal("7", {.maxDepth = 0}), std::nullopt);
    EXPECT_EQ(refusal(nested(OutsideJsonLimits{}.maxDepth)), std::nullopt);
    EXPECT_EQ(refusal(nested(OutsideJsonLimits{}.maxDepth + 1)), OutsideJsonErrorCode::tooDeep);
}

TEST(OutsideJson, BracketsInsideStringsDoNotCountAsNesting) {
    // A single string holds 1000 brackets, an escaped quote and 1000 braces, which is 2001
    // characters once the escape is read. A depth count that ignored strings or escapes would
    // refuse it.
    const std::string text = "[\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"]";
    const auto parsed = parseOutsideJson(text);
    ASSERT_TRUE(parsed) << parsed.error().message();
    EXPECT_EQ(parsed->at(0).get<std::string>().size(), 2001u);
}

TEST(OutsideJson, ReturnsTheDocumentOfWellFormedText) {
    const auto parsed = parseOutsideJson("\xEF\xBB\xBF {\"a\": [1, 2.5, \"Привет\", null, true], \"b\": 1e-400}\n");
    ASSERT_TRUE(parsed) << parsed.error().message();
    // Whitespace and leading bytes before the object are accepted, and the values inside come back
    // with their types.
    EXPECT_EQ(parsed->at("a").at(1).get<double>(), 2.5);
    EXPECT_EQ(parsed->at("a").at(2).get<std::string>(), "Привет");
    EXPECT_EQ(parsed->at("b").get<double>(), 0.0); // underflow is finite: it reads as zero
}

TEST(OutsideJson, ErrorsNameTheirCode) {
    const auto parsed = parseOutsideJson("[1e400]");
    ASSERT_FALSE(parsed);
    // The message starts with the code's name, and a separate detail is filled in as well.
    EXPECT_TRUE(parsed.error().message().starts_with("numberOutOfRange: "));
    EXPECT_FALSE(parsed.error().detail().empty());
}

} // namespace
