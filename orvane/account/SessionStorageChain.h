#pragma once

#include "orvane/account/CountingAuthLocalStorage.h"
#include "orvane/account/KeychainAuthLocalStorage.h"
#include "orvane/account/SessionCachingAuthLocalStorage.h"
#include "shared/AppChannelNamespace.h"

#include <string>

namespace orvane {

// The session storage the hosted-backend client is given, built innermost first: the Keychain items of the
// channel's auth service, counted and timed, then cached. Not copyable or movable: the layers refer to each other.
class SessionStorageChain {
public:
    SessionStorageChain(platform::KeychainItems& keychain, const AppChannelNamespace::Contract& contract,
                        const std::string& sessionStorageKey, TavrinIdleActivityCounters& counters,
                        CountingAuthLocalStorage::UptimeNanoseconds uptimeNanoseconds);
    SessionStorageChain(const SessionStorageChain&) = delete;
    SessionStorageChain& operator=(const SessionStorageChain&) = delete;

    AuthLocalStorage& storage() { return caching_; }
    const std::string& sessionStorageKey() const { return sessionStorageKey_; }

    // Removes the session item; false when the Keychain refused (the failure is the caller's to report).
    [[nodiscard]] bool removeSession();

private:
    std::string sessionStorageKey_;
    KeychainAuthLocalStorage keychain_;
    CountingAuthLocalStorage counting_;
    SessionCachingAuthLocalStorage caching_;
};

} // namespace orvane
