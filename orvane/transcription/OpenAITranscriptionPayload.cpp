/*
 * Turns the body of a successful transcription reply into an OpenAITranscriptionPayload. decode
 * first makes sure the body is a JSON document within the outside-text limits and then hands that
 * document to fromJson. fromJson reads each key inside recordjson::guarded, passing nested records
 * through their own decoders.
 */
#include "orvane/transcription/OpenAITranscriptionPayload.h"

#include "orvane/transcription/OutsideRecordDecoding.h"

namespace orvane {

using recordjson::unwrap;

std::expected<OpenAITranscriptionPayload, RecordDecodeError> OpenAITranscriptionPayload::decode(std::string_view body) {
    return decodeOutsideRecord<OpenAITranscriptionPayload>(body, "OpenAITranscriptionPayload",
                                                           &OpenAITranscriptionPayload::fromJson);
}

std::expected<OpenAITranscriptionPayload, RecordDecodeError> OpenAITranscriptionPayload::fromJson(const Json& json) {
    return recordjson::guarded<OpenAITranscriptionPayload>([&] {
        const JsonObjectReader reader(json, "OpenAITranscriptionPayload");
        OpenAITranscriptionPayload payload;
        payload.text = reader.string("text");
        payload.rawText = reader.optionalString("raw_text");
        // Nested records are decoded only when their key is present, and they go through unwrap,
        // so a malformed nested value fails the whole payload.
        if (const Json* formatting = reader.member("insertion_formatting")) {
            payload.insertionFormatting = unwrap(InsertionFormattingPayload::fromJson(*formatting));
        }
        payload.trailingWasIncompleteSignal = reader.optionalBoolean("trailing_was_incomplete_signal");
        if (const Json* style = reader.member("text_style")) {
            payload.textStyle = unwrap(DictationTextStylePresentation::fromJson(*style));
        }
        payload.suppressedSilence = reader.optionalBoolean("suppressed_silence");
        payload.suppressionReason = reader.optionalString("suppression_reason");
        if (const Json* stages = reader.member("dictation_stages")) {
            // Stage texts are read tolerantly: a failed decode leaves dictationStages empty
            // instead of failing the payload.
            if (auto decoded = DictationStageTexts::fromJson(*stages)) {
                payload.dictationStages = std::move(*decoded);
            }
        }
        return payload;
    });
}

} // namespace orvane
