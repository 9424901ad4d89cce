/*
 * Tests the simulated preferences store. Presence is tracked apart from typed reads, suites with
 * one name share storage, refused suites and failing writes report their error codes, and
 * observers hear each set but only removals of keys that were there.
 */
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

namespace orvane::platform::sim {
namespace {

TEST(SimPreferences, AbsentKeyDiffersFromWrongTypedValue) {
    SimPreferences preferences;
    auto suite = preferences.openSuite("com.varnel.dictation.v2.prod.defaults").value();
    EXPECT_FALSE(suite->hasObject("k"));
    ASSERT_TRUE(suite->set("k", "12"));
    EXPECT_TRUE(suite->hasObject("k"));
    // A string value is present but has no integer reading, so `integer` gives `nullopt` rather
    // than parsing "12".
    EXPECT_EQ(suite->integer("k"), std::nullopt);
    EXPECT_EQ(suite->string("k"), "12");
}

TEST(SimPreferences, SameNameOpensTheSameStore) {
    SimPreferences preferences;
    auto a = preferences.openSuite("s").value();
    auto b = preferences.openSuite("s").value();
    ASSERT_TRUE(a->set("x", 3));
    EXPECT_EQ(b->integer("x"), 3);
}

TEST(SimPreferences, RefusedSuiteFailsToOpenWithItsCode) {
    SimPreferences preferences;
    preferences.refuseSuite("bad");
    auto suite = preferences.openSuite("bad");
    ASSERT_FALSE(suite);
    EXPECT_EQ(suite.error().code(), PreferencesErrorCode::suiteRefused);
}

TEST(SimPreferences, ObserversHearSetsAndRealRemovalsOnly) {
    SimPreferences preferences;
    auto suite = preferences.openSuite("s").value();
    std::vector<std::string> changes;
    auto token = suite->observe([&](const std::string& key) { changes.push_back(key); });
    ASSERT_TRUE(suite->set("a", true));
    ASSERT_TRUE(suite->remove("a"));
    // Removing the now-absent key still succeeds but is not reported, so "a" is heard twice, for
    // the set and the real removal. After `token.reset` the set of "b" is not heard.
    ASSERT_TRUE(suite->remove("a"));
    token.reset();
    ASSERT_TRUE(suite->set("b", 1));
    EXPECT_EQ(changes, (std::vector<std::string>{"a", "a"}));
}

TEST(SimPreferences, FailedWriteStillHoldsInMemoryAndReportsTheFailure) {
    SimPreferences preferences;
    auto suite = preferences.suite("s");
    suite->setWritesFail(true);
    auto result = suite->set("a", 1.5);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), PreferencesErrorCode::writeFailed);
    // The failed write still holds 1.5 in memory, so reads see it even though `set` returned
    // `writeFailed`.
    EXPECT_EQ(suite->real("a"), 1.5);
}

} // namespace
} // namespace orvane::platform::sim
