/*
 * Tests StoredSessionStore, which reads, writes and removes an encoded AuthSession through a
 * SessionStorageChain's storage under one key. StoredSessionWorld wires a simulated keychain, the
 * production channel's chain and the store together, and keeps the raw keychain query so tests can
 * seed or inspect the item directly. read() returns a result that is either a value or an error. A
 * missing item reads as an empty optional. Undecodable bytes give an AuthSessionDecodingError, and
 * a keychain refusal gives a LegacyMacOSKeychainStatusError carrying the status.
 */
#include "orvane/account/StoredSessionStore.h"

#include "orvane/account/SessionStorageChain.h"
#include "platform/sim/SimKeychain.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

constexpr const char* kStoreKey = "sb-proj-auth-token";

// Member order matters: keychain and counters come before chain, and chain before store, so each
// member is constructed before the next one refers to it.
struct StoredSessionWorld {
    platform::sim::SimKeychain keychain;
    TavrinIdleActivityCounters counters;
    SessionStorageChain chain{keychain, AppChannelNamespace::tableRow(AppChannel::prod), kStoreKey, counters,
                              [] { return std::uint64_t{0}; }};
    StoredSessionStore store{chain.storage(), kStoreKey};
    // The production channel's data-protection item under the store key, the same item the chain
    // writes to.
    platform::GenericPasswordQuery item{AppChannelNamespace::tableRow(AppChannel::prod).authService, kStoreKey,
                                        platform::KeychainStore::dataProtection};
};

// Returns an equal session on every call, so a value read back can be compared with a freshly
// built one.
AuthSession storedSessionSample() {
    AuthSession session;
    session.accessToken = "a.b.c";
    session.refreshToken = "refresh";
    session.expiresAt = 1'765'000'000;
    session.user.id = *platform::Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    session.user.isAnonymous = true;
    return session;
}

// The stored session; a read failure fails the test.
std::optional<AuthSession> readStoredSession(StoredSessionStore& store) {
    auto read = store.read();
    EXPECT_TRUE(read.has_value());
    // After a failed read the expectation has already failed; returning nullopt lets the caller's
    // comparison still run.
    return read ? *read : std::nullopt;
}

TEST(StoredSessionStore, ASessionWrittenIsReadBackAndRemovedAgain) {
    StoredSessionWorld world;
    EXPECT_EQ(readStoredSession(world.store), std::nullopt);
    world.store.write(storedSessionSample(), platform::KeychainInteraction::background);
    EXPECT_EQ(readStoredSession(world.store), storedSessionSample());
    world.store.remove();
    EXPECT_EQ(readStoredSession(world.store), std::nullopt);
    // Checks the keychain itself, so remove() is shown to delete the item rather than only hiding
    // it from read().
    EXPECT_FALSE(world.keychain.item(world.item));
}

TEST(StoredSessionStore, AnItemThatIsNotASessionIsADecodingFailureNotAnEmptyStore) {
    StoredSessionWorld world;
    const std::string garbage = "not a session";
    // Writes raw text straight into the keychain, bypassing the store's encoding.
    ASSERT_EQ(world.keychain.add(world.item, platform::KeychainData(garbage.begin(), garbage.end()),
                                 platform::KeychainAccessibility::afterFirstUnlock),
              platform::keychain_status::success);
    const auto read = world.store.read();
    ASSERT_FALSE(read);
    EXPECT_TRUE(std::holds_alternative<AuthSessionDecodingError>(read.error()));
}

TEST(StoredSessionStore, AKeychainRefusalIsAStorageFailure) {
    StoredSessionWorld world;
    // Fails only the next copy, the keychain call a read makes, with interaction-not-allowed.
    world.keychain.failNext(platform::sim::SimKeychain::Operation::copy,
                            platform::keychain_status::interactionNotAllowed);
    const auto read = world.store.read();
    ASSERT_FALSE(read);
    ASSERT_TRUE(std::holds_alternative<LegacyMacOSKeychainStatusError>(read.error()));
    EXPECT_EQ(std::get<LegacyMacOSKeychainStatusError>(read.error()).status(),
              platform::keychain_status::interactionNotAllowed);
}

} // namespace
} // namespace orvane
