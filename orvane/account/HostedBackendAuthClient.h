#pragma once

#include "concurrency/AsyncChannel.h"
#include "concurrency/Task.h"
#include "orvane/account/AuthSession.h"
#include "orvane/account/AuthStateChange.h"

#include <optional>

namespace orvane {

// What the account session service asks of the hosted backend's authentication client. Only the service calls it,
// and every call goes through one of the service's replaceable operations.
class HostedBackendAuthClient {
public:
    virtual ~HostedBackendAuthClient() = default;

    // The stored session, refreshed first when it has expired; throws HostedBackendAuthError (sessionMissing when
    // nothing is stored) when there is none or the refresh fails.
    virtual concurrency::Task<AuthSession> currentSession() = 0;
    // The session in storage, read without network and without refreshing.
    virtual std::optional<AuthSession> storedSession() = 0;
    // A new anonymous user, its session stored; no user data, no captcha.
    virtual concurrency::Task<AuthSession> signInAnonymously() = 0;
    // Ends this device's session: the stored session is removed whatever the backend answers; the backend's refusal
    // is thrown afterwards for the caller to judge.
    virtual concurrency::Task<void> signOutLocally() = 0;
    // The client's auth events, in the order they happened. One consumer; the stream ends with the client.
    virtual concurrency::AsyncChannel<AuthStateChange> authStateChanges() = 0;
    virtual concurrency::Task<void> startAutoRefresh() = 0;
    virtual concurrency::Task<void> stopAutoRefresh() = 0;
};

} // namespace orvane
