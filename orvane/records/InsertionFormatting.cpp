/*
 * Validates and round-trips the backend's separator/body split and the client's field snapshot,
 * and spells capture reasons. isValid checks the versions and the request identity. It also
 * requires each separator to be empty or one space, and the three parts rejoined to match the
 * transcript. Both types write every key in a fixed order and decode through JsonObjectReader
 * inside guarded, so one missing or mistyped key fails the whole record. The snapshot's jsonString
 * adds a byte cap on the default encoding.
 */
#include "orvane/records/InsertionFormatting.h"

#include "orvane/records/UnicodeText.h"

namespace orvane {
namespace {

// Only the empty string or a single space counts. A tab, a newline or two spaces do not.
bool isSeparator(const std::string& s) {
    return s.empty() || s == " ";
}

} // namespace

bool InsertionFormattingPayload::isValid(const platform::Uuid& requestID, std::string_view transcript) const {
    // Protocol must be exactly 1, while any policy version from 1 upward passes. A policy of zero
    // or less fails.
    if (protocol_version != 1 || policy_version < 1) {
        return false;
    }
    // A payload for another request is rejected even when its text matches.
    if (request_id != requestID) {
        return false;
    }
    if (!isSeparator(leading_separator) || !isSeparator(trailing_separator)) {
        return false;
    }
    // The rejoined parts must match under unicode::canonicallyEqual. For example, leading " ",
    // body "ok" and trailing "" match the transcript " ok".
    if (!unicode::canonicallyEqual(leading_separator + body + trailing_separator, transcript)) {
        return false;
    }
    // A separator alone is no insertion.
    return !body.empty() || (leading_separator.empty() && trailing_separator.empty());
}

OrderedJson InsertionFormattingPayload::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["protocol_version"] = protocol_version;
    json["policy_version"] = policy_version;
    // Always upper case here, while reader.uuid accepts either case, so a lower-case input
    // re-encodes in upper case.
    json["request_id"] = request_id.upperString();
    json["body"] = body;
    json["leading_separator"] = leading_separator;
    json["trailing_separator"] = trailing_separator;
    return json;
}

std::expected<InsertionFormattingPayload, RecordDecodeError> InsertionFormattingPayload::fromJson(const Json& json) {
    return recordjson::guarded<InsertionFormattingPayload>([&] {
        const JsonObjectReader reader(json, "InsertionFormattingPayload");
        InsertionFormattingPayload payload;
        // integer rejects non-integral JSON numbers, so a version written as 1.0 fails the whole
        // decode.
        payload.protocol_version = reader.integer("protocol_version");
        payload.policy_version = reader.integer("policy_version");
        payload.request_id = reader.uuid("request_id");
        payload.body = reader.string("body");
        payload.leading_separator = reader.string("leading_separator");
        payload.trailing_separator = reader.string("trailing_separator");
        return payload;
    });
}

OrderedJson InsertionFormattingSnapshot::toJson() const {
    OrderedJson json = OrderedJson::object();
    json["version"] = version;
    json["host"] = host;
    json["app"] = app;
    json["field"] = field;
    json["cursor"] = cursor;
    json["left"] = left;
    json["right"] = right;
    json["after_space"] = after_space;
    json["semantic"] = semantic;
    json["source"] = source;
    json["selection"] = selection;
    json["selection_post"] = selection_post;
    json["selection_short"] = selection_short;
    json["selection_lower"] = selection_lower;
    json["selection_terminal"] = selection_terminal;
    json["selection_leading_space"] = selection_leading_space;
    json["selection_trailing_space"] = selection_trailing_space;
    json["long_prefix"] = long_prefix;
    json["collapsed_trailing_space"] = collapsed_trailing_space;
    json["conflicted"] = conflicted;
    json["recent"] = recent;
    json["verbatim"] = verbatim;
    json["always_lowercase"] = always_lowercase;
    return json;
}

std::optional<std::string> InsertionFormattingSnapshot::jsonString() const {
    auto text = recordjson::writeDefault(toJson());
    // Oversize gives none rather than a truncated text. For example, 4096 bytes passes and 4097
    // does not.
    if (!text || text->size() > kMaximumJsonBytes) {
        return std::nullopt;
    }
    return std::move(*text);
}

// The struct's defaults are not applied on read: a snapshot lacking any one of the 23 keys fails
// entirely.
std::expected<InsertionFormattingSnapshot, RecordDecodeError> InsertionFormattingSnapshot::fromJson(const Json& json) {
    return recordjson::guarded<InsertionFormattingSnapshot>([&] {
        const JsonObjectReader r(json, "InsertionFormattingSnapshot");
        InsertionFormattingSnapshot s;
        s.version = r.integer("version");
        s.host = r.string("host");
        s.app = r.string("app");
        s.field = r.string("field");
        s.cursor = r.string("cursor");
        s.left = r.string("left");
        s.right = r.string("right");
        s.after_space = r.string("after_space");
        s.semantic = r.string("semantic");
        s.source = r.string("source");
        s.selection = r.string("selection");
        s.selection_post = r.string("selection_post");
        s.selection_short = r.boolean("selection_short");
        s.selection_lower = r.boolean("selection_lower");
        s.selection_terminal = r.boolean("selection_terminal");
        s.selection_leading_space = r.boolean("selection_leading_space");
        s.selection_trailing_space = r.boolean("selection_trailing_space");
        s.long_prefix = r.boolean("long_prefix");
        s.collapsed_trailing_space = r.boolean("collapsed_trailing_space");
        s.conflicted = r.boolean("conflicted");
        s.recent = r.string("recent");
        s.verbatim = r.boolean("verbatim");
        s.always_lowercase = r.boolean("always_lowercase");
        return s;
    });
}

std::string_view label(InsertionSnapshotCaptureReason reason) {
    switch (reason) {
    case InsertionSnapshotCaptureReason::axDenied:
        return "axDenied";
    case InsertionSnapshotCaptureReason::applicationUnavailable:
        return "applicationUnavailable";
    case InsertionSnapshotCaptureReason::identityUnavailable:
        return "identityUnavailable";
    case InsertionSnapshotCaptureReason::secureField:
        return "secureField";
    case InsertionSnapshotCaptureReason::telegramFocusUnavailable:
        return "telegramFocusUnavailable";
    case InsertionSnapshotCaptureReason::nonTextTarget:
        return "nonTextTarget";
    case InsertionSnapshotCaptureReason::targetMismatch:
        return "targetMismatch";
    case InsertionSnapshotCaptureReason::oversizedEvidence:
        return "oversizedEvidence";
    case InsertionSnapshotCaptureReason::invalidRange:
        return "invalidRange";
    case InsertionSnapshotCaptureReason::budgetExceeded:
        return "budgetExceeded";
    case InsertionSnapshotCaptureReason::fullValue:
        return "fullValue";
    case InsertionSnapshotCaptureReason::parameterizedAX:
        return "parameterizedAX";
    case InsertionSnapshotCaptureReason::shadowReconstructed:
        return "shadowReconstructed";
    case InsertionSnapshotCaptureReason::unknownBoundary:
        return "unknownBoundary";
    case InsertionSnapshotCaptureReason::conflictedBoundary:
        // This case breaks to the shared return below. That return also catches any value outside
        // the listed cases, labelling it conflictedBoundary.
        break;
    }
    return "conflictedBoundary";
}

} // namespace orvane
