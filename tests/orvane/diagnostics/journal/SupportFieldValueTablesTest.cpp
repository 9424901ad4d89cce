/*
 * Tests the value tables behind isAllowedSupportField: enumerated words, boolean flags,
 * 64-character digests and numeric ceilings, each per key. The tests also fix the number of keys
 * in each of the three tables. As a result, adding or removing a key fails here until these
 * expectations change too.
 */
#include "orvane/diagnostics/journal/SupportFieldValueTables.h"
#include "orvane/diagnostics/journal/SupportFieldEncoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

struct SupportFieldCase {
    const char* key;
    std::string value;
    bool admitted;
};

// Runs each row through the single-field check, tagged with "key=value" for failure messages.
void expectAdmission(const std::vector<SupportFieldCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        EXPECT_EQ(isAllowedSupportField(c.key, c.value), c.admitted);
    }
}

TEST(SupportFieldValueTables, EnumeratedKeysAdmitOnlyTheirWords) {
    // Words match exactly and by case. Spelling variants such as "Fn", "Guillemets" and
    // "hold_to_talk" are refused. Several shortcut keys accept the same vocabulary of shortcut
    // names.
    expectAdmission({
        {"support_quote_style", "guillemets", true},
        {"support_quote_style", "straight", true},
        {"support_quote_style", "curly", false},
        {"support_quote_style", "Guillemets", false},
        {"support_action", "dropped", true},
        {"support_action", "identity_changed", true},
        {"support_action", "deleted", false},
        {"support_shortcut", "rightCommandRightOption", true},
        {"support_shortcut", "noHotkey", true},
        {"support_hotkey_registered_shortcut", "controlOptionSpace", true},
        {"support_hotkey_configured_shortcut", "fn", true},
        {"support_shortcut", "Fn", false},
        {"support_hotkey_activation", "holdToTalk", true},
        {"support_hotkey_activation", "hold_to_talk", false},
        {"support_hotkey_context_scope", "callback", true},
        {"support_paste_reason", "early_landing_survived_invalidation", true},
        {"support_auth_reason", "bearer_unusable_dev_v2_session", true},
        {"support_auth_reason", "user typed this", false},
        {"support_insertion_user_site", "whatsapp_web", true},
        {"support_backup_stage", "queue_full", true},
    });
}

TEST(SupportFieldValueTables, FlagsDigestsAndNumbersHaveTheirForm) {
    const std::string digest(64, 'a');
    expectAdmission({
        {"support_anonymous", "true", true},
        {"support_anonymous", "false", true},
        {"support_anonymous", "yes", false},
        {"support_anonymous", "TRUE", false},
        {"support_fn_session_down", "false", true},
        {"support_profile", digest, true},
        {"support_previous_profile", "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef", true},
        {"support_profile", std::string(64, 'A'), false},
        {"support_profile", std::string(63, 'a'), false},
        {"support_profile", std::string(65, 'a'), false},
        {"support_profile", std::string(63, 'a') + "g", false},
        {"support_backup_retained_bytes", "134217728", true},
        {"support_backup_retained_bytes", "134217729", false},
        {"support_backup_errno", "2147483647", true},
        {"support_backup_errno", "2147483648", false},
        {"support_backup_queue_frames", "33554432", true},
        {"support_backup_queue_frames", "33554433", false},
        {"support_dropped", "9007199254740991", true},
        {"support_dropped", "9007199254740992", false},
        {"support_dropped", "12345678901234567", false},
        {"support_dropped", "-1", false},
        {"support_dropped", "", false},
        {"support_dropped", "1.5", false},
    });
    // The counts are the number of keys in the enumerated, boolean and numeric tables.
    EXPECT_EQ(supportFieldAllowedValues().size(), 24u);
    EXPECT_EQ(supportBooleanFieldKeys().size(), 20u);
    EXPECT_EQ(supportNumericFieldKeys().size(), 14u);
}

} // namespace
} // namespace orvane
