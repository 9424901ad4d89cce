/*
 * Checks how the account layer names its storage for each app channel. The session key comes from
 * the project URL's first host label and the bundle. The keychain backend and the legacy-migration
 * permission come from each channel's contract row. A retirement flag is kept in a preferences
 * suite under a namespaced key. The table tests loop over case arrays under SCOPED_TRACE, so a
 * failing row names its URL or auth service. The retirement tests use a simulated preferences
 * suite, which lets them read the raw key back and make writes fail on demand.
 */
#include "orvane/account/SupabaseAuthStorageNamespace.h"

#include "orvane/account/SupabaseAuthRetirementStorage.h"
#include "platform/sim/SimPreferences.h"
#include "shared/BundleIdentifiers.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using StorageBackend = SupabaseAuthStorageNamespace::KeychainBackend;

// A nullopt bundle gives the same unprefixed key as the production bundle, and a trailing slash
// changes nothing. The ordinary test bundle prepends "ordinary-test.". A leading dot in the host
// is skipped and a port is dropped. Text that does not parse as a URL yields no key at all.
TEST(SupabaseAuthStorageNamespace, TheSessionKeyNamesTheFirstHostLabel) {
    struct Case {
        const char* url;
        std::optional<std::string_view> bundle;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"https://abcdefgh.supabase.co", kProdBundleIdentifier, "sb-abcdefgh-auth-token"},
        {"https://abcdefgh.supabase.co/", std::nullopt, "sb-abcdefgh-auth-token"},
        {"https://abcdefgh.supabase.co", kOrdinaryTestBundleIdentifier, "ordinary-test.sb-abcdefgh-auth-token"},
        {"https://.leading.example", kProdBundleIdentifier, "sb-leading-auth-token"},
        {"http://localhost:54321", kDevBundleIdentifier, "sb-localhost-auth-token"},
        {"https://unconfigured-project.invalid", kProdBundleIdentifier, "sb-unconfigured-project-auth-token"},
        {"not a url", kProdBundleIdentifier, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(SupabaseAuthStorageNamespace::sessionStorageKey(c.url, c.bundle), c.expected);
    }
}

// Dev is the only channel mapped to the legacy macOS backend, and ordinaryTest is the only one
// that denies legacy session migration. The keychain service on every row must still end in
// ".auth".
TEST(SupabaseAuthStorageNamespace, OnlyDevUsesTheFileKeychainAndOnlyTheTestChannelRefusesTheLegacyItem) {
    struct Case {
        AppChannel channel;
        StorageBackend backend;
        bool legacyAllowed;
    };
    const Case cases[] = {
        {AppChannel::dev, StorageBackend::legacyMacOS, true},
        {AppChannel::prod, StorageBackend::sdkDefault, true},
        {AppChannel::bt, StorageBackend::sdkDefault, true},
        {AppChannel::ui, StorageBackend::sdkDefault, true},
        {AppChannel::preview, StorageBackend::sdkDefault, true},
        {AppChannel::acceptance, StorageBackend::sdkDefault, true},
        {AppChannel::ordinaryTest, StorageBackend::sdkDefault, false},
    };
    for (const Case& c : cases) {
        const AppChannelNamespace::Contract& contract = AppChannelNamespace::tableRow(c.channel);
        SCOPED_TRACE(contract.authService);
        EXPECT_EQ(SupabaseAuthStorageNamespace::keychainBackend(contract), c.backend);
        EXPECT_EQ(SupabaseAuthStorageNamespace::allowsLegacySessionMigration(contract), c.legacyAllowed);
        EXPECT_TRUE(SupabaseAuthStorageNamespace::keychainService(contract).ends_with(".auth"));
    }
}

TEST(SupabaseAuthRetirementStorage, TheFlagRoundTripsUnderTheNamespacedKeyAndAbsentLoadsFalse) {
    const AppChannelNamespace::Contract& contract = AppChannelNamespace::tableRow(AppChannel::prod);
    auto defaults = std::make_shared<platform::sim::SimPreferencesSuite>(contract.userDefaultsSuiteName);
    const std::string& service = SupabaseAuthStorageNamespace::keychainService(contract);
    SupabaseAuthRetirementStorage storage = SupabaseAuthRetirementStorage::makeDefault(defaults, contract, service);

    // A suite that has never stored the flag loads it as false rather than failing.
    EXPECT_FALSE(storage.load());
    ASSERT_TRUE(storage.store(true));
    EXPECT_TRUE(storage.load());
    // The raw key is the contract's prefix, then ".supabaseAuth.sessionRetired.v2.", then the
    // keychain service. Reading it directly pins that layout: a changed key would stop previously
    // stored flags from being read.
    EXPECT_EQ(defaults->boolValue(contract.userDefaultsKeyPrefix + ".supabaseAuth.sessionRetired.v2." + service), true);
    ASSERT_TRUE(storage.store(false));
    EXPECT_FALSE(storage.load());
}

// When the simulated suite refuses writes, store returns an empty result instead of reporting the
// flag as saved.
TEST(SupabaseAuthRetirementStorage, AWriteThatCannotBeMadeDurableIsReported) {
    const AppChannelNamespace::Contract& contract = AppChannelNamespace::tableRow(AppChannel::dev);
    auto defaults = std::make_shared<platform::sim::SimPreferencesSuite>(contract.userDefaultsSuiteName);
    defaults->setWritesFail(true);
    SupabaseAuthRetirementStorage storage =
        SupabaseAuthRetirementStorage::makeDefault(defaults, contract, contract.authService);
    EXPECT_FALSE(storage.store(true).has_value());
}

} // namespace
} // namespace orvane
