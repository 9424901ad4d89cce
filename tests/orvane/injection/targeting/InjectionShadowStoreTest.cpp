/*
 * Tests InjectionShadowStore on a virtual clock, one behaviour per test. The store keeps one
 * shadow per identity (bundle, process and element). It holds at most eight shadows, evicting the
 * one with the oldest updatedAt. Values over 32768 UTF-16 units are refused, and a shadow turns
 * invisible at 300 seconds until pruned. It also keeps a short history of write outcomes that
 * storing, evicting, refusing and invalidating write into. Each call is handed now() from the
 * fixture's clock, so time only passes through time.advance.
 */
#include "orvane/injection/targeting/InjectionShadowStore.h"

#include "concurrency/VirtualTime.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

// Builds an identity as bundle, process id and element name "field-n". The defaults let a test
// change just one of the three parts.
TargetIdentity shadowStoreTarget(int n, std::int32_t pid = 500, std::string bundle = "com.example.notes") {
    return {std::move(bundle), pid, "field-" + std::to_string(n)};
}

// Builds a shadow whose caret sits at the end of its value.
InjectionShadow shadowStoreShadow(TargetIdentity identity, concurrency::WallInstant at, std::string value = "Hi.") {
    InjectionShadow shadow;
    shadow.identity = std::move(identity);
    shadow.updatedAt = at;
    // The size is read before value is moved out on the next line; reversed, the caret would be
    // taken from a moved-from string. For the ASCII values used, byte count equals UTF-16 count.
    shadow.caretUTF16 = static_cast<std::int64_t>(value.size());
    shadow.value = std::move(value);
    return shadow;
}

class InjectionShadowStoreTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    // Members are built in declaration order, so time already exists when the store is handed it.
    InjectionShadowStore store{time};

    concurrency::WallInstant now() const { return time.wallNow(); }
};

// A second store for the same identity replaces the first rather than adding one, and a successful
// store erases any outcome recorded for that identity.
TEST_F(InjectionShadowStoreTest, KeepsOneShadowPerTargetAndClearsItsWriteOutcome) {
    const auto target = shadowStoreTarget(1);
    // Recorded before any shadow exists, so only the later store can be what clears it.
    store.recordWriteOutcome("skip_unknownPreValue", target, now());
    ASSERT_TRUE(store.store(shadowStoreShadow(target, now(), "First.")));
    // Moves the clock so the second shadow is strictly newer than the first.
    time.advance(1s);
    ASSERT_TRUE(store.store(shadowStoreShadow(target, now(), "Second.")));

    EXPECT_EQ(store.shadowCount(), 1u);
    EXPECT_EQ(store.shadow(target, now())->value, "Second.");
    EXPECT_EQ(store.writeOutcome(target, now()), std::nullopt);
    // Identity covers bundle, process and element together.
    EXPECT_EQ(store.shadow(shadowStoreTarget(1, 501), now()), std::nullopt);
    // A change of bundle alone, with the same process and element, also finds nothing.
    EXPECT_EQ(store.shadow(shadowStoreTarget(1, 500, "com.example.other"), now()), std::nullopt);
}

// Shadows 0 to 7 are stored at 0 to 7 seconds and shadow 8 at 8 seconds. The ninth store exceeds
// the limit of eight, and the one with the oldest updatedAt (shadow 0) is dropped with an
// "evicted" outcome.
TEST_F(InjectionShadowStoreTest, EvictsTheOldestOfNineShadowsAndRecordsIt) {
    for (int n = 0; n < 8; ++n) {
        ASSERT_TRUE(store.store(shadowStoreShadow(shadowStoreTarget(n), now())));
        time.advance(1s);
    }
    ASSERT_TRUE(store.store(shadowStoreShadow(shadowStoreTarget(8), now())));

    EXPECT_EQ(store.shadowCount(), 8u);
    EXPECT_EQ(store.shadow(shadowStoreTarget(0), now()), std::nullopt);
    EXPECT_EQ(store.writeOutcome(shadowStoreTarget(0), now()), "evicted");
    EXPECT_TRUE(store.shadow(shadowStoreTarget(8), now()));
}

// Eviction picks by updatedAt, not by arrival, so a newly stored shadow can be the one dropped.
TEST_F(InjectionShadowStoreTest, EvictsANewShadowThatIsItselfTheOldest) {
    const auto start = now();
    time.advance(10s);
    for (int n = 0; n < 8; ++n) {
        ASSERT_TRUE(store.store(shadowStoreShadow(shadowStoreTarget(n), now())));
    }
    // A prediction made earlier than every stored one (it was computed before they were).
    EXPECT_TRUE(store.store(shadowStoreShadow(shadowStoreTarget(8), start)));
    // The eight stored shadows carry start + 10s and the ninth carries start, so it is the oldest
    // and goes at once. store() still returned true even though nothing of it was kept.
    EXPECT_EQ(store.shadow(shadowStoreTarget(8), now()), std::nullopt);
    EXPECT_EQ(store.writeOutcome(shadowStoreTarget(8), now()), "evicted");
    EXPECT_EQ(store.shadowCount(), 8u);
}

// The cap is inclusive: 32768 units is accepted and 32769 is refused. A refused store also removes
// the shadow already held for that identity and records "rejected_cap".
TEST_F(InjectionShadowStoreTest, RefusesAValueOverTheCapAndDropsTheOlderShadow) {
    const auto target = shadowStoreTarget(1);
    ASSERT_TRUE(store.store(shadowStoreShadow(target, now(), "old")));

    EXPECT_TRUE(store.store(shadowStoreShadow(target, now(), std::string(32768, 'a'))));
    EXPECT_FALSE(store.store(shadowStoreShadow(target, now(), std::string(32769, 'a'))));
    EXPECT_EQ(store.shadow(target, now()), std::nullopt);
    EXPECT_EQ(store.writeOutcome(target, now()), "rejected_cap");

    // The cap counts UTF-16 units: 16385 emoji are 32770 units.
    std::string emoji;
    // Each of these emoji takes four UTF-8 bytes and two UTF-16 units, so the string is 65540
    // bytes long.
    for (int i = 0; i < 16385; ++i) {
        emoji += "😀";
    }
    EXPECT_FALSE(store.store(shadowStoreShadow(target, now(), emoji)));
}

// A shadow aged exactly 300 seconds counts as expired: at 299s it is returned, at 300s it is not.
// It still counts in shadowCount until pruneExpired removes it. isExpired answers nullopt whenever
// no shadow is held for the identity.
TEST_F(InjectionShadowStoreTest, TreatsAShadowOfThreeHundredSecondsAsExpiredUntilPruned) {
    const auto target = shadowStoreTarget(1);
    EXPECT_EQ(store.isExpired(target, now()), std::nullopt);
    ASSERT_TRUE(store.store(shadowStoreShadow(target, now())));

    time.advance(299s);
    EXPECT_TRUE(store.shadow(target, now()));
    EXPECT_EQ(store.isExpired(target, now()), false);

    time.advance(1s);
    EXPECT_EQ(store.shadow(target, now()), std::nullopt);
    EXPECT_EQ(store.isExpired(target, now()), true);
    EXPECT_EQ(store.shadowCount(), 1u);

    store.pruneExpired(now());
    EXPECT_EQ(store.shadowCount(), 0u);
    EXPECT_EQ(store.isExpired(target, now()), std::nullopt);
}

// invalidate only records "invalidated" when it actually removed a shadow. discard reports whether
// it removed one and never records an outcome.
TEST_F(InjectionShadowStoreTest, InvalidatesRecordingOnlyWhenAShadowWasRemoved) {
    const auto target = shadowStoreTarget(1);
    store.invalidate(target);
    EXPECT_EQ(store.writeOutcome(target, now()), std::nullopt);

    ASSERT_TRUE(store.store(shadowStoreShadow(target, now())));
    EXPECT_FALSE(store.discard(shadowStoreTarget(2)));
    EXPECT_TRUE(store.discard(target));
    EXPECT_EQ(store.writeOutcome(target, now()), std::nullopt);

    ASSERT_TRUE(store.store(shadowStoreShadow(target, now())));
    store.invalidate(target);
    EXPECT_EQ(store.shadow(target, now()), std::nullopt);
    EXPECT_EQ(store.writeOutcome(target, now()), "invalidated");
}

// Bulk invalidation matches bundle and process id together. Another process of the same bundle
// (777) and another bundle in process 500 both survive. It returns the number removed, so a repeat
// call returns 0.
TEST_F(InjectionShadowStoreTest, InvalidatesAllShadowsOfOneRunningApplication) {
    ASSERT_TRUE(store.store(shadowStoreShadow(shadowStoreTarget(1, 500), now())));
    ASSERT_TRUE(store.store(shadowStoreShadow(shadowStoreTarget(2, 500), now())));
    ASSERT_TRUE(store.store(shadowStoreShadow(shadowStoreTarget(3, 777), now()))); // relaunched: new process
    ASSERT_TRUE(store.store(shadowStoreShadow(shadowStoreTarget(4, 500, "com.example.other"), now())));

    EXPECT_EQ(store.invalidateAllForApplication("com.example.notes", 500), 2u);
    EXPECT_EQ(store.writeOutcome(shadowStoreTarget(1, 500), now()), "invalidated_bulk");
    EXPECT_EQ(store.writeOutcome(shadowStoreTarget(2, 500), now()), "invalidated_bulk");
    EXPECT_TRUE(store.shadow(shadowStoreTarget(3, 777), now()));
    EXPECT_TRUE(store.shadow(shadowStoreTarget(4, 500, "com.example.other"), now()));
    EXPECT_EQ(store.invalidateAllForApplication("com.example.notes", 500), 0u);
}

// Outcome n is recorded at n seconds, and the clock stands at 17s after the loop. Only the newest
// 16 are kept, so outcome 0 is gone. After 300 more seconds outcome 16 is 301 seconds old and
// lookups hide it.
TEST_F(InjectionShadowStoreTest, KeepsTheSixteenNewestWriteOutcomesForThreeHundredSeconds) {
    for (int n = 0; n < 17; ++n) {
        store.recordWriteOutcome("skip_unsupportedOperation", shadowStoreTarget(n), now());
        time.advance(1s);
    }
    EXPECT_EQ(store.writeOutcomeCount(), 16u);
    EXPECT_EQ(store.writeOutcome(shadowStoreTarget(0), now()), std::nullopt);
    EXPECT_EQ(store.writeOutcome(shadowStoreTarget(1), now()), "skip_unsupportedOperation");

    time.advance(300s);
    EXPECT_EQ(store.writeOutcome(shadowStoreTarget(16), now()), std::nullopt);
    EXPECT_EQ(store.writeOutcomeCount(), 16u); // lookups ignore old outcomes, nothing prunes them
}

// reset empties both the shadows and the write outcomes.
TEST_F(InjectionShadowStoreTest, ResetForgetsShadowsAndWriteOutcomes) {
    ASSERT_TRUE(store.store(shadowStoreShadow(shadowStoreTarget(1), now())));
    store.recordWriteOutcome("invalidated", shadowStoreTarget(2), now());
    store.reset();
    EXPECT_EQ(store.shadowCount(), 0u);
    EXPECT_EQ(store.writeOutcomeCount(), 0u);
}

} // namespace
} // namespace orvane
