#pragma once

#include "concurrency/Task.h"
#include "orvane/account/AuthGenerationFences.h"
#include "orvane/records/FeedbackPrincipal.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// What the status menu's two destructive commands ask of the account: who is signed in now, and whether the one
// they captured before asking the user still is. Main thread.
class StatusMenuAccountRole {
public:
    // The credential generation now; any change of the admitted identity moves it on.
    virtual std::uint64_t credentialGeneration() const = 0;
    // The access token to act with now, refreshed when needed; none without a usable session. Never throws.
    virtual concurrency::Task<std::optional<std::string>> resolveSession() = 0;
    // The identity behind `accessToken` while `generation` is still current; none otherwise.
    virtual std::optional<CapturedCredentialIdentity> captureCredentialIdentity(std::string_view accessToken,
                                                                                std::uint64_t generation) = 0;
    // Whether `captured` still holds for a freshly resolved `accessToken`.
    virtual bool isCredentialIdentityCurrent(const CapturedCredentialIdentity& captured,
                                             std::string_view accessToken) = 0;

protected:
    ~StatusMenuAccountRole() = default;
};

// The feedback area as the destructive commands see it: a deletion mode that keeps anything of the account from
// leaving the machine while its data is deleted (the feedback queue pauses and purges the account's items when there
// is a queue; the report attachments wait in any case), and the client that deletes the account's cloud data.
// Main thread.
class StatusMenuDataDeletionRole {
public:
    // Enter the deletion mode for `owner`; may throw (the queue refused), and is then still followed by endDeletion.
    virtual concurrency::Task<void> beginLocalHistoryDeletion(FeedbackPrincipal owner) = 0;
    virtual concurrency::Task<void> beginCloudDataDeletion(FeedbackPrincipal owner) = 0;
    virtual void endDeletion() = 0;
    // Deletes the account's cloud data at the feedback endpoint `endpointURL` with the bearer `token`; throws when the
    // request could not be made or was refused.
    virtual concurrency::Task<void> deleteUserData(std::string endpointURL, std::string token) = 0;

protected:
    ~StatusMenuDataDeletionRole() = default;
};

} // namespace orvane
