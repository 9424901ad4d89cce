/*
 * Holds the closed vocabulary for support fields as constant word arrays and hands it out through
 * five accessors, each building its table or list in a function-local static on first call. C++
 * initializes such a static once, even when first calls race, so every later caller reads the same
 * unchanging object. Each enumerated key maps to one word array, except the three shortcut keys,
 * which share the preset names taken from the global hotkey presets. The checks in
 * SupportFieldEncoding apply these tables; nothing here tests a value itself.
 */
#include "orvane/diagnostics/journal/SupportFieldValueTables.h"

#include "orvane/diagnostics/journal/GlobalHotkeyShortcutPreset.h"

#include <array>

namespace orvane {
namespace {

// Allowed words for support_insertion_reason; a value is kept only when it is one of these exact
// words.
constexpr std::array<std::string_view, 9> kInsertionReason = {"unknown",           "no_target",
                                                              "target_exited",     "focus_changed",
                                                              "unsafe_target",     "delivery_unavailable",
                                                              "partial_write",     "clipboard_unavailable",
                                                              "permission_missing"};
constexpr std::array<std::string_view, 4> kInsertionDelivery = {"verified", "dispatched_unverified", "not_verified",
                                                                "unknown"};
constexpr std::array<std::string_view, 5> kInsertionInitialRole = {"field", "window", "container", "other", "none"};
// The same five words as the initial role, held in a separate array so the planned-role key has
// its own list.
constexpr std::array<std::string_view, 5> kInsertionPlannedRole = {"field", "window", "container", "other", "none"};
constexpr std::array<std::string_view, 3> kInsertionUserSite = {"whatsapp_web", "other", "unknown"};
// Editing preference words: support_editing_mode, support_greeting_sign, support_quote_style and
// support_text_casing each take one word from the array on their line.
constexpr std::array<std::string_view, 4> kEditingMode = {"no_llm", "repair_only", "minimal", "light"};
constexpr std::array<std::string_view, 3> kGreetingSign = {"exclamation", "period", "none"};
constexpr std::array<std::string_view, 2> kQuoteStyle = {"guillemets", "straight"};
constexpr std::array<std::string_view, 2> kTextCasing = {"normal", "lower"};
// Paste verification words. SupportPasteFields renames verify_verdict, verify_reason and
// verify_clipboard_restore to the keys these three arrays check, so a verifier word outside them
// is dropped from the journal.
constexpr std::array<std::string_view, 3> kPasteVerdict = {"verified", "inconclusive", "failed"};
constexpr std::array<std::string_view, 16> kPasteReason = {
    "treat_as_inconclusive",   "ax_not_granted",
    "element_invalid_strict",  "element_invalid",
    "num_chars_growth",        "contains_match",
    "length_growth",           "range_advance",
    "range_advance_no_value",  "ax_value_did_not_grow",
    "range_did_not_advance",   "ax_silent_no_value_no_range",
    "growth_reprobed",         "early_landing_survived_invalidation",
    "early_transient_landing", "safari_trust_audit"};
constexpr std::array<std::string_view, 6> kPasteRestore = {
    "restored",          "skipped_changed", "nothing", "skipped_keep_last_dictation", "skipped_risky_host_deferred",
    "skipped_risky_host"};
// Words for support_backup_stage; the backup's numbers are bounded separately in
// supportNumericFieldBounds.
constexpr std::array<std::string_view, 9> kBackupStage = {"write",      "sync",    "header", "finalize", "preallocate",
                                                          "queue_full", "pending", "retry",  "recovered"};
// Words for support_action; support_auth_reason takes its words from kAuthReason below.
constexpr std::array<std::string_view, 12> kAction = {"baseline",          "identity_changed",        "session_reset",
                                                      "session_adopted",   "restore_started",         "restore_failed",
                                                      "anonymous_created", "anonymous_create_failed", "session_missing",
                                                      "session_unusable",  "recovery_deferred",       "dropped"};
constexpr std::array<std::string_view, 14> kAuthReason = {"unknown",
                                                          "retirement_requested",
                                                          "bearer_unusable_dev_v2_session",
                                                          "auth_event_signed_out",
                                                          "auth_event_user_deleted",
                                                          "bearer_refresh_failed",
                                                          "foreground_refresh_failed",
                                                          "foreground_refresh_stale",
                                                          "session_adoption",
                                                          "session_adoption_named",
                                                          "anonymous_restore_named",
                                                          "anonymous_restore_stale",
                                                          "anonymous_create_named",
                                                          "anonymous_create_stale"};
// Hotkey words for source, code, context scope, activation and microphone state, one array each;
// the context scope admits only the single word "callback".
constexpr std::array<std::string_view, 3> kHotkeySource = {"local", "global", "carbon"};
constexpr std::array<std::string_view, 3> kHotkeyCode = {"modifier_flags_changed", "carbon_pressed", "carbon_released"};
constexpr std::array<std::string_view, 1> kHotkeyContextScope = {"callback"};
constexpr std::array<std::string_view, 2> kHotkeyActivation = {"tapToggle", "holdToTalk"};
constexpr std::array<std::string_view, 4> kHotkeyMicrophone = {"microphone_authorized", "microphone_not_determined",
                                                               "microphone_denied", "microphone_restricted"};
constexpr std::array<std::string_view, 3> kTransition = {"ignored", "pressed", "released"};

// Keys whose value must be "true" or "false", served by supportBooleanFieldKeys.
constexpr std::array<std::string_view, 20> kBooleanKeys = {"support_insertion_unrecognized",
                                                           "support_hotkey_app_active",
                                                           "support_hotkey_monitor_ready",
                                                           "support_hotkey_accessibility",
                                                           "support_paste_frontmost_matches",
                                                           "support_paste_payload_matches_before_restore",
                                                           "support_always_lowercase",
                                                           "support_text_customization",
                                                           "support_anonymous",
                                                           "support_secure_input",
                                                           "support_active_before",
                                                           "support_active_after",
                                                           "support_right_command",
                                                           "support_right_option",
                                                           "support_fn_cg_down",
                                                           "support_fn_cg_key",
                                                           "support_fn_hid_flag",
                                                           "support_fn_session_flag",
                                                           "support_fn_hid_down",
                                                           "support_fn_session_down"};
// Keys that take an unsigned decimal number. Only the six support_backup_ keys among them also
// have an upper bound in supportNumericFieldBounds.
constexpr std::array<std::string_view, 14> kNumericKeys = {"support_hotkey_expected_key_code",
                                                           "support_hotkey_expected_modifier_flags",
                                                           "support_paste_retry_count",
                                                           "support_key_code",
                                                           "support_modifier_flags",
                                                           "support_dropped",
                                                           "support_event_uptime_ms",
                                                           "support_fn_delay_ms",
                                                           "support_backup_errno",
                                                           "support_backup_duration_ms",
                                                           "support_backup_queue_frames",
                                                           "support_backup_attempts",
                                                           "support_backup_confirmed_frames",
                                                           "support_backup_retained_bytes"};
// Keys whose value must be a 64-digit lower-case hexadecimal digest, such as supportProfileDigest
// produces for an account identifier.
constexpr std::array<std::string_view, 2> kDigestKeys = {"support_profile", "support_previous_profile"};

// Copies the raw value of each global hotkey preset into a fixed array of 14 views, once, on first
// call. The lambda runs inside the static's initialization, so concurrent first callers wait for
// that single build. The three shortcut keys in the table share this array.
const std::array<std::string_view, 14>& presetNames() {
    static const auto names = [] {
        std::array<std::string_view, 14> all{};
        const auto& presets = allGlobalHotkeyShortcutPresets();
        for (std::size_t i = 0; i < presets.size(); ++i) {
            all[i] = rawValue(presets[i]);
        }
        return all;
    }();
    return names;
}

} // namespace

// 24 keys, each tied to one AllowList. The keys are string_views of string literals, which have
// static storage, so the map's keys stay valid for the whole program.
const std::unordered_map<std::string_view, AllowList>& supportFieldAllowedValues() {
    static const std::unordered_map<std::string_view, AllowList> table = {
        {"support_insertion_reason", AllowList{kInsertionReason}},
        {"support_insertion_delivery", AllowList{kInsertionDelivery}},
        {"support_insertion_initial_role", AllowList{kInsertionInitialRole}},
        {"support_insertion_planned_role", AllowList{kInsertionPlannedRole}},
        {"support_insertion_user_site", AllowList{kInsertionUserSite}},
        {"support_editing_mode", AllowList{kEditingMode}},
        {"support_greeting_sign", AllowList{kGreetingSign}},
        {"support_quote_style", AllowList{kQuoteStyle}},
        {"support_text_casing", AllowList{kTextCasing}},
        {"support_paste_verdict", AllowList{kPasteVerdict}},
        {"support_paste_reason", AllowList{kPasteReason}},
        {"support_paste_restore", AllowList{kPasteRestore}},
        {"support_backup_stage", AllowList{kBackupStage}},
        {"support_action", AllowList{kAction}},
        {"support_auth_reason", AllowList{kAuthReason}},
        {"support_hotkey_source", AllowList{kHotkeySource}},
        {"support_hotkey_code", AllowList{kHotkeyCode}},
        {"support_hotkey_context_scope", AllowList{kHotkeyContextScope}},
        {"support_hotkey_activation", AllowList{kHotkeyActivation}},
        {"support_hotkey_microphone", AllowList{kHotkeyMicrophone}},
        {"support_hotkey_registered_shortcut", AllowList{presetNames()}},
        {"support_hotkey_configured_shortcut", AllowList{presetNames()}},
        {"support_transition", AllowList{kTransition}},
        {"support_shortcut", AllowList{presetNames()}},
    };
    return table;
}

// Like the other lists below, built on first call and returned by reference for the life of the
// program.
const AllowList& supportBooleanFieldKeys() {
    static const AllowList list{kBooleanKeys};
    return list;
}

const AllowList& supportNumericFieldKeys() {
    static const AllowList list{kNumericKeys};
    return list;
}

// Only six of the 14 numeric keys have a bound; the other eight have no entry here. For scale:
// 2,147,483,647 is the largest 32-bit signed integer, 86,400,000 ms is 24 hours, 33,554,432 is
// 2^25, and 134,217,728 bytes is 128 MiB.
const std::unordered_map<std::string_view, std::uint64_t>& supportNumericFieldBounds() {
    static const std::unordered_map<std::string_view, std::uint64_t> bounds = {
        {"support_backup_errno", 2'147'483'647},         {"support_backup_duration_ms", 86'400'000},
        {"support_backup_queue_frames", 33'554'432},     {"support_backup_attempts", 1'000'000'000},
        {"support_backup_confirmed_frames", 33'554'432}, {"support_backup_retained_bytes", 134'217'728},
    };
    return bounds;
}

const AllowList& supportDigestFieldKeys() {
    static const AllowList list{kDigestKeys};
    return list;
}

} // namespace orvane
