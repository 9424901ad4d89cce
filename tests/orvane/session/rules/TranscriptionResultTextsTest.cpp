/*
 * Checks the trace texts built from a TranscriptionResponse: the completion debug message and the
 * key=value detail lines for completion, success, failure and cleanup fallback. It also checks
 * when a raw transcript is worth keeping beside the final one.
 */
#include "orvane/session/rules/TranscriptionResultTexts.h"

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// A response with a provider and a request id set but no warning, shared by the tests below.
TranscriptionResponse resultTextsResponse() {
    TranscriptionResponse response;
    response.provider = "tavrin-relay";
    response.requestID = *platform::Uuid::parse("0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d");
    return response;
}

} // namespace

TEST(TranscriptionResultTexts, TheDebugMessageNamesAWarningElseWhatArrived) {
    auto response = resultTextsResponse();
    // Six, not seven: the combining breve after "и" joins its letter, so characters are counted as
    // seen rather than one per code point.
    EXPECT_EQ(resulttrace::completedDebugMessage(response, "ёлка и\u0306"),
              "Cloud transcription completed via tavrin-relay with 6 characters.");
    // An empty transcript takes the empty-transcript message even though a provider is set.
    EXPECT_EQ(resulttrace::completedDebugMessage(response, ""),
              "Cloud transcription completed but returned an empty transcript.");
    // An empty warning string is treated the same as no warning.
    response.warning = "";
    EXPECT_EQ(resulttrace::completedDebugMessage(response, "да"),
              "Cloud transcription completed via tavrin-relay with 2 characters.");
    response.warning = "partial audio";
    EXPECT_EQ(resulttrace::completedDebugMessage(response, "да"),
              "Cloud transcription completed with warning: partial audio");
}

TEST(TranscriptionResultTexts, TraceDetailsCountCharactersAndWordsInOrder) {
    const auto response = resultTextsResponse();
    // Every character counts, spaces and the newline included: 3+1+3+1+3 = 11. The request id is
    // printed in upper case.
    EXPECT_EQ(resulttrace::cloudCompletedDetails(response, "раз два\nтри", 840),
              "provider=tavrin-relay request_id=0A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D chars=11 words=3 "
              "transcription_ms=840");
    // "раз два. " gives 3+1+3+1+1 = 9 characters, the closing stop and space included, and 2
    // words.
    EXPECT_EQ(resulttrace::succeededDetails(1, "раз два. ", 840, response),
              "processed_segments=1 transcript_chars=9 transcript_words=2 transcription_ms=840 provider=tavrin-relay "
              "request_id=0A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D");
    EXPECT_EQ(resulttrace::failedDetails(0, "Время обработки истекло."), "transcription_ms=0 Время обработки истекло.");
    EXPECT_EQ(resulttrace::cleanupFallbackDetails(TranscriptionModel::vivoraV2), "source_model=vivora_v2 fallback=raw");
}

TEST(TranscriptionResultTexts, KeepsARawTranscriptOnlyWhenItSaysSomethingElse) {
    const std::pair<std::optional<std::string>, std::optional<std::string>> cases[] = {
        {std::nullopt, std::nullopt},
        {std::string("  \n"), std::nullopt},
        {std::string(" привет мир\n"), std::nullopt}, // the transcript itself
        {std::string(" Привет, мир "), std::string("Привет, мир")},
    };
    // Raw text is kept, trimmed, only when it differs from the transcript after trimming. Absent
    // or blank raw text yields nothing.
    for (const auto& [raw, kept] : cases) {
        EXPECT_EQ(resulttrace::keptRawTranscript(raw, "привет мир"), kept) << raw.value_or("<none>");
    }
}
