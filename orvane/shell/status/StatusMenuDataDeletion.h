#pragma once

#include "concurrency/Task.h"
#include "orvane/account/AuthGenerationFences.h"
#include "orvane/records/HistoryWriteLease.h"
#include "orvane/shell/runtime/RuntimeEndpointProviders.h"
#include "platform/Log.h"

#include <functional>
#include <optional>
#include <string>

namespace orvane {
namespace platform {
class Alerts;
class Crypto;
} // namespace platform

class SessionHistoryClearingRole;
class StatusMenuAccountRole;
class StatusMenuDataDeletionRole;

// The status menu's two destructive commands: clearing the signed-in account's local history and deleting its cloud
// data. Each acts only on the account that is signed in both when the user confirms and when the deletion runs: it
// captures the account's identity (and its history lease or deletion endpoint) before asking, checks them again after
// the confirmation, pauses the feedback queue for that account, checks a third time right before deleting, and
// reports every refusal and failure in one alert. Nothing is kept between runs. Main thread.
class StatusMenuDataDeletion {
public:
    struct Dependencies {
        platform::Alerts& alerts;
        StatusMenuAccountRole& account;
        // The session clears the history, so that no dictation writes into a history being emptied.
        SessionHistoryClearingRole& session;
        // The history store's write lease now; none while no account is mounted.
        std::function<std::optional<HistoryWriteLease>()> currentWriteLease;
        // The running build's bundle identifier: its channel names the account's history folder.
        std::optional<std::string> bundleIdentifier;
        platform::Crypto& crypto;
        // Where and as whom the cloud data is deleted: signed in only, with a freshly resolved token.
        std::function<concurrency::Task<std::optional<PrincipalEndpoint>>()> userDataEndpoint;
        // The deletion mode and the deletion client. None: the history clear skips the mode's steps and the cloud
        // deletion ends in its failure alert without sending anything.
        StatusMenuDataDeletionRole* feedback = nullptr;
        platform::Logger logger;
    };

    explicit StatusMenuDataDeletion(Dependencies dependencies);

    concurrency::Task<void> clearLocalHistory();
    concurrency::Task<void> deleteCloudData();

private:
    struct CapturedAccount {
        CapturedCredentialIdentity identity;
        HistoryWriteLease lease;
    };
    struct CapturedEndpoint {
        CapturedCredentialIdentity identity;
        PrincipalEndpoint endpoint;
    };

    concurrency::Task<std::optional<CapturedAccount>> captureHistoryAccount();
    concurrency::Task<bool> isSameAccount(CapturedCredentialIdentity identity);
    concurrency::Task<bool> isSameHistoryAccount(CapturedAccount captured);
    concurrency::Task<std::optional<CapturedEndpoint>> captureEndpoint();
    // A fresh endpoint, when the account is still the captured one and the endpoint still names it at the same URL.
    concurrency::Task<std::optional<PrincipalEndpoint>> recheckEndpoint(CapturedEndpoint captured);
    concurrency::Task<void> runHistoryClear(CapturedAccount captured);
    // True once deleted (and shown); false when the account changed; throws when the queue or the client refused.
    concurrency::Task<bool> runCloudDeletion(CapturedEndpoint captured);
    // True when the user chose the confirmation's first button.
    bool confirmed(int answer) const;

    Dependencies deps_;
};

} // namespace orvane
