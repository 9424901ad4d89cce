/*
 * Tests SessionCachingAuthLocalStorage stacked on CountingAuthLocalStorage over
 * KeychainAuthLocalStorage, and the counters the middle layer keeps. For one session key, the
 * cache remembers either the bytes or that the item is absent, and skips repeated identical
 * writes. Items above kMaximumCachedBytes are not kept, and the entry is dropped after a failed
 * write or remove. Other keys pass straight through. The counting layer counts reads by kind,
 * results and errors, and times each call with a supplied clock.
 */
#include "orvane/account/SessionCachingAuthLocalStorage.h"

#include "orvane/account/CountingAuthLocalStorage.h"
#include "orvane/account/KeychainAuthLocalStorage.h"
#include "orvane/account/LegacyMacOSKeychainStatusError.h"
#include "platform/sim/SimKeychain.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using CacheOperation = platform::sim::SimKeychain::Operation;
using CacheCounter = TavrinIdleActivityCounters::Counter;

constexpr const char* kCacheService = "com.varnel.dictation.v2.prod.auth";
constexpr const char* kCacheSessionKey = "sb-proj-auth-token";

// Copies the text's bytes without a terminator, so stored and retrieved data compare byte for
// byte.
platform::KeychainData cacheBytes(std::string_view text) {
    return platform::KeychainData(text.begin(), text.end());
}

// The whole chain as the session service builds it, over a simulated keychain and a scripted uptime.
struct CachedChain {
    platform::sim::SimKeychain keychain;
    TavrinIdleActivityCounters counters;
    // Each clock reading returns this value and then adds 2500, so a call timed by two readings
    // lasts 2500 units, which the counters truncate to 2 microseconds.
    std::uint64_t uptime = 5'000'000;
    KeychainAuthLocalStorage keychainLayer{keychain, kCacheService,
                                           SupabaseAuthStorageNamespace::KeychainBackend::sdkDefault, true};
    // Given the session key, the counting layer counts reads of that key as current reads and
    // reads of other keys as other reads.
    CountingAuthLocalStorage counting{keychainLayer, counters, std::string(kCacheSessionKey), [this] {
                                          const std::uint64_t now = uptime;
                                          uptime += 2'500; // every reading moves the clock on by 2.5 microseconds
                                          return now;
                                      }};
    // The cache sits on top, so the counters and the simulated keychain see only calls the cache
    // passes down.
    SessionCachingAuthLocalStorage cache{counting, kCacheSessionKey};

    std::uint64_t count(CacheCounter counter) const { return counters.value(counter); }
};

// The first miss reaches the keychain and is counted as a nil read. The second is answered from
// the cache, so the copy and current-read counts stay at 1.
TEST(SessionCachingAuthLocalStorage, AnAbsentSessionIsReadOnceAndThenKnownAbsent) {
    CachedChain chain;
    EXPECT_EQ(chain.cache.retrieve(kCacheSessionKey), std::nullopt);
    EXPECT_EQ(chain.count(CacheCounter::keychainReadNil), 1u);
    EXPECT_EQ(chain.count(CacheCounter::keychainCurrentReads), 1u);
    EXPECT_EQ(chain.cache.retrieve(kCacheSessionKey), std::nullopt);
    EXPECT_EQ(chain.keychain.callCount(CacheOperation::copy), 1u);
    EXPECT_EQ(chain.count(CacheCounter::keychainCurrentReads), 1u);
}

// The second identical store never reaches the keychain, and the read is served from what the
// store cached, with zero copies.
TEST(SessionCachingAuthLocalStorage, StoringTheSameBytesTwiceWritesOnce) {
    CachedChain chain;
    chain.cache.store(kCacheSessionKey, cacheBytes("session"));
    chain.cache.store(kCacheSessionKey, cacheBytes("session"));
    EXPECT_EQ(chain.keychain.callCount(CacheOperation::add), 1u);
    EXPECT_EQ(chain.count(CacheCounter::keychainStoreCalls), 1u);
    EXPECT_EQ(chain.cache.retrieve(kCacheSessionKey), cacheBytes("session"));
    EXPECT_EQ(chain.keychain.callCount(CacheOperation::copy), 0u);
}

// Removing an absent item does not throw and is counted once. The cache then knows the item is
// absent, so the read needs no copy.
TEST(SessionCachingAuthLocalStorage, RemoveOfAnAbsentItemSucceedsAndIsRememberedAsAbsent) {
    CachedChain chain;
    chain.cache.remove(kCacheSessionKey);
    EXPECT_EQ(chain.cache.retrieve(kCacheSessionKey), std::nullopt);
    EXPECT_EQ(chain.keychain.callCount(CacheOperation::copy), 0u);
    EXPECT_EQ(chain.count(CacheCounter::keychainRemoveCalls), 1u);
}

// Each read of the 300000-byte item copies again. An item exactly at the limit is cached, so the
// copy count stays at 2.
TEST(SessionCachingAuthLocalStorage, ItemsLargerThanTheLimitAreReadThroughEveryTime) {
    CachedChain chain;
    const platform::KeychainData large(300'000, 0x5a);
    const platform::KeychainData atLimit(SessionCachingAuthLocalStorage::kMaximumCachedBytes, 0x33);
    chain.cache.store(kCacheSessionKey, large);
    EXPECT_EQ(chain.cache.retrieve(kCacheSessionKey), large);
    EXPECT_EQ(chain.cache.retrieve(kCacheSessionKey), large);
    EXPECT_EQ(chain.keychain.callCount(CacheOperation::copy), 2u);

    chain.cache.store(kCacheSessionKey, atLimit);
    EXPECT_EQ(chain.cache.retrieve(kCacheSessionKey), atLimit);
    EXPECT_EQ(chain.keychain.callCount(CacheOperation::copy), 2u);
}

TEST(SessionCachingAuthLocalStorage, AFailedWriteOrRemoveForgetsWhatTheCacheKnew) {
    // A fresh chain per pass keeps each failure independent.
    for (const CacheOperation failing : {CacheOperation::update, CacheOperation::remove}) {
        CachedChain chain;
        chain.cache.store(kCacheSessionKey, cacheBytes("first"));
        // For update, the second store's add finds "first" and then the update fails. For remove,
        // the remove itself fails.
        chain.keychain.failNext(failing, -25308);
        if (failing == CacheOperation::update) {
            EXPECT_THROW(chain.cache.store(kCacheSessionKey, cacheBytes("second")), LegacyMacOSKeychainStatusError);
            EXPECT_EQ(chain.count(CacheCounter::keychainStoreErrors), 1u);
        } else {
            EXPECT_THROW(chain.cache.remove(kCacheSessionKey), LegacyMacOSKeychainStatusError);
            EXPECT_EQ(chain.count(CacheCounter::keychainRemoveErrors), 1u);
        }
        // The next read asks the Keychain, which still holds the first bytes.
        EXPECT_EQ(chain.cache.retrieve(kCacheSessionKey), cacheBytes("first"));
        // One copy shows the cache dropped what it knew instead of serving it.
        EXPECT_EQ(chain.keychain.callCount(CacheOperation::copy), 1u);
    }
}

// The failed copy throws and counts one read error. The next read asks the keychain again and
// caches "kept", so the third read makes no copy: two copies in all.
TEST(SessionCachingAuthLocalStorage, AFailedReadKeepsTheEntryAsItWas) {
    CachedChain chain;
    chain.keychain.add({kCacheService, kCacheSessionKey, platform::KeychainStore::dataProtection}, cacheBytes("kept"),
                       platform::KeychainAccessibility::afterFirstUnlock);
    chain.keychain.failNext(CacheOperation::copy, -25308);
    EXPECT_THROW((void)chain.cache.retrieve(kCacheSessionKey), LegacyMacOSKeychainStatusError);
    EXPECT_EQ(chain.count(CacheCounter::keychainReadErrors), 1u);
    EXPECT_EQ(chain.cache.retrieve(kCacheSessionKey), cacheBytes("kept"));
    EXPECT_EQ(chain.cache.retrieve(kCacheSessionKey), cacheBytes("kept"));
    EXPECT_EQ(chain.keychain.callCount(CacheOperation::copy), 2u);
}

// Other keys are not cached, so each read copies and counts as an other read and a data read. Two
// reads of "supabase.session" raise the legacy-read count by only one.
TEST(SessionCachingAuthLocalStorage, OtherKeysPassStraightThroughAndAreCountedAsOtherReads) {
    CachedChain chain;
    chain.cache.store("other-key", cacheBytes("x"));
    EXPECT_EQ(chain.cache.retrieve("other-key"), cacheBytes("x"));
    EXPECT_EQ(chain.cache.retrieve("other-key"), cacheBytes("x"));
    EXPECT_EQ(chain.keychain.callCount(CacheOperation::copy), 2u);
    EXPECT_EQ(chain.count(CacheCounter::keychainOtherReads), 2u);
    EXPECT_EQ(chain.count(CacheCounter::keychainReadData), 2u);

    EXPECT_EQ(chain.cache.retrieve("supabase.session"), std::nullopt);
    EXPECT_EQ(chain.cache.retrieve("supabase.session"), std::nullopt);
    EXPECT_EQ(chain.count(CacheCounter::keychainLegacyReads), 1u);
}

// A successful store and a failed remove each count as a completed operation of 2500 units,
// truncated to 2 microseconds: a total of 4 and a maximum of 2.
TEST(SessionCachingAuthLocalStorage, EveryCallIsTimedInWholeMicrosecondsSuccessOrFailure) {
    CachedChain chain;
    chain.cache.store(kCacheSessionKey, cacheBytes("a"));
    chain.keychain.failNext(CacheOperation::remove, -25308);
    EXPECT_THROW(chain.cache.remove(kCacheSessionKey), LegacyMacOSKeychainStatusError);
    EXPECT_EQ(chain.count(CacheCounter::keychainOpsCompleted), 2u);
    EXPECT_EQ(chain.count(CacheCounter::keychainOpsTotalUs), 4u); // 2.5 microseconds truncated, twice
    EXPECT_EQ(chain.count(CacheCounter::keychainOpsMaxUs), 2u);
}

// Adding 5 to UINT64_MAX - 1 stops at UINT64_MAX. A call whose end reading (1000) is below its
// start (9000000) still counts as completed but adds zero time. With no session key given, the
// read counts as an other read.
TEST(TavrinIdleActivityCounters, CountersSaturateAndABackwardsClockRecordsZero) {
    TavrinIdleActivityCounters counters;
    counters.add(CacheCounter::keychainStoreCalls, UINT64_MAX - 1);
    counters.add(CacheCounter::keychainStoreCalls, 5);
    EXPECT_EQ(counters.value(CacheCounter::keychainStoreCalls), UINT64_MAX);

    platform::sim::SimKeychain keychain;
    KeychainAuthLocalStorage keychainLayer(keychain, kCacheService,
                                           SupabaseAuthStorageNamespace::KeychainBackend::sdkDefault, true);
    std::uint64_t readings[] = {9'000'000, 1'000};
    std::size_t next = 0;
    CountingAuthLocalStorage counting(keychainLayer, counters, std::nullopt, [&] { return readings[next++]; });
    (void)counting.retrieve(kCacheSessionKey);
    EXPECT_EQ(counters.value(CacheCounter::keychainOpsCompleted), 1u);
    EXPECT_EQ(counters.value(CacheCounter::keychainOpsTotalUs), 0u);
    EXPECT_EQ(counters.value(CacheCounter::keychainOtherReads), 1u);
}

} // namespace
} // namespace orvane
