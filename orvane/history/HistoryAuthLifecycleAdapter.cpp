/*
 * Mounts and unmounts history to follow the account session. Each synchronize reads the identity,
 * awaits a token and mounts that token's namespace, but gives way if a newer generation or a
 * changed authority appears after the await. prepareSignOutTeardown bumps the generation and
 * unmounts; synchronize then refuses to mount until the identity is gone.
 */
#include "orvane/history/HistoryAuthLifecycleAdapter.h"

namespace orvane {

HistoryAuthLifecycleAdapter::HistoryAuthLifecycleAdapter(Dependencies dependencies)
    : dependencies_(std::move(dependencies)) {}

concurrency::Task<bool> HistoryAuthLifecycleAdapter::synchronize() {
    // Taken before the await. Any later synchronize or prepareSignOutTeardown increments it, so
    // this call sees the mismatch once its token arrives.
    const std::uint64_t generation = ++synchronizationGeneration_;
    const std::uint64_t authority = dependencies_.authorityGenerationProvider();
    const bool hasIdentity = dependencies_.accountHasBackendIdentity();

    // After a prepared sign-out, mounting waits until the identity is gone; only then is the flag
    // cleared.
    if (signOutTeardownPrepared_) {
        if (hasIdentity) {
            co_return false;
        }
        signOutTeardownPrepared_ = false;
        unmountActiveAccount();
        co_return true;
    }
    if (!hasIdentity) {
        unmountActiveAccount();
        co_return true;
    }

    // Set before the await so that an unmount during it still tears down and runs the hook.
    accountSessionIsActive_ = true;
    const std::optional<std::string> token = co_await dependencies_.accessTokenProvider();

    if (synchronizationGeneration_ != generation || dependencies_.authorityGenerationProvider() != authority) {
        co_return false;
    }
    if (!dependencies_.accountHasBackendIdentity()) {
        unmountActiveAccount();
        co_return true;
    }
    if (!token || token->empty()) {
        co_return false;
    }
    const auto derived = dependencies_.namespaceOfToken(*token);
    if (!derived) {
        unmountActiveAccount();
        co_return false;
    }
    // A token of another account unmounts the old one first; the flag is set again because the
    // unmount cleared it.
    if (activeAccountNamespace_ && *activeAccountNamespace_ != *derived) {
        unmountActiveAccount();
        accountSessionIsActive_ = true;
    }
    if (!activeAccountNamespace_) {
        activeAccountNamespace_ = derived;
    }
    co_return dependencies_.mountJWT(*token);
}

void HistoryAuthLifecycleAdapter::unmountActiveAccount() {
    // Nothing mounted or active: skips both the hook and the unmount dependency.
    if (!accountSessionIsActive_ && !activeAccountNamespace_) {
        return;
    }
    activeAccountNamespace_.reset();
    accountSessionIsActive_ = false;
    if (willUnmount_) {
        willUnmount_();
    }
    dependencies_.unmount();
}

void HistoryAuthLifecycleAdapter::prepareSignOutTeardown() {
    ++synchronizationGeneration_;
    if (signOutTeardownPrepared_) {
        return;
    }
    signOutTeardownPrepared_ = true;
    // Marks the session active so the following unmount runs even when no namespace was mounted
    // yet.
    if (dependencies_.accountHasBackendIdentity()) {
        accountSessionIsActive_ = true;
    }
    unmountActiveAccount();
}

} // namespace orvane
