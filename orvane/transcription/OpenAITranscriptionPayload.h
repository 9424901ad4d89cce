#pragma once

#include "orvane/records/DictationStageTexts.h"
#include "orvane/records/InsertionFormatting.h"
#include "orvane/records/RecordJson.h"
#include "orvane/records/TextOptions.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The JSON body of a successful transcription reply. Keys match exactly; unknown keys are ignored. Optional members
// may be absent or null, but a present value of the wrong shape fails the whole payload, except the stage texts,
// which are read tolerantly: a malformed "dictation_stages" is simply none.
struct OpenAITranscriptionPayload {
    std::optional<InsertionFormattingPayload> insertionFormatting; // "insertion_formatting"
    std::string text;                                              // "text", required
    std::optional<std::string> rawText;                            // "raw_text"
    std::optional<DictationStageTexts> dictationStages;            // "dictation_stages"
    std::optional<bool> trailingWasIncompleteSignal;               // "trailing_was_incomplete_signal"
    std::optional<DictationTextStylePresentation> textStyle;       // "text_style"
    std::optional<bool> suppressedSilence;                         // "suppressed_silence"
    std::optional<std::string> suppressionReason;                  // "suppression_reason"

    [[nodiscard]] static std::expected<OpenAITranscriptionPayload, RecordDecodeError> decode(std::string_view body);
    [[nodiscard]] static std::expected<OpenAITranscriptionPayload, RecordDecodeError> fromJson(const Json& json);

    friend bool operator==(const OpenAITranscriptionPayload&, const OpenAITranscriptionPayload&) = default;
};

} // namespace orvane
