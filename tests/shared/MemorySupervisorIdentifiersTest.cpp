/*
 * Checks two exact string predicates. The first is the canonical UUID form: 36 characters of
 * lower-case hex in hyphenated groups of 8-4-4-4-12. The second is the fixed set of bundle
 * identifiers accepted by the memory supervisor.
 */
#include "shared/MemorySupervisorIdentifiers.h"

#include <gtest/gtest.h>

#include <string>

using orvane::isCanonicalLowercaseUUID;
using orvane::isMemorySupervisorAcceptedBundleIdentifier;

TEST(MemorySupervisorIdentifiers, OnlyTheLowerCaseHyphenatedFormIsCanonical) {
    // Each row pairs a text with whether it is canonical. Each rejected text breaks one rule:
    // letter case, missing hyphens, braces, a non-hex letter, a plus in place of a hyphen, a short
    // or padded length, a NUL in the 36th place, or emptiness.
    const struct {
        std::string text;
        bool canonical;
    } cases[] = {
        {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f", true},
        {"00000000-0000-0000-0000-000000000000", true},
        {"E621E1F8-C36C-495A-93FC-0C247A3E6E5F", false},
        {"e621e1f8-c36c-495a-93fc-0c247a3e6e5F", false},
        {"e621e1f8c36c495a93fc0c247a3e6e5f", false},
        {"{e621e1f8-c36c-495a-93fc-0c247a3e6e5f}", false},
        {"e621e1f8-c36c-495a-93fc-0c247a3e6e5g", false},
        {"e621e1f8-c36c-495a-93fc+0c247a3e6e5f", false},
        {"e621e1f8-c36c-495a-93fc-0c247a3e6e5", false},
        {"e621e1f8-c36c-495a-93fc-0c247a3e6e5f ", false},
        {std::string("e621e1f8-c36c-495a-93fc-0c247a3e6e5\0", 36), false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isCanonicalLowercaseUUID(c.text), c.canonical) << c.text;
}

TEST(MemorySupervisorIdentifiers, TheSixServedBuildsMatchExactly) {
    // The six accepted identifiers must each match exactly as written.
    for (const char* served :
         {"com.varnel.dictation", "com.varnel.dictation.prod", "com.varnel.dictation.dev", "com.varnel.dictation.ui",
          "com.varnel.dictation.ordinary-test", "com.varnel.dictation.account-flow-test"})
        EXPECT_TRUE(isMemorySupervisorAcceptedBundleIdentifier(served)) << served;
    // Matching is exact, so other suffixes, upper case, a trailing space and the empty string are
    // all refused.
    for (const char* other :
         {"com.varnel.dictation.bt", "com.varnel.dictation.preview", "com.varnel.dictation.acceptance",
          "COM.VARNEL.DICTATION", "com.varnel.dictation ", "com.varnel.dictation.memory-supervisor", ""})
        EXPECT_FALSE(isMemorySupervisorAcceptedBundleIdentifier(other)) << other;
}
