/*
 * Checks that a summary built from a history entry counts user-perceived characters, not UTF-8
 * bytes, and copies the entry's id and creation time plus the saving flag passed in.
 */
#include "orvane/history/VolatileReadyResultSummary.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(VolatileReadyResultSummary, CountsCharactersNotBytes) {
    DictationHistoryEntry entry;
    entry.id = *platform::Uuid::parse("6F9619FF-8B86-4011-B42D-00C04FC96401");
    entry.createdAt = ReferenceDate{12.5};
    // Each of these Cyrillic letters takes two UTF-8 bytes, so the transcript holds 1200 bytes and
    // a byte count would give 1200 instead of 600.
    for (int i = 0; i < 600; ++i) {
        entry.transcript += "ж";
    }
    const auto summary = VolatileReadyResultSummary::of(entry, true);
    EXPECT_EQ(summary.characterCount, 600);
    EXPECT_EQ(summary.id, entry.id);
    EXPECT_EQ(summary.createdAt, entry.createdAt);
    EXPECT_TRUE(summary.isSaving);
    entry.transcript = "e\xCC\x81"; // a letter and its combining accent read as one character
    EXPECT_EQ(VolatileReadyResultSummary::of(entry, false).characterCount, 1);
}

} // namespace
} // namespace orvane
