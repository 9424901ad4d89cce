/*
 * Tests the memory safety event ledger against simulated preferences. Each event keeps its own
 * counter key, and only a controlled exit also sets the recovery-notice flag. Counting resumes
 * from the stored value, saturates at the int64 maximum and restarts at one over a non-integer. A
 * failed write is logged but still counts for the current run.
 */
#include "orvane/shell/memory/MemorySafetyEventLedger.h"

#include "platform/sim/SimLog.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvane {
namespace {

using LedgerEvent = MemorySafetyEventLedger::Event;

// `defaults` and `log` are declared before `ledger`, so both exist when the ledger is constructed
// from them.
struct LedgerFixture {
    std::shared_ptr<platform::sim::SimPreferencesSuite> defaults =
        std::make_shared<platform::sim::SimPreferencesSuite>("com.varnel.dictation");
    platform::sim::SimLog log;
    MemorySafetyEventLedger ledger{defaults, platform::Logger(log, "com.varnel.dictation", "app")};
};

TEST(MemorySafetyEventLedger, EachEventCountsUnderItsOwnKey) {
    struct Case {
        LedgerEvent event;
        const char* key;
    };
    const Case cases[] = {
        {LedgerEvent::warning, "Tavrin.memorySafety.v1.warning"},
        {LedgerEvent::critical, "Tavrin.memorySafety.v1.critical"},
        {LedgerEvent::hardLimit, "Tavrin.memorySafety.v1.hard_limit"},
        {LedgerEvent::controlledExit, "Tavrin.memorySafety.v1.controlled_exit"},
        {LedgerEvent::monitorFailure, "Tavrin.memorySafety.v1.monitor_failure"},
    };
    LedgerFixture fixture;
    for (const auto& c : cases) {
        fixture.ledger.record(c.event);
        // Recording twice shows that each record increments the stored value rather than setting
        // it to 1.
        fixture.ledger.record(c.event);
        EXPECT_EQ(fixture.defaults->integer(c.key), 2) << c.key;
    }
    EXPECT_EQ(fixture.defaults->snapshot().size(), 6u); // five counts and the notice flag
}

TEST(MemorySafetyEventLedger, OnlyAControlledExitRaisesTheRecoveryNotice) {
    LedgerFixture fixture;
    for (auto event :
         {LedgerEvent::warning, LedgerEvent::critical, LedgerEvent::hardLimit, LedgerEvent::monitorFailure})
        fixture.ledger.record(event);
    EXPECT_FALSE(fixture.defaults->hasObject("Tavrin.memorySafety.v1.recoveryNoticePending"));
    fixture.ledger.record(LedgerEvent::controlledExit);
    EXPECT_EQ(fixture.defaults->boolValue("Tavrin.memorySafety.v1.recoveryNoticePending"), true);
}

TEST(MemorySafetyEventLedger, CountsContinueFromStoredValuesAndSaturate) {
    LedgerFixture fixture;
    (void)fixture.defaults->set("Tavrin.memorySafety.v1.warning", platform::PropertyValue(41));
    (void)fixture.defaults->set("Tavrin.memorySafety.v1.critical",
                                platform::PropertyValue(std::numeric_limits<std::int64_t>::max()));
    (void)fixture.defaults->set("Tavrin.memorySafety.v1.hard_limit", platform::PropertyValue("not a count"));
    fixture.ledger.record(LedgerEvent::warning);
    // The counter already sits at the int64 maximum, so this increment must stay at the maximum
    // rather than wrap.
    fixture.ledger.record(LedgerEvent::critical);
    fixture.ledger.record(LedgerEvent::hardLimit);
    EXPECT_EQ(fixture.ledger.count(LedgerEvent::warning), 42);
    EXPECT_EQ(fixture.ledger.count(LedgerEvent::critical), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(fixture.ledger.count(LedgerEvent::hardLimit), 1);
}

TEST(MemorySafetyEventLedger, AFailedWriteIsLoggedAndStillCountsForThisRun) {
    LedgerFixture fixture;
    fixture.defaults->setWritesFail(true);
    fixture.ledger.record(LedgerEvent::controlledExit);
    // A controlled exit writes both its counter and the notice flag, so two failed writes give two
    // log lines.
    EXPECT_EQ(fixture.log.count("memory_safety_ledger write_failed"), 2u);
    // The failed write does not lose the count kept for this run.
    EXPECT_EQ(fixture.ledger.count(LedgerEvent::controlledExit), 1);
}

} // namespace
} // namespace orvane
