/*
 * Builds the session storage layers in member order: the Keychain storage for the contract's
 * service and backend, then a counting layer over it keyed to the session key, then the caching
 * layer on top, which storage() hands out. Removing the session goes through the cache, so its
 * entry turns absent too.
 */
#include "orvane/account/SessionStorageChain.h"

#include "orvane/account/LegacyMacOSKeychainStatusError.h"

namespace orvane {

SessionStorageChain::SessionStorageChain(platform::KeychainItems& keychain,
                                         const AppChannelNamespace::Contract& contract,
                                         const std::string& sessionStorageKey, TavrinIdleActivityCounters& counters,
                                         CountingAuthLocalStorage::UptimeNanoseconds uptimeNanoseconds)
    : sessionStorageKey_(sessionStorageKey),
      keychain_(keychain, SupabaseAuthStorageNamespace::keychainService(contract),
                SupabaseAuthStorageNamespace::keychainBackend(contract),
                SupabaseAuthStorageNamespace::allowsLegacySessionMigration(contract)),
      counting_(keychain_, counters, sessionStorageKey_, std::move(uptimeNanoseconds)),
      caching_(counting_, sessionStorageKey_) {}

bool SessionStorageChain::removeSession() {
    try {
        caching_.remove(sessionStorageKey_);
        return true;
    } catch (const LegacyMacOSKeychainStatusError&) {
        return false;
    }
}

} // namespace orvane
