#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "platform/Uuid.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class Crypto;
}

// The account milestones of the support journal ("support_auth"). Accounts appear only as digests.
inline constexpr std::string_view kSupportAuthEventName = "support_auth";

// The lower-case hexadecimal SHA-256 of the lower-case user id; none without an id.
std::optional<std::string> supportProfileTag(const std::optional<platform::Uuid>& userID, platform::Crypto& crypto);

// The fields of one account milestone. A reason outside the journal's accepted reasons is recorded as "unknown";
// without a reason the key is absent.
DiagnosticFields supportAuthEventFields(std::string_view action, const std::optional<std::string_view>& reason,
                                        bool hasAnonymousSession, const std::optional<platform::Uuid>& userID,
                                        platform::Crypto& crypto);

// The "identity_changed" milestone for a new user id, none when the id did not change.
std::optional<DiagnosticFields> identityChangedEventFields(const std::optional<platform::Uuid>& previousUserID,
                                                           const std::optional<platform::Uuid>& userID,
                                                           bool hasAnonymousSession, platform::Crypto& crypto);

} // namespace orvane
