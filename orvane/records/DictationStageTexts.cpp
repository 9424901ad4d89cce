/*
 * Validates, builds, merges and serializes the texts that each stage produced for one request. The
 * fixed arrays list the only accepted reason and outcome strings, and isValid checks them through
 * oneOf. fromJson checks only keys and types, so a decoded record becomes trustworthy only after
 * isValid for its request. unavailable and neutral build records that pass isValid for the request
 * they are given. withCleanupStages keeps this record's identity and original text and takes the
 * editor's fields from a cleanup record, or from a neutral record when the cleanup does not
 * validate.
 */
#include "orvane/records/DictationStageTexts.h"

#include "orvane/records/UnicodeText.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace orvane {
namespace {

// Membership is an exact byte match of string_view, with no case folding or normalization.
constexpr std::array<std::string_view, 5> kUnavailableReasons = {"unavailable", "not_called", "response_absent",
                                                                 "size_limit", "not_prepared"};
constexpr std::array<std::string_view, 5> kEditorOutcomes = {"not_called", "accepted", "rejected", "error", "unknown"};
constexpr std::array<std::string_view, 6> kLastAttemptOutcomes = {"not_called", "ok",       "error",
                                                                  "timeout",    "disabled", "unknown"};
constexpr std::array<std::string_view, 3> kProposalOutcomes = {"accepted", "rejected", "unknown"};
constexpr std::array<std::string_view, 6> kDeliveryStatuses = {"not_attempted",         "injected", "clipboard_ready",
                                                               "dispatched_unverified", "blocked",  "unknown"};

template <std::size_t N>
bool oneOf(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

bool operator==(const DictationStageText& a, const DictationStageText& b) {
    // Texts compare byte for byte; a reason present on only one side makes the two unequal before
    // the canonical comparison runs.
    if (a.text != b.text || a.unavailableReason.has_value() != b.unavailableReason.has_value()) {
        return false;
    }
    return !a.unavailableReason || unicode::canonicallyEqual(*a.unavailableReason, *b.unavailableReason);
}

bool DictationStageText::isValid() const {
    // Both text and reason present, or both absent, is invalid.
    if (text.has_value() == unavailableReason.has_value()) {
        return false;
    }
    if (unavailableReason) {
        return oneOf(kUnavailableReasons, *unavailableReason);
    }
    // The limit counts bytes, not letters: 65,536 bytes hold only 32,768 two-byte Cyrillic
    // letters.
    return text->size() <= kPayloadTextLimitBytes;
}

OrderedJson DictationStageText::toJson() const {
    OrderedJson json = OrderedJson::object();
    if (text) {
        json["text"] = *text;
    }
    if (unavailableReason) {
        json["unavailable_reason"] = *unavailableReason;
    }
    return json;
}

std::expected<DictationStageText, RecordDecodeError> DictationStageText::fromJson(const Json& json) {
    return recordjson::guarded<DictationStageText>([&] {
        const JsonObjectReader reader(json, "DictationStageText");
        return DictationStageText{reader.optionalString("text"), reader.optionalString("unavailable_reason")};
    });
}

// Three cases. A 70,000-byte text becomes unavailable with "size_limit", and the given reason is
// discarded. A 10-byte text is kept and the reason is dropped. No text keeps the given reason, and
// if that reason is also absent the result fails isValid.
DictationStageText limitTextToPayloadSize(std::optional<std::string> text, std::optional<std::string> reason) {
    if (!text) {
        return {std::nullopt, std::move(reason)};
    }
    if (text->size() <= kPayloadTextLimitBytes) {
        return {std::move(text), std::nullopt};
    }
    return DictationStageText::unavailable("size_limit");
}

bool DictationStageTexts::isValid(const platform::Uuid& forRequest) const {
    // The version must be exactly 1, and the record must belong to the request being checked.
    if (version != 1 || requestID != forRequest) {
        return false;
    }
    if (!original.isValid() || !proposal.isValid() || !final.isValid()) {
        return false;
    }
    if (!oneOf(kEditorOutcomes, editorOutcome) || !oneOf(kLastAttemptOutcomes, lastAttemptOutcome) ||
        !oneOf(kProposalOutcomes, proposalOutcome) || !oneOf(kDeliveryStatuses, deliveryStatus)) {
        return false;
    }
    // The editor model is counted in grapheme clusters, not bytes; an absent model passes.
    return !editorModel || unicode::graphemeCount(*editorModel) <= kMaximumEditorModelCharacters;
}

DictationStageTexts DictationStageTexts::unavailable(const platform::Uuid& requestID,
                                                     std::optional<std::string> recognisedText,
                                                     const platform::Uuid& attemptID) {
    DictationStageTexts stages;
    stages.version = 1;
    stages.requestID = requestID;
    // The caller's attempt id is kept here, while neutral leaves the attempt id absent.
    stages.attemptID = attemptID;
    // Recognised text within the limit is kept, longer text becomes "size_limit", and no text
    // becomes "unavailable".
    stages.original = limitTextToPayloadSize(std::move(recognisedText), "unavailable");
    stages.proposal = DictationStageText::unavailable("not_called");
    stages.final = DictationStageText::unavailable("not_prepared");
    stages.editorOutcome = "not_called";
    stages.lastAttemptOutcome = "not_called";
    stages.proposalOutcome = "unknown";
    stages.deliveryStatus = "not_attempted";
    return stages;
}

DictationStageTexts DictationStageTexts::unavailable(const platform::Uuid& requestID,
                                                     std::optional<std::string> recognisedText,
                                                     platform::Crypto& crypto) {
    // Each call draws a fresh random attempt id.
    return unavailable(requestID, std::move(recognisedText), crypto.randomUuid());
}

DictationStageTexts DictationStageTexts::neutral(const platform::Uuid& requestID) {
    DictationStageTexts stages;
    stages.version = 1;
    stages.requestID = requestID;
    stages.original = DictationStageText::unavailable("unavailable");
    stages.proposal = DictationStageText::unavailable("unavailable");
    stages.final = DictationStageText::unavailable("not_prepared");
    stages.editorOutcome = "unknown";
    stages.lastAttemptOutcome = "unknown";
    stages.proposalOutcome = "unknown";
    stages.deliveryStatus = "unknown";
    return stages;
}

DictationStageTexts DictationStageTexts::withCleanupStages(const std::optional<DictationStageTexts>& cleanup) const {
    // A cleanup that is missing or invalid for this request is replaced by neutral(requestID),
    // which makes the proposal "unavailable" and the outcomes "unknown".
    const DictationStageTexts source = cleanup && cleanup->isValid(requestID) ? *cleanup : neutral(requestID);
    DictationStageTexts merged;
    merged.version = 1;
    merged.requestID = requestID;
    merged.attemptID = attemptID;
    // The original text, request id and attempt id always come from this record; the cleanup's
    // values for them are ignored.
    merged.original = original;
    merged.proposal = source.proposal;
    merged.editorOutcome = source.editorOutcome;
    merged.lastAttemptOutcome = source.lastAttemptOutcome;
    merged.proposalOutcome = source.proposalOutcome;
    merged.editorModel = source.editorModel;
    // The final text and the delivery status are reset whatever either record held, because
    // delivery happens after the merge.
    merged.final = DictationStageText::unavailable("not_prepared");
    merged.deliveryStatus = "not_attempted";
    return merged;
}

OrderedJson DictationStageTexts::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["version"] = version;
    json["original"] = original.toJson();
    json["proposal"] = proposal.toJson();
    json["final"] = final.toJson();
    json["request_id"] = requestID.upperString();
    // attempt_id and editor_model are left out when absent, so fromJson reads them back as absent.
    if (attemptID) {
        json["attempt_id"] = attemptID->upperString();
    }
    json["editor_outcome"] = editorOutcome;
    json["last_attempt_outcome"] = lastAttemptOutcome;
    json["proposal_outcome"] = proposalOutcome;
    if (editorModel) {
        json["editor_model"] = *editorModel;
    }
    json["delivery_status"] = deliveryStatus;
    return json;
}

std::expected<std::string, RecordEncodeError> DictationStageTexts::jsonText() const {
    return recordjson::writeDefault(toJson());
}

std::expected<DictationStageTexts, RecordDecodeError> DictationStageTexts::fromJson(const Json& json) {
    return recordjson::guarded<DictationStageTexts>([&] {
        const JsonObjectReader reader(json, "DictationStageTexts");
        DictationStageTexts stages;
        // Any integer is accepted here; isValid later rejects any version other than 1.
        stages.version = reader.integer("version");
        stages.requestID = reader.uuid("request_id");
        stages.attemptID = reader.optionalUuid("attempt_id");
        stages.original = recordjson::unwrap(DictationStageText::fromJson(reader.object("original")));
        stages.proposal = recordjson::unwrap(DictationStageText::fromJson(reader.object("proposal")));
        stages.final = recordjson::unwrap(DictationStageText::fromJson(reader.object("final")));
        // The outcome strings are accepted as any text here and are checked against the fixed
        // lists only in isValid.
        stages.editorOutcome = reader.string("editor_outcome");
        stages.lastAttemptOutcome = reader.string("last_attempt_outcome");
        stages.proposalOutcome = reader.string("proposal_outcome");
        stages.editorModel = reader.optionalString("editor_model");
        stages.deliveryStatus = reader.string("delivery_status");
        return stages;
    });
}

} // namespace orvane
