#pragma once

#include "orvane/records/RecordJson.h"
#include "platform/Crypto.h"
#include "platform/Uuid.h"

#include <optional>
#include <string>

namespace orvane {

// Texts carried in records and payloads are limited to this many bytes of UTF-8.
inline constexpr std::size_t kPayloadTextLimitBytes = 65'536;

// What one stage produced: its text, or why it has none. JSON: optional "text" and "unavailable_reason".
struct DictationStageText {
    std::optional<std::string> text;
    std::optional<std::string> unavailableReason;

    // Exactly one of the two; a reason from the fixed list; a text of at most 65,536 UTF-8 bytes.
    bool isValid() const;

    OrderedJson toJson() const;
    [[nodiscard]] static std::expected<DictationStageText, RecordDecodeError> fromJson(const Json& json);

    static DictationStageText withText(std::string text) { return {std::move(text), std::nullopt}; }
    static DictationStageText unavailable(std::string reason) { return {std::nullopt, std::move(reason)}; }

    // Texts compare byte for byte (a precomposed and a decomposed letter differ); reasons by canonical equivalence.
    friend bool operator==(const DictationStageText& a, const DictationStageText& b);
};

// A text that fits the payload limit, or none with the reason "size_limit"; a given reason survives only when there
// is no text at all.
DictationStageText limitTextToPayloadSize(std::optional<std::string> text, std::optional<std::string> reason);

// What each stage of the backend's text processing produced for one request. Decoding checks keys and types only;
// users trust a decoded record only after isValid for their request.
struct DictationStageTexts {
    std::int64_t version = 1;
    platform::Uuid requestID;
    std::optional<platform::Uuid> attemptID;
    DictationStageText original;
    DictationStageText proposal;
    DictationStageText final;
    std::string editorOutcome;
    std::string lastAttemptOutcome;
    std::string proposalOutcome;
    std::optional<std::string> editorModel;
    std::string deliveryStatus;

    static constexpr std::size_t kMaximumEditorModelCharacters = 128;

    bool isValid(const platform::Uuid& forRequest) const;

    // The record that stands in for missing or rejected stages of a request.
    static DictationStageTexts unavailable(const platform::Uuid& requestID, std::optional<std::string> recognisedText,
                                           const platform::Uuid& attemptID);
    static DictationStageTexts unavailable(const platform::Uuid& requestID, std::optional<std::string> recognisedText,
                                           platform::Crypto& crypto);
    // The record the session starts from when a transcription came without stages.
    static DictationStageTexts neutral(const platform::Uuid& requestID);

    // This record after a cleanup call: the editor's part from the cleanup's stages when they are valid for this
    // request, else from a neutral record; delivery not yet attempted.
    DictationStageTexts withCleanupStages(const std::optional<DictationStageTexts>& cleanup) const;

    // Keys "version", "original", "proposal", "final", "request_id", "attempt_id", "editor_outcome",
    // "last_attempt_outcome", "proposal_outcome", "editor_model", "delivery_status"; UUIDs in upper case.
    OrderedJson toJson() const;
    [[nodiscard]] std::expected<std::string, RecordEncodeError> jsonText() const;
    [[nodiscard]] static std::expected<DictationStageTexts, RecordDecodeError> fromJson(const Json& json);

    friend bool operator==(const DictationStageTexts&, const DictationStageTexts&) = default;
};

} // namespace orvane
