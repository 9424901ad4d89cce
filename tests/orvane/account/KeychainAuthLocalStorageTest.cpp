/*
 * Tests KeychainAuthLocalStorage against SimKeychain, which keeps items by service, key and store,
 * counts calls per operation, and can fail the next call of an operation with a chosen status.
 * Each storage is built with a service name, a backend that picks the data-protection or the
 * legacy file store, and a flag gating the "supabase.session" item. The tests check that store
 * adds and then updates on a duplicate, that a missing item is absence rather than an error, and
 * that failures surface as LegacyMacOSKeychainStatusError carrying the raw status.
 */
#include "orvane/account/KeychainAuthLocalStorage.h"

#include "orvane/account/LegacyMacOSKeychainStatusError.h"
#include "platform/sim/SimKeychain.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Backend = SupabaseAuthStorageNamespace::KeychainBackend;
using KeychainOperation = platform::sim::SimKeychain::Operation;

constexpr const char* kKeychainLayerService = "com.varnel.dictation.v2.prod.auth";
constexpr const char* kKeychainLayerKey = "sb-proj-auth-token";

// Copies the text's bytes without a terminator, so stored and expected data compare byte for byte.
platform::KeychainData keychainLayerBytes(std::string_view text) {
    return platform::KeychainData(text.begin(), text.end());
}

// Runs call and returns the status carried by LegacyMacOSKeychainStatusError. If nothing is
// thrown, it records a failure and still returns a value so the caller's comparison can run. Other
// exception types pass through and fail the test.
platform::KeychainStatus thrownStatus(const std::function<void()>& call) {
    try {
        call();
    } catch (const LegacyMacOSKeychainStatusError& error) {
        return error.status();
    }
    ADD_FAILURE() << "nothing was thrown";
    return platform::keychain_status::success;
}

// The second store first tries add, which finds the existing item, and then updates only its data.
// That gives two adds and one update, and the accessibility set by the first add stays
// afterFirstUnlock.
TEST(KeychainAuthLocalStorage, StoreAddsWithAfterFirstUnlockThenUpdatesOnlyTheData) {
    platform::sim::SimKeychain keychain;
    KeychainAuthLocalStorage storage(keychain, kKeychainLayerService, Backend::sdkDefault, true);
    storage.store(kKeychainLayerKey, keychainLayerBytes("one"));
    storage.store(kKeychainLayerKey, keychainLayerBytes("two"));

    // The sdkDefault backend writes to the data-protection store, so the item is looked up there.
    const auto item =
        keychain.item({kKeychainLayerService, kKeychainLayerKey, platform::KeychainStore::dataProtection});
    ASSERT_TRUE(item);
    EXPECT_EQ(item->data, keychainLayerBytes("two"));
    EXPECT_EQ(item->accessibility, platform::KeychainAccessibility::afterFirstUnlock);
    EXPECT_EQ(keychain.callCount(KeychainOperation::add), 2u);
    EXPECT_EQ(keychain.callCount(KeychainOperation::update), 1u);
    EXPECT_EQ(storage.retrieve(kKeychainLayerKey), keychainLayerBytes("two"));
}

// The legacyMacOS backend puts the item in the legacyFile store and nothing in the data-protection
// store.
TEST(KeychainAuthLocalStorage, TheDevBackendWritesTheFileBasedKeychain) {
    platform::sim::SimKeychain keychain;
    KeychainAuthLocalStorage storage(keychain, kKeychainLayerService, Backend::legacyMacOS, true);
    storage.store(kKeychainLayerKey, keychainLayerBytes("one"));
    EXPECT_TRUE(keychain.item({kKeychainLayerService, kKeychainLayerKey, platform::KeychainStore::legacyFile}));
    EXPECT_FALSE(keychain.item({kKeychainLayerService, kKeychainLayerKey, platform::KeychainStore::dataProtection}));
}

// Reading a missing item gives std::nullopt, and removing one does not throw.
TEST(KeychainAuthLocalStorage, NotFoundIsNeverAnError) {
    platform::sim::SimKeychain keychain;
    KeychainAuthLocalStorage storage(keychain, kKeychainLayerService, Backend::sdkDefault, true);
    EXPECT_EQ(storage.retrieve(kKeychainLayerKey), std::nullopt);
    EXPECT_NO_THROW(storage.remove(kKeychainLayerKey));
}

TEST(KeychainAuthLocalStorage, FailuresAreThrownWithTheRawStatus) {
    struct Case {
        const char* name;
        KeychainOperation failing;
        platform::KeychainStatus status;
        std::function<void(KeychainAuthLocalStorage&)> call;
    };
    // Each row fails one operation and expects the same status back unchanged through the matching
    // storage call.
    const Case cases[] = {
        {"add", KeychainOperation::add, -25308, [](auto& s) { s.store(kKeychainLayerKey, keychainLayerBytes("x")); }},
        {"copy", KeychainOperation::copy, -25291, [](auto& s) { (void)s.retrieve(kKeychainLayerKey); }},
        {"delete", KeychainOperation::remove, -34018, [](auto& s) { s.remove(kKeychainLayerKey); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh keychain per row keeps one row's failNext from reaching the next row.
        platform::sim::SimKeychain keychain;
        KeychainAuthLocalStorage storage(keychain, kKeychainLayerService, Backend::sdkDefault, true);
        keychain.failNext(c.failing, c.status);
        EXPECT_EQ(thrownStatus([&] { c.call(storage); }), c.status);
    }
}

TEST(KeychainAuthLocalStorage, AFailedUpdateAfterADuplicateIsThrown) {
    platform::sim::SimKeychain keychain;
    KeychainAuthLocalStorage storage(keychain, kKeychainLayerService, Backend::sdkDefault, true);
    storage.store(kKeychainLayerKey, keychainLayerBytes("one"));
    // The first item already exists, so the second store's add reports a duplicate and falls
    // through to the update that fails here. The stored bytes stay "one".
    keychain.failNext(KeychainOperation::update, -25308);
    EXPECT_EQ(thrownStatus([&] { storage.store(kKeychainLayerKey, keychainLayerBytes("two")); }), -25308);
    EXPECT_EQ(storage.retrieve(kKeychainLayerKey), keychainLayerBytes("one"));
}

TEST(KeychainAuthLocalStorage, ACopyThatAnswersWithoutDataIsADecodeFailure) {
    platform::sim::SimKeychain keychain;
    // Puts an item that copy finds but that carries no data. retrieve then throws the fixed status
    // -26275 instead of returning empty bytes.
    keychain.plantItemWithoutData({kKeychainLayerService, kKeychainLayerKey, platform::KeychainStore::dataProtection});
    KeychainAuthLocalStorage storage(keychain, kKeychainLayerService, Backend::sdkDefault, true);
    EXPECT_EQ(thrownStatus([&] { (void)storage.retrieve(kKeychainLayerKey); }), -26275);
}

// With the gate closed, the "supabase.session" key is refused before any keychain call: store
// throws -50, retrieve gives std::nullopt and remove does nothing. totalCalls stays unchanged. An
// open storage on the same keychain still reads the item, so the gate hid it without deleting it.
TEST(KeychainAuthLocalStorage, AClosedLegacyGateRefusesTheOldItemWithoutTouchingTheKeychain) {
    platform::sim::SimKeychain keychain;
    keychain.add({kKeychainLayerService, "supabase.session", platform::KeychainStore::dataProtection},
                 keychainLayerBytes("old"), platform::KeychainAccessibility::afterFirstUnlock);
    const std::size_t before = keychain.totalCalls();

    KeychainAuthLocalStorage gated(keychain, kKeychainLayerService, Backend::sdkDefault, false);
    EXPECT_EQ(thrownStatus([&] { gated.store("supabase.session", keychainLayerBytes("new")); }), -50);
    EXPECT_EQ(gated.retrieve("supabase.session"), std::nullopt);
    EXPECT_NO_THROW(gated.remove("supabase.session"));
    EXPECT_EQ(keychain.totalCalls(), before);

    KeychainAuthLocalStorage open(keychain, kKeychainLayerService, Backend::sdkDefault, true);
    EXPECT_EQ(open.retrieve("supabase.session"), keychainLayerBytes("old"));
}

// The description is the given message when there is one, and otherwise names the status number.
TEST(KeychainAuthLocalStorage, TheErrorDescriptionFallsBackToTheStatusNumber) {
    EXPECT_EQ(LegacyMacOSKeychainStatusError(-34018, std::nullopt).errorDescription(),
              "Keychain operation failed with status -34018");
    EXPECT_EQ(LegacyMacOSKeychainStatusError(-25300, "The item could not be found.").errorDescription(),
              "The item could not be found.");
}

} // namespace
} // namespace orvane
