/*
 * Checks the diagnostic detail strings built for manual recovery, where each helper returns
 * space-separated key=value pairs: characters counted as the user sees them, words split at blanks
 * and line breaks, then the helper's own flags.
 */
#include "orvane/session/rules/ManualRecoveryTexts.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(ManualRecoveryTexts, CountCharactersAsSeenAndWordsBetweenBlanksAndLineBreaks) {
    // Worked count: four letters, two blanks, one letter, the line break, six letters, a blank and
    // the toned thumbs-up make 16, and the doubled blank adds no empty word, so there are 4 words.
    EXPECT_EQ(manual_recovery_text::countDetails("Ёжик  в\nтумане 👍🏽"), "chars=16 words=4");
    EXPECT_EQ(manual_recovery_text::countDetails(""), "chars=0 words=0");
    EXPECT_EQ(manual_recovery_text::replayStartedDetails("два слова", true), "chars=9 words=2 hasTarget=true");
    EXPECT_EQ(manual_recovery_text::copyDetails("раз", false), "chars=3 words=1 success=false");
}

TEST(ManualRecoveryTexts, NameTheReplaysOwnershipAndRefusal) {
    EXPECT_EQ(manual_recovery_text::manualReplayCompletedDetails(false),
              "replayed ⌘V with last transcript ownsState=false");
    EXPECT_EQ(manual_recovery_text::blockedSecureDetails("secure_field", true), "reason=secure_field ownsState=true");
    EXPECT_EQ(manual_recovery_text::undoTranscribeStartedDetails(16'800, 0.3509), "samples=16800 dur_ms=350");
    // The trailing blank counts, so two letters, the full stop and the blank give 4 characters.
    EXPECT_EQ(manual_recovery_text::undoSilenceSuppressedDetails("silence", "ой. "), "reason=silence chars=4");
}

TEST(ManualRecoveryTexts, TheRestoreNamesTheLiveFieldsRole) {
    FocusedElementCapture field;
    field.role = "AXTextArea";
    EXPECT_EQ(manual_recovery_text::undoRestoreStartedDetails(field, "ab", true),
              "live_target=AXTextArea chars=2 trail_incomplete=true");
    field.role.reset();
    EXPECT_EQ(manual_recovery_text::undoRestoreStartedDetails(field, "ab", false),
              "live_target=? chars=2 trail_incomplete=false");
    EXPECT_EQ(manual_recovery_text::undoRestoreStartedDetails(std::nullopt, "", false),
              "live_target=nil chars=0 trail_incomplete=false");
}

} // namespace
} // namespace orvane
