/*
 * Checks the diagnostic fields and decision tokens written when a release's anchor is resolved. A
 * prefilter keep and each resolution of an intent become string fields naming the press and
 * destination bundles, the finalize source, the frontmost changes during the hold and, where
 * measured, the dwell, with absent values written as nil. freshRoleClass sorts focused-element
 * roles into text-shaped ones and the rest.
 */
#include "orvane/session/rules/ReleaseAnchorTrace.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using ReleaseTraceResolution = ReleaseAnchorResolver::Resolution;
using ReleaseTraceKind = ReleaseAnchorResolver::Resolution::Kind;
using ReleaseTraceSource = ReleaseAnchorPolicy::FinalizeSource;

const platform::Uuid kReleaseTraceSession = *platform::Uuid::parse("7D444840-9DC0-11D1-B245-5FFDCE74FAD2");

// Only the press bundle varies between intents, and neither the session ID nor the frontmost pid
// appears in any expected field.
ReleaseAnchorPolicy::Intent releaseTraceIntent(std::optional<std::string> pressBundle = "com.apple.TextEdit") {
    return {.sessionID = kReleaseTraceSession,
            .frontmostPid = 602,
            .frontmostBundleID = "com.google.Chrome",
            .dwellMs = 412,
            .frontmostChangesDuringHold = 2,
            .finalizeSource = ReleaseTraceSource::lockOff,
            .pressBundleID = std::move(pressBundle)};
}

// The pid matches the intent's frontmost pid; captures differ only in bundle and role.
FocusedElementCapture releaseTraceCapture(std::optional<std::string> bundle, std::optional<std::string> role) {
    FocusedElementCapture capture;
    capture.processIdentifier = 602;
    capture.bundleIdentifier = std::move(bundle);
    capture.role = std::move(role);
    return capture;
}

TEST(ReleaseAnchorTrace, APrefilterKeepNamesWhatTheEvaluationSawAndADwellOnlyWhenMeasured) {
    ReleaseAnchorPolicy::PrefilterInput input;
    input.finalizeSource = ReleaseTraceSource::release;
    input.pressTargetBundleID = "com.apple.TextEdit";
    // With no frontmost bundle, to_bundle is written as nil.
    input.frontmostBundleID = std::nullopt;

    // The third argument becomes frontmost_changes_during_hold, and because this decision carries
    // no dwell, no dwell_ms field appears.
    const auto unmeasured = release_anchor_trace::evaluationKeepFields(
        ReleaseAnchorPolicy::PrefilterDecision::keepPress("no_bundle_identity"), input, 3);
    EXPECT_EQ(unmeasured, (DiagnosticFields{{"decision", "keep_press"},
                                            {"reason", "no_bundle_identity"},
                                            {"from_bundle", "com.apple.TextEdit"},
                                            {"to_bundle", "nil"},
                                            {"finalize_source", "release"},
                                            {"frontmost_changes_during_hold", "3"}}));

    // The source enumerator is written in snake case, as audio_route_change.
    input.finalizeSource = ReleaseTraceSource::audioRouteChange;
    const auto shortDwell = release_anchor_trace::evaluationKeepFields(
        ReleaseAnchorPolicy::PrefilterDecision::keepPress("dwell_short", 299), input, 1);
    EXPECT_EQ(shortDwell.at("dwell_ms"), "299");
    EXPECT_EQ(shortDwell.at("finalize_source"), "audio_route_change");
}

TEST(ReleaseAnchorTrace, EveryVerdictOnAnIntentCarriesTheIntentAndItsOwnReason) {
    struct Case {
        ReleaseTraceResolution resolution;
        std::string token;
        DiagnosticFields own; // what differs from the intent's fields
    };
    // Both secure verdicts share one token and differ only in their reason, while the terminal
    // verdict puts its bundle ID in the reason field.
    const Case cases[] = {
        {{.kind = ReleaseTraceKind::keepPress, .reason = "moved_before_capture"},
         "keep_press_moved_before_capture",
         {{"decision", "keep_press"}, {"reason", "moved_before_capture"}}},
        {{.kind = ReleaseTraceKind::freshBlockedSecure, .reason = "secure_application:com.1password.1password"},
         "fresh_secure_hud",
         {{"decision", "fresh_secure_hud"}, {"reason", "secure_application:com.1password.1password"}}},
        {{.kind = ReleaseTraceKind::freshBlockedSecure, .reason = "secure_text_field"},
         "fresh_secure_hud",
         {{"decision", "fresh_secure_hud"}, {"reason", "secure_text_field"}}},
        {{.kind = ReleaseTraceKind::freshTerminalHUD, .bundleID = "com.apple.Terminal"},
         "fresh_terminal_hud",
         {{"decision", "fresh_terminal_hud"}, {"reason", "com.apple.Terminal"}}},
    };
    for (const auto& c : cases) {
        // The intent's fields: from_bundle is its press bundle, to_bundle its frontmost bundle,
        // lock_off its finalize source, plus its change count and its dwell.
        DiagnosticFields expected{{"from_bundle", "com.apple.TextEdit"},
                                  {"to_bundle", "com.google.Chrome"},
                                  {"finalize_source", "lock_off"},
                                  {"frontmost_changes_during_hold", "2"},
                                  {"dwell_ms", "412"}};
        // The verdict's own decision and reason are added to the intent's fields, which have no
        // keys of those names.
        expected.insert(c.own.begin(), c.own.end());
        EXPECT_EQ(release_anchor_trace::resolutionFields(c.resolution, releaseTraceIntent()), expected) << c.token;
        EXPECT_EQ(release_anchor_trace::decisionToken(c.resolution), c.token);
    }
}

TEST(ReleaseAnchorTrace, AnAcceptedMoveNamesTheCapturedFieldItsRoleAndItsWarmth) {
    // captureStartUptimeSeconds is set here but appears in none of the expected fields.
    const ReleaseTraceResolution accepted{.kind = ReleaseTraceKind::freshAccepted,
                                          .capture = releaseTraceCapture("com.google.Chrome", "AXTextArea"),
                                          .dwellMs = 412,
                                          .captureElapsedMs = 38,
                                          .captureStartUptimeSeconds = 81.25};
    // With no press bundle, from_bundle is nil. An accepted move repeats its decision as its
    // reason and adds the capture's elapsed time, role class and warmth.
    EXPECT_EQ(release_anchor_trace::resolutionFields(accepted, releaseTraceIntent(std::nullopt)),
              (DiagnosticFields{{"decision", "fresh_accepted"},
                                {"reason", "fresh_accepted"},
                                {"from_bundle", "nil"},
                                {"to_bundle", "com.google.Chrome"},
                                {"finalize_source", "lock_off"},
                                {"frontmost_changes_during_hold", "2"},
                                {"dwell_ms", "412"},
                                {"capture_elapsed_ms", "38"},
                                {"fresh_role_class", "text_shaped"},
                                {"warmth_at_release", "text_shaped"}}));
    EXPECT_EQ(release_anchor_trace::decisionToken(accepted), "fresh_accepted");

    auto outsideTheKeeper = accepted;
    outsideTheKeeper.capture = releaseTraceCapture(std::nullopt, "AXWebArea");
    const auto fields = release_anchor_trace::resolutionFields(outsideTheKeeper, releaseTraceIntent());
    EXPECT_EQ(fields.at("to_bundle"), "nil") << "the destination is the captured field's, not the intent's";
    // A role outside the text-shaped set gives trigger_role and leaves warmth as n/a, whereas the
    // text-shaped role above gave text_shaped for both.
    EXPECT_EQ(fields.at("fresh_role_class"), "trigger_role");
    EXPECT_EQ(fields.at("warmth_at_release"), "n/a");
}

TEST(ReleaseAnchorTrace, TheFreshRoleClassSeparatesTextShapedRolesFromTheRest) {
    // Roles match exactly and case-sensitively, so an empty or lower-cased role is trigger_role,
    // and only a missing role gives nil.
    const std::pair<std::optional<std::string>, std::string_view> cases[] = {
        {std::nullopt, "nil"},        {"AXTextArea", "text_shaped"}, {"AXTextField", "text_shaped"},
        {"AXText", "text_shaped"},    {"AXComboBox", "text_shaped"}, {"AXWebArea", "trigger_role"},
        {"AXButton", "trigger_role"}, {"", "trigger_role"},          {"axtextarea", "trigger_role"},
    };
    for (const auto& [role, expected] : cases) {
        EXPECT_EQ(release_anchor_trace::freshRoleClass(role), expected) << role.value_or("(none)");
    }
}

} // namespace
} // namespace orvane
