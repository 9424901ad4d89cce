/*
 * Tests InsertionFormattingPayload: its validity against a request id and transcript, and its JSON
 * round trip with required keys. Also tests InsertionFormattingSnapshot: its 23-key JSON encoding,
 * its 4096-byte limit and its strict decoding. Finally checks the labels of
 * InsertionSnapshotCaptureReason. The payload helper fixes protocol version 1, policy version 3
 * and kFormattingRequest, and each case changes one thing to show what makes a payload invalid.
 */
#include "orvane/records/InsertionFormatting.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

const platform::Uuid kFormattingRequest = *platform::Uuid::parse("99999999-8888-4777-8666-555544443333");
const platform::Uuid kFormattingOther = *platform::Uuid::parse("11111111-2222-4333-8444-555555555555");

// The parameters come in the order leading, body, trailing, but the aggregate takes the body first
// and then leading and trailing, so the helper reorders them.
InsertionFormattingPayload payload(std::string leading, std::string body, std::string trailing) {
    return InsertionFormattingPayload{
        1, 3, kFormattingRequest, std::move(body), std::move(leading), std::move(trailing)};
}

TEST(InsertionFormattingPayload, ValidityAgainstRequestAndTranscript) {
    struct Case {
        const char* name;
        InsertionFormattingPayload payload;
        std::string transcript;
        bool valid;
    };
    // Changes only the two version fields, so cases can show that moving either one away from 1
    // and 3 makes the payload invalid.
    auto withVersions = [](std::int64_t protocol, std::int64_t policy) {
        auto p = payload("", "word", "");
        p.protocol_version = protocol;
        p.policy_version = policy;
        return p;
    };
    auto forOther = payload("", "word", "");
    forOther.request_id = kFormattingOther;
    // The transcript must equal leading + body + trailing. A separator may only be empty or one
    // ASCII space: two spaces, a tab, a newline and a no-break space all fail. A lone separator
    // around an empty body fails. Body matching treats canonically equal Unicode as equal but is
    // case sensitive.
    const std::vector<Case> cases = {
        {"plain body", payload("", "word", ""), "word", true},
        {"leading space", payload(" ", "word", ""), " word", true},
        {"leading space against the bare word", payload(" ", "word", ""), "word", false},
        {"both separators", payload(" ", "Привет, мир!", " "), " Привет, мир! ", true},
        {"protocol version 2", withVersions(2, 3), "word", false},
        {"policy version 0", withVersions(1, 0), "word", false},
        {"another request", forOther, "word", false},
        {"two spaces", payload("  ", "word", ""), "  word", false},
        {"tab", payload("\t", "word", ""), "\tword", false},
        {"newline", payload("", "word", "\n"), "word\n", false},
        {"no-break space", payload("\u00a0", "word", ""), "\u00a0word", false},
        {"empty everything", payload("", "", ""), "", true},
        {"separator alone", payload(" ", "", ""), " ", false},
        {"trailing separator alone", payload("", "", " "), " ", false},
        {"canonically equal body", payload("", "Cafe\u0301", ""), "Caf\u00e9", true},
        {"emoji with modifier", payload("", "👋🏽 hi", " "), "👋🏽 hi ", true},
        {"different text", payload("", "word", ""), "Word", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case is checked against kFormattingRequest, so the "another request" case fails
        // only because of its own request_id.
        EXPECT_EQ(c.payload.isValid(kFormattingRequest, c.transcript), c.valid);
    }
}

TEST(InsertionFormattingPayload, RoundTripsAndRequiresEveryKey) {
    const auto p = payload(" ", "текст", "");
    // The expected text fixes both the key order and the exact bytes that writeDefault emits, so
    // reordering the fields changes the wire output and fails here.
    const auto text = recordjson::writeDefault(p.toJson()).value();
    EXPECT_EQ(text, R"({"protocol_version":1,"policy_version":3,"request_id":"99999999-8888-4777-8666-555544443333",)"
                    R"("body":"текст","leading_separator":" ","trailing_separator":""})");
    EXPECT_EQ(InsertionFormattingPayload::fromJson(Json::parse(text)).value(), p);
    // Each of the six keys is erased in turn from a fresh parse, which proves none of them is
    // optional.
    for (const char* key :
         {"protocol_version", "policy_version", "request_id", "body", "leading_separator", "trailing_separator"}) {
        SCOPED_TRACE(key);
        Json json = Json::parse(text);
        json.erase(key);
        EXPECT_FALSE(InsertionFormattingPayload::fromJson(json));
    }
    Json badId = Json::parse(text);
    badId["request_id"] = "not-a-uuid";
    EXPECT_FALSE(InsertionFormattingPayload::fromJson(badId));
    Json lowerId = Json::parse(text);
    lowerId["request_id"] = "99999999-8888-4777-8666-555544443333";
    EXPECT_TRUE(InsertionFormattingPayload::fromJson(lowerId));
    Json wrongType = Json::parse(text);
    // A version given as the string "3" is rejected; decoding does not coerce strings to numbers.
    wrongType["policy_version"] = "3";
    EXPECT_FALSE(InsertionFormattingPayload::fromJson(wrongType));
}

TEST(InsertionFormattingSnapshot, DefaultSnapshotWritesAll23KeysWithTheirDefaults) {
    // jsonString returns an optional, and a default snapshot must encode without failing.
    const auto text = InsertionFormattingSnapshot().jsonString();
    ASSERT_TRUE(text);
    EXPECT_EQ(*text, R"({"version":1,"host":"unknown","app":"unknown","field":"unknown","cursor":"unknown",)"
                     R"("left":"unknown","right":"unknownAhead","after_space":"unknownAhead","semantic":"unknown",)"
                     R"("source":"none","selection":"unknown","selection_post":"unknown","selection_short":false,)"
                     R"("selection_lower":false,"selection_terminal":false,"selection_leading_space":false,)"
                     R"("selection_trailing_space":false,"long_prefix":false,"collapsed_trailing_space":false,)"
                     R"("conflicted":false,"recent":"none","verbatim":false,"always_lowercase":false})");
    // Counting top-level keys catches a new field that is added without updating the expected
    // text.
    EXPECT_EQ(Json::parse(*text).size(), 23u);
}

TEST(InsertionFormattingSnapshot, DecodingFailsWhenAnyKeyIsMissingOrMistyped) {
    InsertionFormattingSnapshot snapshot;
    snapshot.host = "electronChatComposer";
    snapshot.selection_lower = true;
    snapshot.always_lowercase = true;
    // Moves three fields away from their defaults, so the round trip proves those values survive
    // and not merely the defaults.
    const Json full = Json::parse(*snapshot.jsonString());
    const auto decoded = InsertionFormattingSnapshot::fromJson(full);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->jsonString(), snapshot.jsonString());
    for (const auto& [key, value] : full.items()) {
        SCOPED_TRACE(key);
        Json missing = full;
        missing.erase(key);
        EXPECT_FALSE(InsertionFormattingSnapshot::fromJson(missing));
        Json mistyped = full;
        // Each value is swapped for a type it cannot have: strings become the number 1, and
        // numbers and booleans become the string "x".
        mistyped[key] = value.is_string() ? Json(1) : Json("x");
        EXPECT_FALSE(InsertionFormattingSnapshot::fromJson(mistyped));
    }
}

TEST(InsertionFormattingSnapshot, JsonTextIsLimitedTo4096Bytes) {
    // base is the encoded size of a default snapshot, in which "recent" holds the 4 characters of
    // "none".
    const std::size_t base = InsertionFormattingSnapshot().jsonString()->size();
    InsertionFormattingSnapshot snapshot;
    // "recent" holds "none" by default; grow it so the whole document hits the limit exactly.
    snapshot.recent = std::string(4096 - base + 4, 'r');
    ASSERT_TRUE(snapshot.jsonString());
    EXPECT_EQ(snapshot.jsonString()->size(), 4096u);
    // One more byte makes 4097, and encoding fails, so the limit includes 4096 itself.
    snapshot.recent += 'r';
    EXPECT_FALSE(snapshot.jsonString());
    // Text that is not valid UTF-8 also makes encoding fail, even far below the size limit.
    snapshot.recent = "not UTF-8 \xff";
    EXPECT_FALSE(snapshot.jsonString());
}

TEST(InsertionSnapshotCaptureReason, LabelsAreTheCaseNames) {
    // A label is the enumerator's own spelling, mixed case included, as in "parameterizedAX".
    EXPECT_EQ(label(InsertionSnapshotCaptureReason::axDenied), "axDenied");
    EXPECT_EQ(label(InsertionSnapshotCaptureReason::telegramFocusUnavailable), "telegramFocusUnavailable");
    EXPECT_EQ(label(InsertionSnapshotCaptureReason::parameterizedAX), "parameterizedAX");
    EXPECT_EQ(label(InsertionSnapshotCaptureReason::conflictedBoundary), "conflictedBoundary");
}

} // namespace
} // namespace orvane
