/*
 * Builds the optional multipart fields that describe a dictation. The relay-only fields are
 * serialized from the request, and any field whose serialization fails becomes none instead of
 * raising an error. Without relay fields, the custom model's own fields are merged in last.
 */
#include "orvane/transcription/TranscriptionFormFields.h"

#include "orvane/capture/SpeechEvidenceV1.h"

namespace orvane {

namespace {

// Drops the error of a failed encoding, so a value that cannot be written as JSON becomes an
// absent field instead of a failure.
template <class T, class E>
std::optional<T> valueOrNone(std::expected<T, E> result) {
    return result ? std::optional<T>(std::move(*result)) : std::nullopt;
}

std::optional<std::string> speechEvidenceText(const TranscriptionRequest& request) {
    if (!request.speechEvidence) {
        return std::nullopt;
    }
    return valueOrNone(recordjson::writeDefault(request.speechEvidence->toJson()));
}

std::optional<std::string> textStyleText(const TranscriptionRequest& request) {
    if (!request.textStyle) {
        return std::nullopt;
    }
    return valueOrNone(request.textStyle->jsonText());
}

} // namespace

std::string_view formFieldValue(TextProcessingMode mode) {
    switch (mode) {
    case TextProcessingMode::recognitionOnly:
        return "no_llm";
    case TextProcessingMode::repairOnly:
        return "repair_only";
    case TextProcessingMode::minimal:
        return "minimal";
    case TextProcessingMode::light:
        return "light";
    }
    // Reached only for a value outside the enum's four cases, which is sent as "minimal".
    return "minimal";
}

OptionalMultipartFields transcriptionFormFields(const TranscriptionRequest& request, bool backendRelayFields) {
    const bool sendsSnapshot = backendRelayFields && request.transcriptionModel == TranscriptionModel::tavrin &&
                               request.insertionSnapshot.has_value();
    OptionalMultipartFields fields;
    // Every field is assigned, even when it is none, so each key is present and the body writer
    // decides what to skip.
    fields["prompt"] = request.prompt;
    fields["client_app_bundle_id"] = backendRelayFields ? request.clientAppBundleID : std::nullopt;
    fields["speech_evidence"] = backendRelayFields ? speechEvidenceText(request) : std::nullopt;
    fields["text_processing_mode"] =
        backendRelayFields ? std::optional<std::string>(formFieldValue(request.textProcessingMode)) : std::nullopt;
    fields["text_style"] = backendRelayFields ? textStyleText(request) : std::nullopt;
    fields["transcription_model"] =
        backendRelayFields ? std::optional<std::string>(rawValue(request.transcriptionModel)) : std::nullopt;
    // The capability is announced even when the snapshot itself is too large to send.
    fields["insertion_formatting_capability"] = sendsSnapshot ? std::optional<std::string>("1") : std::nullopt;
    // jsonString may itself give none, and in that case the capability field above still says "1".
    fields["insertion_snapshot"] = sendsSnapshot ? request.insertionSnapshot->jsonString() : std::nullopt;
    if (!backendRelayFields && request.transcriptionModel == TranscriptionModel::custom) {
        // Assigned after the built-in fields, so a custom field named "prompt" replaces the
        // request's prompt.
        for (const auto& [name, value] : request.customMultipartFields) {
            fields[name] = value;
        }
    }
    return fields;
}

} // namespace orvane
