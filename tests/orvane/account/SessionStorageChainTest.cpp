/*
 * Checks how SessionStorageChain maps each app channel to its keychain service, keychain store and
 * legacy-read rule, and how session removal reports a keychain refusal. Each test builds a
 * simulated keychain and wraps it in a chain for the channel's contract and store key. It then
 * drives the chain's storage() through store, retrieve and removeSession while inspecting the
 * keychain directly. The clock closure always returns zero, so no time-dependent behaviour enters
 * these tests.
 */
#include "orvane/account/SessionStorageChain.h"

#include "platform/sim/SimKeychain.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Copies the characters of text byte for byte into keychain data, so literals can be stored and
// compared with retrieved values.
platform::KeychainData chainBytes(std::string_view text) {
    return platform::KeychainData(text.begin(), text.end());
}

TEST(SessionStorageChain, TheChannelDecidesServiceKeychainAndLegacyGate) {
    struct Case {
        AppChannel channel;
        platform::KeychainStore store;
        bool legacyReadable;
    };
    // Each row pairs a channel with the keychain store its items land in, and says whether an item
    // under the old "supabase.session" account can still be read through the chain; the ordinary
    // test channel cannot read it.
    const Case cases[] = {
        {AppChannel::dev, platform::KeychainStore::legacyFile, true},
        {AppChannel::prod, platform::KeychainStore::dataProtection, true},
        {AppChannel::ordinaryTest, platform::KeychainStore::dataProtection, false},
    };
    for (const Case& c : cases) {
        const AppChannelNamespace::Contract& contract = AppChannelNamespace::tableRow(c.channel);
        SCOPED_TRACE(contract.authService);
        platform::sim::SimKeychain keychain;
        TavrinIdleActivityCounters counters;
        // Seeds an item under the legacy account before the chain is built, so the retrieve below
        // shows whether the chain's storage falls back to it.
        ASSERT_EQ(keychain.add({contract.authService, "supabase.session", c.store}, chainBytes("old"),
                               platform::KeychainAccessibility::afterFirstUnlock),
                  platform::keychain_status::success);
        SessionStorageChain chain(keychain, contract, "sb-proj-auth-token", counters, [] { return std::uint64_t{0}; });

        chain.storage().store("sb-proj-auth-token", chainBytes("session"));
        EXPECT_TRUE(keychain.item({contract.authService, "sb-proj-auth-token", c.store}));
        EXPECT_EQ(chain.storage().retrieve("supabase.session").has_value(), c.legacyReadable);
        // Exactly one store call is counted, so the retrieve of the legacy key does not raise the
        // store counter.
        EXPECT_EQ(counters.value(TavrinIdleActivityCounters::Counter::keychainStoreCalls), 1u);
    }
}

TEST(SessionStorageChain, RemovingTheSessionReportsAKeychainRefusalAsFalse) {
    const AppChannelNamespace::Contract& contract = AppChannelNamespace::tableRow(AppChannel::prod);
    platform::sim::SimKeychain keychain;
    TavrinIdleActivityCounters counters;
    SessionStorageChain chain(keychain, contract, "sb-proj-auth-token", counters, [] { return std::uint64_t{0}; });
    chain.storage().store("sb-proj-auth-token", chainBytes("session"));
    // Only the next keychain remove fails, so the first removeSession reports false and keeps the
    // item, while the second succeeds and deletes it.
    keychain.failNext(platform::sim::SimKeychain::Operation::remove, platform::keychain_status::interactionNotAllowed);
    EXPECT_FALSE(chain.removeSession());
    EXPECT_EQ(chain.storage().retrieve("sb-proj-auth-token"), chainBytes("session"));
    EXPECT_TRUE(chain.removeSession());
    EXPECT_EQ(chain.storage().retrieve("sb-proj-auth-token"), std::nullopt);
}

} // namespace
} // namespace orvane
