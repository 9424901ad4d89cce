/*
 * Pins the exact bytes JsonWriter produces for nlohmann ordered_json values under its three
 * options: key order, slash escaping and pretty printing. One case table feeds three tests: exact
 * output, parsing back to the same value, and appending after existing text. Further tests cover
 * values with no JSON text, quoting single strings, leaving the output untouched on failure, and
 * formatDouble text that reads back to the identical bits.
 */
#include "orvane/foundation/JsonWriter.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

// One row of the shared table: writing value with options must give expected byte for byte.
struct WriteCase {
    const char* name;
    Json value;
    JsonWriterOptions options;
    std::string expected;
};

// The option fields are, in order, key order, whether to escape slashes, and whether to pretty
// print. The default {} keeps insertion order, escapes slashes and is compact.
JsonWriterOptions sortedKeys() {
    return {JsonKeyOrder::sorted, true, false};
}
JsonWriterOptions unescapedSlashes() {
    return {JsonKeyOrder::insertion, false, false};
}
JsonWriterOptions pretty() {
    return {JsonKeyOrder::sorted, false, true};
}

// Adds members one by one so the ordered_json object keeps the list's order. A repeated key would
// overwrite the earlier value in place.
Json object(std::initializer_list<std::pair<std::string, Json>> members) {
    Json o = Json::object();
    for (const auto& [k, v] : members) {
        o[k] = v;
    }
    return o;
}

std::vector<WriteCase> writeCases() {
    // Sorted keys compare by code point, so B precedes a and Cyrillic follows z. Only quote,
    // backslash, slash and control characters are escaped, while DEL and non-ASCII text are
    // written raw. Doubles use their shortest round-trip text. They are plain from 0.0001 up to
    // just below 2^53 and in exponent form outside that range, so 0.00001 becomes 1e-05.
    return {
        {"insertion order kept",
         object({{"schema", 1}, {"revision", 2}, {"total_budget_ms", 20000}}),
         {},
         R"({"schema":1,"revision":2,"total_budget_ms":20000})"},
        {"sorted keys", object({{"b", 1}, {"a", 2}, {"ab", 3}, {"B", 4}}), sortedKeys(),
         R"({"B":4,"a":2,"ab":3,"b":1})"},
        {"sorted keys at every level",
         object({{"z", object({{"y", 1}, {"x", 2}})}, {"a", Json::array({object({{"d", 1}, {"c", 2}})})}}),
         sortedKeys(), R"({"a":[{"c":2,"d":1}],"z":{"x":2,"y":1}})"},
        {"sorted by code point, Cyrillic after Latin", object({{"я", 1}, {"z", 2}, {"а", 3}}), sortedKeys(),
         R"({"z":2,"а":3,"я":1})"},
        {"slash escaped by default", object({{"url", "https://a.b/c"}}), {}, R"({"url":"https:\/\/a.b\/c"})"},
        {"slash left alone when asked", object({{"url", "https://a.b/c"}}), unescapedSlashes(),
         R"({"url":"https://a.b/c"})"},
        {"quote and backslash", Json("a\"b\\c"), {}, R"("a\"b\\c")"},
        {"short control escapes", Json("\b\f\n\r\t"), {}, R"("\b\f\n\r\t")"},
        {"other control characters as lower-case hex",
         Json(std::string("\x01\x1f\x00", 3)),
         {},
         R"("\u0001\u001f\u0000")"},
        {"delete character written raw", Json("\x7f"), {}, "\"\x7f\""},
        {"Cyrillic written as UTF-8", Json("Время обработки истекло."), {}, "\"Время обработки истекло.\""},
        {"emoji with skin tone modifier as UTF-8", Json("👋🏽"), {}, "\"👋🏽\""},
        {"combining mark kept as is", Json("e\u0301"), {}, "\"e\u0301\""},
        {"integer", Json(std::int64_t{-42}), {}, "-42"},
        {"largest signed integer", Json(std::numeric_limits<std::int64_t>::max()), {}, "9223372036854775807"},
        {"smallest signed integer", Json(std::numeric_limits<std::int64_t>::min()), {}, "-9223372036854775808"},
        {"largest unsigned integer", Json(std::numeric_limits<std::uint64_t>::max()), {}, "18446744073709551615"},
        {"booleans are not numbers", Json::array({true, false, 1, 0}), {}, "[true,false,1,0]"},
        {"whole double has no fraction", Json(1.0), {}, "1"},
        {"double one tenth", Json(0.1), {}, "0.1"},
        {"double negative fraction", Json(-2.5), {}, "-2.5"},
        {"double hundred thousand", Json(100000.0), {}, "100000"},
        {"double reference-date seconds", Json(786297600.123456), {}, "786297600.123456"},
        {"double small but plain", Json(0.0001), {}, "0.0001"},
        {"double below plain range", Json(0.00001), {}, "1e-05"},
        {"double just below 2^53 plain", Json(9007199254740990.0), {}, "9007199254740990"},
        {"double at 2^53 in exponent form", Json(9007199254740992.0), {}, "9.007199254740992e+15"},
        {"double large", Json(1.5e20), {}, "1.5e+20"},
        {"double negative zero", Json(-0.0), {}, "-0"},
        {"double zero", Json(0.0), {}, "0"},
        {"double shortest of a third", Json(1.0 / 3.0), {}, "0.3333333333333333"},
        {"null", Json(nullptr), {}, "null"},
        {"empty containers", object({{"a", Json::array()}, {"o", Json::object()}}), {}, R"({"a":[],"o":{}})"},
        {"pretty printed", object({{"b", Json::array({1, 2})}, {"a", "x/y"}, {"c", Json::object()}}), pretty(),
         "{\n  \"a\" : \"x/y\",\n  \"b\" : [\n    1,\n    2\n  ],\n  \"c\" : {}\n}"},
    };
}

TEST(JsonWriter, WritesTheExactBytesOfEachCase) {
    for (const auto& c : writeCases()) {
        SCOPED_TRACE(c.name);
        const auto written = JsonWriter(c.options).write(c.value);
        ASSERT_TRUE(written.has_value()) << written.error().message();
        EXPECT_EQ(*written, c.expected);
    }
}

TEST(JsonWriter, OutputParsesBackToTheSameValue) {
    for (const auto& c : writeCases()) {
        SCOPED_TRACE(c.name);
        const auto written = JsonWriter(c.options).write(c.value);
        ASSERT_TRUE(written.has_value());
        const Json parsed = Json::parse(*written);
        // Only insertion-ordered output can be compared as ordered_json. For sorted output both
        // sides are reparsed as nlohmann::json, whose objects compare by key regardless of member
        // order.
        if (c.options.keyOrder == JsonKeyOrder::insertion) {
            EXPECT_EQ(parsed, c.value);
        } else {
            EXPECT_EQ(nlohmann::json::parse(*written), nlohmann::json::parse(c.value.dump()));
        }
    }
}

TEST(JsonWriter, RefusesValuesWithoutJsonText) {
    struct Refusal {
        const char* name;
        Json value;
        JsonWriteErrorCode code;
    };
    // NaN or infinity, even nested deep inside, is refused. So is malformed UTF-8 in a string or a
    // key, whether truncated, overlong, a surrogate, beyond the code space or a lone continuation
    // byte. Binary values have no JSON form at all.
    const std::vector<Refusal> refusals = {
        {"NaN", Json(std::nan("")), JsonWriteErrorCode::nonFiniteNumber},
        {"infinity nested", object({{"a", Json::array({1, std::numeric_limits<double>::infinity()})}}),
         JsonWriteErrorCode::nonFiniteNumber},
        {"truncated UTF-8", Json(std::string("ok\xd0")), JsonWriteErrorCode::invalidUtf8},
        {"overlong encoding of slash", Json(std::string("\xc0\xaf")), JsonWriteErrorCode::invalidUtf8},
        {"UTF-16 surrogate encoded in UTF-8", Json(std::string("\xed\xa0\x80")), JsonWriteErrorCode::invalidUtf8},
        {"beyond U+10FFFF", Json(std::string("\xf4\x90\x80\x80")), JsonWriteErrorCode::invalidUtf8},
        {"stray continuation byte", Json(std::string("\x80")), JsonWriteErrorCode::invalidUtf8},
        {"invalid key", object({{std::string("k\xff"), 1}}), JsonWriteErrorCode::invalidUtf8},
        {"binary", Json::binary({1, 2}), JsonWriteErrorCode::unsupportedValue},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        const auto written = JsonWriter().write(r.value);
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error().code(), r.code);
    }
}

TEST(JsonWriter, AcceptsTheLargestCodePoints) {
    // Valid sequences at the top of the range are written raw rather than refused or escaped.
    const auto written = JsonWriter().write(Json(std::string("\xf4\x8f\xbf\xbf\xef\xbf\xbf")));
    ASSERT_TRUE(written.has_value());
    EXPECT_EQ(*written, "\"\xf4\x8f\xbf\xbf\xef\xbf\xbf\"");
}

TEST(JsonWriter, QuotesASingleString) {
    EXPECT_EQ(JsonWriter().quote("a/b").value(), R"("a\/b")");
    EXPECT_EQ(JsonWriter(unescapedSlashes()).quote("a/b").value(), R"("a/b")");
    EXPECT_FALSE(JsonWriter().quote("\xff").has_value());
}

TEST(JsonWriter, AppendsToWhatIsThereAndLeavesItAsItWasOnFailure) {
    for (const auto& c : writeCases()) {
        SCOPED_TRACE(c.name);
        std::string out = "prefix,";
        ASSERT_TRUE(JsonWriter(c.options).append(out, c.value).has_value());
        EXPECT_EQ(out, "prefix," + c.expected);
    }
    std::string out = "kept";
    // The bad string sits in the second member, after valid text for the first could already have
    // been produced, yet out must stay exactly as it was.
    EXPECT_FALSE(JsonWriter().append(out, object({{"a", "fine"}, {"b", std::string("\xff")}})).has_value());
    EXPECT_EQ(out, "kept");
    EXPECT_FALSE(JsonWriter().appendQuoted(out, "ok\xd0").has_value());
    EXPECT_EQ(out, "kept");
    // appendQuoted follows the writer's options: the slash stays raw while the newline is still
    // escaped.
    ASSERT_TRUE(JsonWriter(unescapedSlashes()).appendQuoted(out, "a/b\n").has_value());
    EXPECT_EQ(out, R"(kept"a/b\n")");
}

TEST(JsonWriter, DoublesReadBackExactly) {
    // The fixed seed makes the 20000 bit patterns the same on every run. Non-finite patterns are
    // skipped and not counted.
    std::mt19937_64 random(20240611);
    std::uniform_int_distribution<std::uint64_t> bits;
    int checked = 0;
    while (checked < 20000) {
        const auto raw = bits(random);
        double d = 0;
        std::memcpy(&d, &raw, sizeof d);
        if (!std::isfinite(d)) {
            continue;
        }
        ++checked;
        const std::string text = JsonWriter::formatDouble(d);
        double back = 0;
        // from_chars must consume the whole text and give back the same bit pattern, so negative
        // zero and subnormal values must survive too.
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(parsed.ec, std::errc()) << text;
        ASSERT_EQ(parsed.ptr, text.data() + text.size()) << text;
        ASSERT_EQ(std::memcmp(&back, &d, sizeof d), 0) << text;
    }
    // A few hand-picked values, including ones either side of 1e-4, are also read back through
    // stod.
    for (double d : {1e-4, 9.999999999999999e-5, 123456.789, 4503599627370496.5, 0.1 + 0.2}) {
        EXPECT_EQ(std::stod(JsonWriter::formatDouble(d)), d) << JsonWriter::formatDouble(d);
    }
}

} // namespace
} // namespace orvane
