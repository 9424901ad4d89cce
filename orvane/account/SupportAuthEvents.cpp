/*
 * Builds the field maps of support-journal account events. User ids appear only as SHA-256
 * digests, and auth reasons are clamped to the journal's accepted values. Both builders share
 * putProfile, which adds a profile key only when an id is present, so an absent user leaves the
 * key out rather than writing an empty value.
 */
#include "orvane/account/SupportAuthEvents.h"

#include "orvane/diagnostics/journal/SupportFieldValueTables.h"
#include "platform/Crypto.h"

namespace orvane {
namespace {

std::string_view acceptedAuthReason(std::string_view reason) {
    const AllowList& accepted = supportFieldAllowedValues().at("support_auth_reason");
    // Any reason missing from the journal's "support_auth_reason" table is replaced by "unknown",
    // so free text from callers never reaches the journal.
    return accepted.contains(reason) ? reason : "unknown";
}

void putProfile(DiagnosticFields& fields, std::string_view key, const std::optional<platform::Uuid>& userID,
                platform::Crypto& crypto) {
    if (std::optional<std::string> tag = supportProfileTag(userID, crypto)) {
        fields.insert_or_assign(std::string(key), std::move(*tag));
    }
}

} // namespace

std::optional<std::string> supportProfileTag(const std::optional<platform::Uuid>& userID, platform::Crypto& crypto) {
    if (!userID) {
        return std::nullopt;
    }
    // The id is hashed in its lower-case string form, so one user always gets the same tag. The
    // 32-byte digest becomes 64 lower-case hex characters.
    return platform::toLowerHex(crypto.sha256(userID->lowerString()));
}

DiagnosticFields supportAuthEventFields(std::string_view action, const std::optional<std::string_view>& reason,
                                        bool hasAnonymousSession, const std::optional<platform::Uuid>& userID,
                                        platform::Crypto& crypto) {
    DiagnosticFields fields{{"support_action", std::string(action)},
                            {"support_anonymous", hasAnonymousSession ? "true" : "false"}};
    putProfile(fields, "support_profile", userID, crypto);
    if (reason) {
        // insert_or_assign overwrites any earlier value under this key. Without a reason the key
        // is simply never added.
        fields.insert_or_assign("support_auth_reason", std::string(acceptedAuthReason(*reason)));
    }
    return fields;
}

std::optional<DiagnosticFields> identityChangedEventFields(const std::optional<platform::Uuid>& previousUserID,
                                                           const std::optional<platform::Uuid>& userID,
                                                           bool hasAnonymousSession, platform::Crypto& crypto) {
    // Equality covers both ids being absent. A change from no id to an id yields an event with
    // only "support_profile", and a sign-out yields only "support_previous_profile".
    if (previousUserID == userID) {
        return std::nullopt;
    }
    DiagnosticFields fields{{"support_action", "identity_changed"},
                            {"support_anonymous", hasAnonymousSession ? "true" : "false"}};
    putProfile(fields, "support_previous_profile", previousUserID, crypto);
    putProfile(fields, "support_profile", userID, crypto);
    return fields;
}

} // namespace orvane
