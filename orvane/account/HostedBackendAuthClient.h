#pragma once

#include "concurrency/Task.h"
#include "orvane/account/AuthSession.h"

#include <optional>

namespace orvane {

// What the account session service asks of the hosted backend's authentication client. Only the service calls it,
// and every call goes through one of the service's replaceable operations.
class HostedBackendAuthClient {
public:
    virtual ~HostedBackendAuthClient() = default;

    // The stored session, refreshed first when it has expired; throws when there is none or the refresh fails.
    virtual concurrency::Task<AuthSession> currentSession() = 0;
    // The session in storage, read without network and without refreshing.
    virtual std::optional<AuthSession> storedSession() = 0;
    virtual concurrency::Task<void> startAutoRefresh() = 0;
    virtual concurrency::Task<void> stopAutoRefresh() = 0;
};

} // namespace orvane
