/*
 * Tests supportPasteFields, which renames the six paste-verification keys to their support_paste
 * journal names. The renamed values must then pass the support checks. Nothing outside the six
 * recognised keys reaches the output.
 */
#include "orvane/diagnostics/journal/SupportPasteFields.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Each verify_ key maps to one support_paste key. verify_dispatch_app_matches is the one whose new
// name differs from its old one (frontmost_matches).
TEST(SupportPasteFields, RenamesTheSixVerificationFieldsToTheirJournalNames) {
    const DiagnosticFields verification = {
        {"verify_verdict", "verified"},           {"verify_reason", "contains_match"},
        {"verify_clipboard_restore", "restored"}, {"verify_retry_count", "2"},
        {"verify_dispatch_app_matches", "true"},  {"verify_payload_matches_before_restore", "false"},
    };
    const DiagnosticFields expected = {
        {"support_paste_verdict", "verified"},       {"support_paste_reason", "contains_match"},
        {"support_paste_restore", "restored"},       {"support_paste_retry_count", "2"},
        {"support_paste_frontmost_matches", "true"}, {"support_paste_payload_matches_before_restore", "false"},
    };
    EXPECT_EQ(supportPasteFields(verification), expected);
}

// Only the renamed verdict survives. The bad reason and retry count are refused by the support
// checks. The input already named support_paste_verdict is ignored, so the output's "failed" comes
// from verify_verdict.
TEST(SupportPasteFields, CopiesNoOtherKeyAndLetsTheSupportChecksDropBadValues) {
    const DiagnosticFields verification = {
        {"verify_verdict", "failed"},
        {"verify_reason", "the text the user dictated"}, // not a reason word
        {"verify_retry_count", "many"},                  // not a number
        {"support_paste_verdict", "verified"},           // already a journal name: not copied over the renaming
        {"verify_typed_text", "secret"},                 // unknown key
        {"transcript", "secret"},
    };
    EXPECT_EQ(supportPasteFields(verification), (DiagnosticFields{{"support_paste_verdict", "failed"}}));
    EXPECT_TRUE(supportPasteFields({}).empty());
    // The verify_ prefix alone is not enough; only the six listed keys are renamed.
    EXPECT_TRUE(supportPasteFields({{"verify_anything", "1"}}).empty());
}

} // namespace
} // namespace orvane
