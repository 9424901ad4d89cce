#pragma once

#include "orvane/records/RecordJson.h"
#include "platform/Uuid.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The backend's split of the final text into a leading separator, a body and a trailing separator. Trusted only
// after isValid against the request and the transcript.
struct InsertionFormattingPayload {
    std::int64_t protocol_version = 1;
    std::int64_t policy_version = 1;
    platform::Uuid request_id;
    std::string body;
    std::string leading_separator;
    std::string trailing_separator;

    bool isValid(const platform::Uuid& requestID, std::string_view transcript) const;

    // Every key required; "request_id" a UUID string in either case (written in upper case).
    OrderedJson toJson() const;
    [[nodiscard]] static std::expected<InsertionFormattingPayload, RecordDecodeError> fromJson(const Json& json);

    friend bool operator==(const InsertionFormattingPayload&, const InsertionFormattingPayload&) = default;
};

// The client's coarse description of the target field at release: labels and flags only, never text. The string
// fields carry case names of the planner's enumerations. Created without arguments it holds what the capture sends
// when it learns nothing better.
struct InsertionFormattingSnapshot {
    std::int64_t version = 1;
    std::string host = "unknown";
    std::string app = "unknown";
    std::string field = "unknown";
    std::string cursor = "unknown";
    std::string left = "unknown";
    std::string right = "unknownAhead";
    std::string after_space = "unknownAhead";
    std::string semantic = "unknown";
    std::string source = "none";
    std::string selection = "unknown";
    std::string selection_post = "unknown";
    bool selection_short = false;
    bool selection_lower = false;
    bool selection_terminal = false;
    bool selection_leading_space = false;
    bool selection_trailing_space = false;
    bool long_prefix = false;
    bool collapsed_trailing_space = false;
    bool conflicted = false;
    std::string recent = "none";
    bool verbatim = false;
    bool always_lowercase = false;

    static constexpr std::size_t kMaximumJsonBytes = 4096;

    // The 23 keys in declaration order.
    OrderedJson toJson() const;
    // The JSON text the upload sends; none when encoding fails or the text exceeds 4096 bytes.
    std::optional<std::string> jsonString() const;
    // Whether it tells what is before and after the caret: the backend can fit a separator only to a side it was
    // told of (a field that answers too slowly at release leaves both untold).
    bool describesLeftOfCaret() const { return left != "unknown"; }
    bool describesRightOfCaret() const { return right != "unknownAhead"; }
    // Every key required, with its JSON type.
    [[nodiscard]] static std::expected<InsertionFormattingSnapshot, RecordDecodeError> fromJson(const Json& json);
};

// Why a snapshot was taken the way it was, or not taken. Its label is the case name.
enum class InsertionSnapshotCaptureReason {
    axDenied,
    applicationUnavailable,
    identityUnavailable,
    secureField,
    telegramFocusUnavailable,
    nonTextTarget,
    targetMismatch,
    oversizedEvidence,
    invalidRange,
    budgetExceeded,
    fullValue,
    parameterizedAX,
    shadowReconstructed,
    unknownBoundary,
    conflictedBoundary
};

std::string_view label(InsertionSnapshotCaptureReason reason);

} // namespace orvane
