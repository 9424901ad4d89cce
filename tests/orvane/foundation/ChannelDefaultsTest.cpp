/*
 * Checks that makeChannelDefaults maps a process's bundle identifier to the preferences suite of
 * its build channel, using simulated preferences and process objects. Each test sets the
 * identifier on a SimProcess and then calls the factory. The SimPreferences object is the shared
 * store, so two processes that resolve to the same suite see each other's writes. An identifier
 * with no channel, or a suite the preferences refuse to open, ends the process, and death tests
 * check the message in each case.
 */
#include "orvane/foundation/ChannelDefaults.h"

#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimProcess.h"

#include <gtest/gtest.h>

namespace {

using orvane::platform::sim::SimPreferences;
using orvane::platform::sim::SimProcess;

TEST(ChannelDefaults, EachIdentifierOpensTheSuiteOfItsChannel) {
    // The bare identifier and its .prod form both map to the prod suite. Every suite name puts v2
    // after the product identifier and ends in .defaults.
    const std::pair<const char*, const char*> cases[] = {
        {"com.varnel.dictation", "com.varnel.dictation.v2.prod.defaults"},
        {"com.varnel.dictation.prod", "com.varnel.dictation.v2.prod.defaults"},
        {"com.varnel.dictation.dev", "com.varnel.dictation.v2.dev.defaults"},
        {"com.varnel.dictation.ordinary-test", "com.varnel.dictation.v2.ordinary-test.defaults"},
        {"com.varnel.dictation.account-flow-test", "com.varnel.dictation.v2.account-flow-test.defaults"},
    };
    for (const auto& [identifier, suite] : cases) {
        // Fresh objects for each case keep a suite opened by an earlier case from carrying over.
        SimPreferences preferences;
        SimProcess process;
        process.setBundleIdentifier(identifier);
        EXPECT_EQ(orvane::makeChannelDefaults(preferences, process)->name(), suite) << identifier;
    }
}

TEST(ChannelDefaults, BothProductionIdentifiersShareOneStore) {
    SimPreferences preferences;
    SimProcess bare;
    bare.setBundleIdentifier("com.varnel.dictation");
    SimProcess suffixed;
    suffixed.setBundleIdentifier("com.varnel.dictation.prod");
    // The write through the bare identifier is only readable through the suffixed one if both
    // resolve to the same suite in the shared preferences.
    auto first = orvane::makeChannelDefaults(preferences, bare);
    ASSERT_TRUE(first->set("Orvane.textProcessingMode", "minimal"));
    auto second = orvane::makeChannelDefaults(preferences, suffixed);
    EXPECT_EQ(second->string("Orvane.textProcessingMode"), "minimal");
    // Nothing lands in another channel's suite.
    EXPECT_FALSE(preferences.suite("com.varnel.dictation.v2.dev.defaults")->hasObject("Orvane.textProcessingMode"));
}

TEST(ChannelDefaults, ABuildOutsideTheChannelTableOrARefusedSuiteCannotRun) {
    // The threadsafe style re-runs the test binary for each death check, so the child does not
    // inherit state from other threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SimPreferences preferences;
    SimProcess process;
    process.setBundleIdentifier("com.example.other");
    EXPECT_DEATH(orvane::makeChannelDefaults(preferences, process), "belongs to no build channel");

    // The bt identifier gets past the channel lookup, so the second death can only come from the
    // refused suite.
    process.setBundleIdentifier("com.varnel.dictation.bt");
    preferences.refuseSuite("com.varnel.dictation.v2.bt.defaults");
    EXPECT_DEATH(orvane::makeChannelDefaults(preferences, process), "cannot be opened");
}

} // namespace
