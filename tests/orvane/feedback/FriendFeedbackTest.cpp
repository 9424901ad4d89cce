/*
 * Tests FriendFeedback's on/off switch, its code generator and its stored-code handling against a
 * simulated process, preferences suite and crypto. Each switch row builds a fresh process and
 * suite, sets the bundle identifier and the baked info value, writes the suite value only when the
 * row has one, then checks isEnabled. The code tests draw 500 codes from the simulated crypto and
 * then make its random source fail. The last test checks that a stored code is returned as is,
 * while an empty one is replaced, written back and kept.
 */
#include "orvane/feedback/FriendFeedback.h"

#include "platform/sim/SimCrypto.h"
#include "platform/sim/SimPreferences.h"
#include "platform/sim/SimProcess.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(FriendFeedback, TheSwitchTable) {
    // One row: the bundle identifier, the value written to the suite's friendFeedbackEnabled key
    // (nullopt writes nothing), the OVFeedbackDefaultEnabled info value, and the expected result.
    struct Case {
        const char* bundle;
        std::optional<platform::PropertyValue> suite;
        std::optional<platform::PropertyValue> baked;
        bool enabled;
    };
    // The rows pin these rules. On prod a baked false still leaves it on, and only a suite false
    // turns it off. The acceptance bundle stays off even with both values true. On dev a bool in
    // the suite overrides baked false, and a baked string "true" does not count as true.
    const Case cases[] = {
        {"com.varnel.dictation.prod", std::nullopt, false, true},
        {"com.varnel.dictation.prod", false, std::nullopt, false},
        {"com.varnel.dictation.acceptance", true, true, false},
        {"com.varnel.dictation.dev", std::nullopt, std::nullopt, false},
        {"com.varnel.dictation.dev", std::nullopt, true, true},
        {"com.varnel.dictation.dev", "yes", true, true}, // a string in the suite counts as unset
        {"com.varnel.dictation.dev", true, false, true},
        {"com.varnel.dictation.dev", std::nullopt, "true", false},
    };
    for (const auto& c : cases) {
        // All rows share one EXPECT, so the trace names the failing row by its bundle and both
        // values.
        SCOPED_TRACE(std::string(c.bundle) + " suite=" + (c.suite ? c.suite->debugDescription() : "unset") +
                     " baked=" + (c.baked ? c.baked->debugDescription() : "unset"));
        platform::sim::SimProcess process;
        process.setBundleIdentifier(c.bundle);
        process.setInfoValue("OVFeedbackDefaultEnabled", c.baked);
        platform::sim::SimPreferencesSuite defaults("suite");
        if (c.suite) {
            ASSERT_TRUE(defaults.set("friendFeedbackEnabled", *c.suite));
        }
        EXPECT_EQ(FriendFeedback::isEnabled(process, defaults), c.enabled);
    }
}

TEST(FriendFeedback, GeneratedCodesUseTheAlphabetAroundAHyphen) {
    platform::sim::SimCrypto crypto;
    std::set<char> seen;
    for (int round = 0; round < 500; ++round) {
        const std::string code = FriendFeedback::generateCode(crypto);
        ASSERT_EQ(code.size(), 7u);
        ASSERT_EQ(code[3], '-');
        for (std::size_t i = 0; i < code.size(); ++i) {
            if (i != 3) {
                ASSERT_NE(FriendFeedback::kCodeAlphabet.find(code[i]), std::string_view::npos) << code;
                seen.insert(code[i]);
            }
        }
    }
    // 500 codes of six drawn characters make 3000 draws, and together they must cover 30 distinct
    // alphabet characters.
    EXPECT_EQ(seen.size(), 30u) << "every character of the alphabet turns up";
    // Once random bytes fail, generateCode must throw CryptoError rather than return a code.
    crypto.setRandomFails(true);
    EXPECT_THROW(FriendFeedback::generateCode(crypto), platform::CryptoError);
}

TEST(FriendFeedback, AStoredCodeIsKeptAsItIsAndAnEmptyOneReplaced) {
    platform::sim::SimCrypto crypto;
    platform::sim::SimPreferencesSuite defaults("suite");
    ASSERT_TRUE(defaults.set("friendFeedbackCode", "abc"));
    EXPECT_EQ(FriendFeedback::loadOrCreateCode(defaults, crypto), "abc");

    // An empty stored string is treated as no code: a new 7-character code is generated and
    // written to friendFeedbackCode, and a later call returns that stored value.
    ASSERT_TRUE(defaults.set("friendFeedbackCode", ""));
    const std::string created = FriendFeedback::loadOrCreateCode(defaults, crypto);
    EXPECT_EQ(created.size(), 7u);
    EXPECT_EQ(*defaults.object("friendFeedbackCode")->asString(), created);
    EXPECT_EQ(FriendFeedback::loadOrCreateCode(defaults, crypto), created) << "made once, then kept";
}

} // namespace
} // namespace orvane
