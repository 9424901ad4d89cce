/*
 * Tests the per-request record of stage texts (original, proposal, final) and its outcome strings:
 * the byte limit on a stage text, validity of single stages and whole records, JSON key order and
 * decoding, and the builders that fill records. Decoding checks only that keys are present and
 * have the right types. isValid then checks the values, so a decoded record must be validated
 * against the expected request id before use. unavailable, neutral and withCleanupStages build
 * records that pass that check, and validStages gives a baseline that each test changes.
 */
#include "orvane/records/DictationStageTexts.h"

#include "platform/sim/SimCrypto.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

// Request id every record here is validated against; kOther serves as a different request or
// attempt id.
const platform::Uuid kStageTextsRequest = *platform::Uuid::parse("99999999-8888-4777-8666-555544443333");
const platform::Uuid kOther = *platform::Uuid::parse("11111111-2222-4333-8444-555555555555");
const platform::Uuid kAttempt = *platform::Uuid::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");

// Builds multi-byte inputs so the limits can be checked in bytes versus characters.
std::string repeat(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// Sets every field, including the optional attempt id and editor model, with outcomes taken from
// their accepted lists. The result passes isValid(kStageTextsRequest).
DictationStageTexts validStages() {
    DictationStageTexts stages;
    stages.requestID = kStageTextsRequest;
    stages.attemptID = kAttempt;
    stages.original = DictationStageText::withText("привет мир");
    stages.proposal = DictationStageText::withText("Привет, мир!");
    stages.final = DictationStageText::withText("Привет, мир!");
    stages.editorOutcome = "accepted";
    stages.lastAttemptOutcome = "ok";
    stages.proposalOutcome = "accepted";
    stages.editorModel = "editor-1";
    stages.deliveryStatus = "injected";
    return stages;
}

TEST(DictationStageTexts, LimitTextToPayloadSizeKeepsTextsUpTo64KiB) {
    struct Case {
        const char* name;
        std::optional<std::string> text;
        std::optional<std::string> reason;
        DictationStageText expected;
    };
    // The limit is 65,536 bytes, not characters: 20,000 two-byte letters make 40,000 bytes and are
    // kept, while 40,000 make 80,000 and become size_limit. A given reason is ignored when text is
    // present and kept when it is not; with neither, the result is the empty stage.
    const std::vector<Case> cases = {
        {"exactly 65,536 bytes kept", std::string(65'536, 'a'), "unavailable",
         DictationStageText::withText(std::string(65'536, 'a'))},
        {"65,537 bytes dropped", std::string(65'537, 'a'), std::nullopt, DictationStageText::unavailable("size_limit")},
        {"20,000 Cyrillic letters are 40,000 bytes", repeat("ж", 20'000), std::nullopt,
         DictationStageText::withText(repeat("ж", 20'000))},
        {"40,000 Cyrillic letters are 80,000 bytes", repeat("ж", 40'000), "unavailable",
         DictationStageText::unavailable("size_limit")},
        {"no text keeps the reason", std::nullopt, "unavailable", DictationStageText::unavailable("unavailable")},
        {"no text and no reason", std::nullopt, std::nullopt, DictationStageText{}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(limitTextToPayloadSize(c.text, c.reason), c.expected);
    }
}

TEST(DictationStageTexts, StageTextValidity) {
    struct Case {
        const char* name;
        DictationStageText stage;
        bool valid;
    };
    // A stage is valid only with exactly one of text or reason. Reasons come from a fixed list and
    // are matched case-sensitively. Text may be empty but not longer than 65,536 bytes, so 40,000
    // two-byte letters (80,000 bytes) fail.
    const std::vector<Case> cases = {
        {"text alone", DictationStageText::withText("hi"), true},
        {"empty text", DictationStageText::withText(""), true},
        {"both", DictationStageText{"hi", "unavailable"}, false},
        {"neither", DictationStageText{}, false},
        {"reason size_limit", DictationStageText::unavailable("size_limit"), true},
        {"reason response_absent", DictationStageText::unavailable("response_absent"), true},
        {"reason timeout not listed", DictationStageText::unavailable("timeout"), false},
        {"reason in other case", DictationStageText::unavailable("Size_Limit"), false},
        {"65,536 bytes", DictationStageText::withText(std::string(65'536, 'x')), true},
        {"65,537 bytes", DictationStageText::withText(std::string(65'537, 'x')), false},
        {"40,000 Cyrillic letters", DictationStageText::withText(repeat("ё", 40'000)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.stage.isValid(), c.valid);
    }
}

TEST(DictationStageTexts, StageTextEqualityIsBytewiseForTexts) {
    // Texts compare as bytes, so precomposed and decomposed spellings differ, unlike the looser
    // history-entry equality. An empty text also differs from no text.
    EXPECT_NE(DictationStageText::withText("Caf\u00e9"), DictationStageText::withText("Cafe\u0301"));
    EXPECT_EQ(DictationStageText::withText("Caf\u00e9"), DictationStageText::withText("Caf\u00e9"));
    EXPECT_NE(DictationStageText::withText(""), DictationStageText{});
}

TEST(DictationStageTexts, RecordValidityChecksEveryRule) {
    struct Case {
        const char* name;
        void (*change)(DictationStageTexts&);
        bool valid;
    };
    // Version must be 1, the request id must equal the argument, and each stage must be valid.
    // Each outcome and the delivery status must come from their own case-sensitive lists, so a
    // value accepted for one field fails in another. The attempt id is not checked.
    const std::vector<Case> cases = {
        {"valid as built", [](DictationStageTexts&) {}, true},
        {"version 2", [](DictationStageTexts& s) { s.version = 2; }, false},
        {"another request", [](DictationStageTexts& s) { s.requestID = kOther; }, false},
        {"invalid stage", [](DictationStageTexts& s) { s.proposal = DictationStageText{}; }, false},
        {"delivery status in other case", [](DictationStageTexts& s) { s.deliveryStatus = "Injected"; }, false},
        {"unknown editor outcome", [](DictationStageTexts& s) { s.editorOutcome = "ok"; }, false},
        {"unknown last attempt outcome", [](DictationStageTexts& s) { s.lastAttemptOutcome = "accepted"; }, false},
        {"unknown proposal outcome", [](DictationStageTexts& s) { s.proposalOutcome = "error"; }, false},
        {"attempt id not checked", [](DictationStageTexts& s) { s.attemptID.reset(); }, true},
        {"no editor model", [](DictationStageTexts& s) { s.editorModel.reset(); }, true},
        {"editor model of 128 characters", [](DictationStageTexts& s) { s.editorModel = std::string(128, 'm'); }, true},
        {"editor model of 129 characters", [](DictationStageTexts& s) { s.editorModel = std::string(129, 'm'); },
         false},
        {"128 four-byte emoji", [](DictationStageTexts& s) { s.editorModel = repeat("😀", 128); }, true},
        {"128 emoji with skin tone modifiers", [](DictationStageTexts& s) { s.editorModel = repeat("👋🏽", 128); },
         true},
        {"129 emoji with skin tone modifiers", [](DictationStageTexts& s) { s.editorModel = repeat("👋🏽", 129); },
         false},
        {"128 letters with combining marks", [](DictationStageTexts& s) { s.editorModel = repeat("e\u0301", 128); },
         true},
        {"128 Cyrillic letters", [](DictationStageTexts& s) { s.editorModel = repeat("д", 128); }, true},
    };
    // The editor model limit counts user-perceived characters. 128 emoji with skin-tone modifiers
    // are 256 code points and 1,024 bytes, yet they pass, and 129 fail. 128 letters with combining
    // marks also pass.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto stages = validStages();
        c.change(stages);
        EXPECT_EQ(stages.isValid(kStageTextsRequest), c.valid);
    }
}

TEST(DictationStageTexts, EncodesKeysInOrderAndRoundTrips) {
    const auto stages = validStages();
    // Keys come out in this fixed order, non-ASCII text is written unescaped, and the attempt id
    // keeps its upper-case letters.
    EXPECT_EQ(stages.jsonText().value(),
              R"({"version":1,"original":{"text":"привет мир"},"proposal":{"text":"Привет, мир!"},)"
              R"("final":{"text":"Привет, мир!"},"request_id":"99999999-8888-4777-8666-555544443333",)"
              R"("attempt_id":"AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE","editor_outcome":"accepted",)"
              R"("last_attempt_outcome":"ok","proposal_outcome":"accepted","editor_model":"editor-1",)"
              R"("delivery_status":"injected"})");
    // Decoding the written text gives back an equal record.
    EXPECT_EQ(DictationStageTexts::fromJson(Json::parse(stages.jsonText().value())).value(), stages);
}

TEST(DictationStageTexts, OptionalKeysStayOutWhenAbsent) {
    // The optional attempt_id and editor_model stay absent after decoding and after writing again,
    // so the output matches the input text exactly.
    const std::string text =
        R"({"version":1,"original":{"unavailable_reason":"unavailable"},"proposal":{"unavailable_reason":"not_called"},)"
        R"("final":{"unavailable_reason":"not_prepared"},"request_id":"99999999-8888-4777-8666-555544443333",)"
        R"("editor_outcome":"not_called","last_attempt_outcome":"not_called","proposal_outcome":"unknown",)"
        R"("delivery_status":"not_attempted"})";
    const auto decoded = DictationStageTexts::fromJson(Json::parse(text));
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->attemptID || decoded->editorModel);
    EXPECT_EQ(decoded->jsonText().value(), text);
}

TEST(DictationStageTexts, DecodingFailsOnAMissingKeyOrWrongTypeButNotOnBadValues) {
    const std::string good = validStages().jsonText().value();
    // Nine required keys; removing any one of them fails decoding. A version given as text, or a
    // stage whose text is a number, also fails.
    const std::vector<std::string> required = {
        "version",        "request_id",           "original",         "proposal",       "final",
        "editor_outcome", "last_attempt_outcome", "proposal_outcome", "delivery_status"};
    for (const auto& key : required) {
        SCOPED_TRACE(key);
        Json json = Json::parse(good);
        json.erase(key);
        EXPECT_FALSE(DictationStageTexts::fromJson(json));
    }
    Json wrongType = Json::parse(good);
    wrongType["version"] = "1";
    EXPECT_FALSE(DictationStageTexts::fromJson(wrongType));
    Json badStage = Json::parse(good);
    badStage["final"] = Json::object({{"text", 5}});
    EXPECT_FALSE(DictationStageTexts::fromJson(badStage));
    Json badValue = Json::parse(good);
    // Version 7 and an unknown delivery status still decode; only isValid rejects them. Decoding
    // alone is therefore not enough to trust a record.
    badValue["version"] = 7;
    badValue["delivery_status"] = "whatever";
    const auto decoded = DictationStageTexts::fromJson(badValue);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->isValid(kStageTextsRequest));
}

TEST(DictationStageTexts, UnavailableStandsInForMissingStages) {
    // The simulated crypto supplies the attempt id, so two calls give different ids, as the last
    // check confirms.
    platform::sim::SimCrypto crypto;
    // Original text goes through the same 65,536-byte limit: 70,000 bytes become size_limit, and
    // no text becomes "unavailable". The other stages and outcomes take fixed not-yet-run values,
    // and the record stays valid.
    const auto withText = DictationStageTexts::unavailable(kStageTextsRequest, "текст", crypto);
    EXPECT_TRUE(withText.isValid(kStageTextsRequest));
    EXPECT_EQ(withText.original, DictationStageText::withText("текст"));
    EXPECT_EQ(withText.proposal, DictationStageText::unavailable("not_called"));
    EXPECT_EQ(withText.final, DictationStageText::unavailable("not_prepared"));
    EXPECT_EQ(withText.editorOutcome, "not_called");
    EXPECT_EQ(withText.lastAttemptOutcome, "not_called");
    EXPECT_EQ(withText.proposalOutcome, "unknown");
    EXPECT_EQ(withText.deliveryStatus, "not_attempted");
    EXPECT_FALSE(withText.editorModel);

    const auto oversized = DictationStageTexts::unavailable(kStageTextsRequest, std::string(70'000, 'a'), crypto);
    EXPECT_EQ(oversized.original, DictationStageText::unavailable("size_limit"));
    EXPECT_TRUE(oversized.isValid(kStageTextsRequest));
    const auto none = DictationStageTexts::unavailable(kStageTextsRequest, std::nullopt, crypto);
    EXPECT_EQ(none.original, DictationStageText::unavailable("unavailable"));
    EXPECT_TRUE(none.isValid(kStageTextsRequest));

    ASSERT_TRUE(withText.attemptID && none.attemptID);
    EXPECT_NE(*withText.attemptID, *none.attemptID);
}

TEST(DictationStageTexts, CleanupStagesOfTheSameRequestProvideTheEditorsPart) {
    auto base = validStages();
    auto cleanup = validStages();
    cleanup.attemptID = kOther;
    cleanup.original = DictationStageText::withText("другое");
    cleanup.proposal = DictationStageText::withText("Чистый текст.");
    cleanup.editorOutcome = "rejected";
    cleanup.lastAttemptOutcome = "timeout";
    cleanup.proposalOutcome = "rejected";
    cleanup.editorModel = "cleanup-model";

    // Merging keeps the version, request id, attempt id and original from the base. It takes the
    // proposal, the three outcomes and the editor model from the cleanup record. Final and
    // delivery are reset to not_prepared and not_attempted, whatever the base held.
    const auto merged = base.withCleanupStages(cleanup);
    EXPECT_EQ(merged.version, 1);
    EXPECT_EQ(merged.requestID, kStageTextsRequest);
    EXPECT_EQ(merged.attemptID, kAttempt);
    EXPECT_EQ(merged.original, base.original);
    EXPECT_EQ(merged.proposal, cleanup.proposal);
    EXPECT_EQ(merged.editorOutcome, "rejected");
    EXPECT_EQ(merged.lastAttemptOutcome, "timeout");
    EXPECT_EQ(merged.proposalOutcome, "rejected");
    EXPECT_EQ(merged.editorModel, "cleanup-model");
    EXPECT_EQ(merged.final, DictationStageText::unavailable("not_prepared"));
    EXPECT_EQ(merged.deliveryStatus, "not_attempted");
}

TEST(DictationStageTexts, CleanupStagesOfAnotherRequestOrInvalidOnesAreIgnored) {
    const auto base = validStages();
    auto foreign = validStages();
    foreign.requestID = kOther;
    auto invalid = validStages();
    invalid.deliveryStatus = "bogus";
    // A cleanup record for another request, one that fails isValid, or none at all all give the
    // same result: proposal "unavailable", outcomes "unknown", no editor model, and a record that
    // is still valid.
    for (const auto& cleanup : std::vector<std::optional<DictationStageTexts>>{foreign, invalid, std::nullopt}) {
        const auto merged = base.withCleanupStages(cleanup);
        EXPECT_EQ(merged.original, base.original);
        EXPECT_EQ(merged.proposal, DictationStageText::unavailable("unavailable"));
        EXPECT_EQ(merged.editorOutcome, "unknown");
        EXPECT_EQ(merged.lastAttemptOutcome, "unknown");
        EXPECT_EQ(merged.proposalOutcome, "unknown");
        EXPECT_FALSE(merged.editorModel);
        EXPECT_TRUE(merged.isValid(kStageTextsRequest));
    }
}

TEST(DictationStageTexts, NeutralRecordIsValidWithUnknownDelivery) {
    // The neutral record has no attempt id, an "unavailable" original and delivery "unknown", yet
    // still passes isValid for its request.
    const auto neutral = DictationStageTexts::neutral(kStageTextsRequest);
    EXPECT_TRUE(neutral.isValid(kStageTextsRequest));
    EXPECT_FALSE(neutral.attemptID);
    EXPECT_EQ(neutral.original, DictationStageText::unavailable("unavailable"));
    EXPECT_EQ(neutral.deliveryStatus, "unknown");
}

} // namespace
} // namespace orvane
