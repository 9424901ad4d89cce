#pragma once

#include "orvane/records/FeedbackPrincipal.h"
#include "orvane/records/RecordJson.h"

#include <expected>

namespace orvane {

// A principal as the feedback queue stores it as an item's owner: {"kind": "authenticatedSubject" | "legacyStatic",
// "identifier": ...}, both required; another kind fails the read.
OrderedJson feedbackPrincipalJson(const FeedbackPrincipal& principal);
[[nodiscard]] std::expected<FeedbackPrincipal, RecordDecodeError> feedbackPrincipalFromJson(const Json& json);

} // namespace orvane
