#pragma once

#include "concurrency/Task.h"
#include "orvane/history/HistoryAccountNamespace.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orvane {

// Keeps the mounted history in step with the account session: mounts the history behind the current access token,
// switches accounts by unmounting first, unmounts when nobody is signed in, and unmounts at once at sign-out while
// holding further mounting back until the session has really ended. A synchronization whose token arrives after a
// newer synchronization, a sign-out preparation or a credential change gives way and changes nothing.
//
// Main thread only; the token await is the one suspension.
class HistoryAuthLifecycleAdapter {
public:
    struct Dependencies {
        // An authenticated session that is not retired.
        std::function<bool()> accountHasBackendIdentity;
        // The account session's credential generation.
        std::function<std::uint64_t()> authorityGenerationProvider;
        // The token a backend call would use now, or none.
        std::function<concurrency::Task<std::optional<std::string>>()> accessTokenProvider;
        // Mounts the history of the token's account; true when mounted.
        std::function<bool(const std::string& token)> mountJWT;
        std::function<void()> unmount;
        // Derives the namespace of a token (the build channel and hash are the caller's).
        std::function<std::optional<HistoryAccountNamespace>(const std::string& token)> namespaceOfToken;
    };

    explicit HistoryAuthLifecycleAdapter(Dependencies dependencies);

    // A hook run just before every unmount.
    void setWillUnmount(std::function<void()> willUnmount) { willUnmount_ = std::move(willUnmount); }

    // True when the adapter settled for the current authority (signed out and unmounted, or the mount's own result);
    // false when it gave way, waits for a sign-out to finish, or had no usable token.
    concurrency::Task<bool> synchronize();
    void unmountActiveAccount();
    // Called by every sign-out immediately before the session is asked to sign out.
    void prepareSignOutTeardown();

    const std::optional<HistoryAccountNamespace>& activeAccountNamespace() const { return activeAccountNamespace_; }
    bool accountSessionIsActive() const { return accountSessionIsActive_; }
    bool signOutTeardownPrepared() const { return signOutTeardownPrepared_; }

private:
    Dependencies dependencies_;
    std::function<void()> willUnmount_;
    std::uint64_t synchronizationGeneration_ = 0;
    std::optional<HistoryAccountNamespace> activeAccountNamespace_;
    bool accountSessionIsActive_ = false;
    bool signOutTeardownPrepared_ = false;
};

} // namespace orvane
