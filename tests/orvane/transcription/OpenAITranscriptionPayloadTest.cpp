/*
 * Checks how OpenAITranscriptionPayload::decode turns a JSON response body into the payload
 * struct. Only "text" is required. Optional members decode when present and count as absent when
 * null. Unknown keys and keys that differ in spelling are ignored. A malformed "dictation_stages"
 * value is dropped to none while the rest still decodes, whereas missing or wrongly typed text and
 * the other malformed members tried here make the whole decode fail.
 */
#include "orvane/transcription/OpenAITranscriptionPayload.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// A complete dictation stages object whose original text is "a"; the second test splices it into a
// body and checks that this text survives decoding.
constexpr std::string_view kStages =
    R"({"version":1,"request_id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","original":{"text":"a"},)"
    R"("proposal":{"unavailable_reason":"not_called"},"final":{"unavailable_reason":"not_prepared"},)"
    R"("editor_outcome":"not_called","last_attempt_outcome":"unknown","proposal_outcome":"not_called",)"
    R"("delivery_status":"not_attempted"})";

// A payload with only text set and every optional member left at its default, the expected result
// when all optional keys are absent or null.
OpenAITranscriptionPayload textOnly(std::string text) {
    OpenAITranscriptionPayload payload;
    payload.text = std::move(text);
    return payload;
}

TEST(OpenAITranscriptionPayload, OnlyTextIsRequired) {
    const auto payload = OpenAITranscriptionPayload::decode(R"({"text":"привет"})");
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->text, "привет");
    EXPECT_EQ(*payload, textOnly("привет"));
}

TEST(OpenAITranscriptionPayload, EveryOptionalMemberDecodesWhenPresentAndNullMeansNone) {
    // Every optional key is present, together with an unknown "unknown" object that must not stop
    // the decode.
    const auto full = OpenAITranscriptionPayload::decode(
        R"({"text":"a","raw_text":"raw","trailing_was_incomplete_signal":true,)"
        R"("text_style":{"applied":true,"lowercase":false,"greeting_only":true},"suppressed_silence":false,)"
        R"("suppression_reason":"noise","dictation_stages":)" +
        std::string(kStages) + R"(,"unknown":{"x":1}})");
    ASSERT_TRUE(full) << full.error().what();
    EXPECT_EQ(full->rawText, "raw");
    EXPECT_EQ(full->trailingWasIncompleteSignal, true);
    EXPECT_EQ(full->textStyle, (DictationTextStylePresentation{true, false, true}));
    EXPECT_EQ(full->suppressedSilence, false);
    EXPECT_EQ(full->suppressionReason, "noise");
    ASSERT_TRUE(full->dictationStages);
    EXPECT_EQ(full->dictationStages->original.text, "a");

    // Explicit nulls must decode to the same value as leaving the keys out.
    const auto nulls = OpenAITranscriptionPayload::decode(
        R"({"text":"a","raw_text":null,"insertion_formatting":null,"text_style":null,"dictation_stages":null})");
    ASSERT_TRUE(nulls);
    EXPECT_EQ(*nulls, textOnly("a"));
}

TEST(OpenAITranscriptionPayload, MalformedStageTextsAreDroppedButOtherMalformedMembersFail) {
    // A number, an object lacking its stage members and a bare string are each not a stages
    // object, yet the payload still decodes, with no stages.
    for (const std::string stages : {"5", R"({"version":1})", R"("text")"}) {
        const auto payload = OpenAITranscriptionPayload::decode(R"({"text":"a","dictation_stages":)" + stages + "}");
        ASSERT_TRUE(payload) << stages;
        EXPECT_FALSE(payload->dictationStages) << stages;
    }
    // Missing, null or numeric text, a wrongly typed optional member, a text style lacking
    // members, a malformed insertion formatting and non-object bodies each make decode return an
    // error.
    for (const std::string body :
         {R"({})", R"({"text":null})", R"({"text":1})", R"({"text":"a","raw_text":1})",
          R"({"text":"a","suppressed_silence":"no"})", R"({"text":"a","text_style":{"applied":true}})",
          R"({"text":"a","insertion_formatting":{"body":"a"}})", R"(["text"])", "text"}) {
        EXPECT_FALSE(OpenAITranscriptionPayload::decode(body)) << body;
    }
}

TEST(OpenAITranscriptionPayload, KeysMatchExactly) {
    // Only the exact snake_case key fills rawText; camel-case and capitalised variants are ignored
    // as unknown keys rather than rejected.
    const auto payload = OpenAITranscriptionPayload::decode(R"({"text":"a","rawText":"b","Raw_Text":"c"})");
    ASSERT_TRUE(payload);
    EXPECT_FALSE(payload->rawText);
}

} // namespace
