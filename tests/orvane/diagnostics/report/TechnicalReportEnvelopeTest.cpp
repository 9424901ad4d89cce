/*
 * Checks how technicalReportEnvelope wraps a JSON report document and its report id into one
 * envelope object with `report` first and `report_id` second. Up to 262,144 bytes, the report is
 * embedded as JSON with its object keys sorted. Above that, and up to 16,777,216 bytes, the raw
 * bytes are zlib-compressed and base64-encoded under `data` and `encoding`. Oversized input, and
 * small input that is not a JSON object or array, gets no envelope. Two helpers build a document
 * of an exact size and inflate a compressed payload so the tests can compare it byte for byte.
 */
#include "orvane/diagnostics/report/TechnicalReportEnvelope.h"

#include "orvane/foundation/Base64.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <zlib.h>

namespace orvane {
namespace {

constexpr const char* kEnvelopeReportID = "6f9619ff-8b86-4011-b42d-00c04fc964ff";

// A report document of exactly `bytes` bytes: sorted keys, a slash in a key and a value, padded out.
std::string envelopeReportOfSize(std::size_t bytes) {
    const std::string head = R"({"a/b":"c/d","events":[],"pad":")";
    const std::string tail = R"("})";
    // The head is 32 bytes and the tail is 2, so `bytes` must be at least 34. The keys `a/b`,
    // `events` and `pad` are already in sorted order, so re-serialising the document leaves it
    // unchanged.
    return head + std::string(bytes - head.size() - tail.size(), 'x') + tail;
}

std::string envelopeInflate(const std::string& compressed, std::size_t expected) {
    // The 16 spare bytes let a slightly longer output still inflate, so the mismatch shows up in
    // the comparison instead of as a buffer error.
    std::string inflated(expected + 16, '\0');
    uLongf length = static_cast<uLongf>(inflated.size());
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &length,
                         reinterpret_cast<const Bytef*>(compressed.data()), static_cast<uLong>(compressed.size())),
              Z_OK);
    // uncompress writes the real output length back into `length`, so the string is trimmed to it.
    inflated.resize(length);
    return inflated;
}

TEST(TechnicalReportEnvelope, UpTo256KiBTheReportTravelsAsItselfWithSortedKeysAndPlainSlashes) {
    const std::string report = envelopeReportOfSize(262'144);
    const auto envelope = technicalReportEnvelope(report, kEnvelopeReportID);
    ASSERT_TRUE(envelope);
    // This is exact byte equality: there is no whitespace, the report is placed as-is and `/`
    // stays unescaped, at exactly 262,144 bytes.
    EXPECT_EQ(*envelope, R"({"report":)" + report + R"(,"report_id":")" + kEnvelopeReportID + R"("})");

    // Written again, keys come out sorted whatever order they arrived in.
    const auto reordered = technicalReportEnvelope(R"({"z":1,"a":[2,{"y/x":true,"b":null}]})", kEnvelopeReportID);
    // Keys in nested objects are sorted too, while array elements keep their order.
    EXPECT_EQ(*reordered, std::string(R"({"report":{"a":[2,{"b":null,"y/x":true}],"z":1},"report_id":")") +
                              kEnvelopeReportID + R"("})");
    EXPECT_EQ(*technicalReportEnvelope("[1,2]", kEnvelopeReportID),
              std::string(R"({"report":[1,2],"report_id":")") + kEnvelopeReportID + R"("})");
}

TEST(TechnicalReportEnvelope, AboveItTheReportIsZlibCompressedAndBase64Encoded) {
    // 262,145 is the first size above the inline limit, and 16,777,216 is the largest size
    // accepted, since 16,777,217 is refused below.
    for (const std::size_t bytes : {std::size_t{262'145}, std::size_t{16'777'216}}) {
        const std::string report = envelopeReportOfSize(bytes);
        const auto envelope = technicalReportEnvelope(report, kEnvelopeReportID);
        ASSERT_TRUE(envelope) << bytes;
        // ordered_json keeps keys in document order, so the key checks see the order the envelope
        // wrote.
        const auto parsed = nlohmann::ordered_json::parse(*envelope);
        std::vector<std::string> keys;
        for (const auto& item : parsed.items()) {
            keys.push_back(item.key());
        }
        EXPECT_EQ(keys, (std::vector<std::string>{"report", "report_id"}));
        // Inside the compressed form, `data` must come before `encoding`.
        EXPECT_EQ(parsed["report"].begin().key(), "data") << "then encoding";
        EXPECT_EQ(parsed["report"]["encoding"], "zlib+base64");
        EXPECT_EQ(parsed["report_id"], kEnvelopeReportID);
        const auto compressed = base64Decode(parsed["report"]["data"].get<std::string>());
        ASSERT_TRUE(compressed) << "standard base64 with padding, no line breaks";
        // Inflating the payload must give back the original document byte for byte.
        EXPECT_EQ(envelopeInflate(*compressed, bytes), report) << bytes;
    }
}

TEST(TechnicalReportEnvelope, NoEnvelopeForTooMuchOrForSomethingThatIsNotAReport) {
    EXPECT_FALSE(technicalReportEnvelope(envelopeReportOfSize(16'777'217), kEnvelopeReportID));
    // Truncated JSON, a JSON string, a number and empty input are all refused; only objects and
    // arrays count as reports below the limit.
    EXPECT_FALSE(technicalReportEnvelope("{\"events\":", kEnvelopeReportID));
    EXPECT_FALSE(technicalReportEnvelope("\"just text\"", kEnvelopeReportID));
    EXPECT_FALSE(technicalReportEnvelope("42", kEnvelopeReportID));
    EXPECT_FALSE(technicalReportEnvelope("", kEnvelopeReportID));
    // Above 256 KiB the bytes are compressed as they are, whatever they hold.
    EXPECT_TRUE(technicalReportEnvelope(std::string(300'000, '{'), kEnvelopeReportID));
}

} // namespace
} // namespace orvane
