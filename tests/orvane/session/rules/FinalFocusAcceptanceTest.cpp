/*
 * Checks how a final-focus resolution becomes a session's delivery decision, anchor, target
 * description and trace. Each case builds a fixed desktop and resolves it through the anchor
 * resolver, using the shared block rules and a clock that advances 12.5 ms per reading. The result
 * goes to FinalFocusAcceptance::make with an own-application start flag and the current uptime.
 * Refusals go to the manual target, anchored at now, with the refusal reason in the decision. An
 * accepted field is anchored at its capture start.
 */
#include "orvane/session/rules/FinalFocusAcceptance.h"
#include "orvane/injection/targeting/AnchorProviders.h"
#include "orvane/injection/targeting/FinalFocusAnchorResolver.h"
#include "orvane/session/rules/SecureDictationPreflight.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace orvane {
namespace {

// The bundle id that the isOwn check below treats as the own application.
constexpr std::string_view kFinalFocusOwnBundle = "com.varnel.dictation.test";

// The desktop at the moment of delivery, as the session's refusal rules see it.
struct FinalFocusDesk {
    std::optional<AnchorFrontmostApplication> front;
    std::optional<FocusedElementCapture> capture;
    bool terminal = false;
    bool allowsTerminalInput = true;
};

// By default, a focused text area in an application named Notes. Role and subrole can be set to
// make a secure field.
FocusedElementCapture finalFocusField(std::int32_t pid, std::optional<std::string> bundle,
                                      std::optional<std::string> role = "AXTextArea",
                                      std::optional<std::string> subrole = std::nullopt) {
    FocusedElementCapture capture;
    capture.processIdentifier = pid;
    capture.applicationName = "Notes";
    capture.bundleIdentifier = std::move(bundle);
    capture.role = std::move(role);
    capture.subrole = std::move(subrole);
    return capture;
}

FinalFocusAnchorResolver::Resolution resolveFinalFocusOn(const FinalFocusDesk& desk) {
    // Binds the own bundle once, so both block rules compare against the same id.
    const auto isOwn = [](std::string_view bundle) {
        return SecureDictationPreflight::isOwnApplication(bundle, std::string(kFinalFocusOwnBundle));
    };
    auto uptime = 100.0;
    // Whether a bundle is a terminal comes only from the desk flag, and the bundle passed in is
    // ignored.
    const AnchorProviders providers{
        .frontmostProvider = [&desk] { return desk.front; },
        .captureProvider = [&desk] { return desk.capture; },
        .bundleLevelBlock = [isOwn](const std::optional<std::string>& b) { return anchorBundleLevelBlock(b, isOwn); },
        .captureBlock = [isOwn](const FocusedElementCapture& c) { return anchorCaptureBlock(c, isOwn); },
        .isTerminalBundle = [&desk](const std::optional<std::string>&) { return desk.terminal; },
        .allowsTerminalInput = desk.allowsTerminalInput,
        .nowUptimeSeconds =
            [&uptime] {
                // The clock starts at 100 s, so a capture that reads it twice reports 12.5 ms
                // elapsed, traced as "12".
                const auto now = uptime;
                uptime += 0.0125; // each reading 12.5 ms later
                return now;
            },
    };
    return FinalFocusAnchorResolver(providers).resolve();
}

struct FinalFocusCase {
    std::string name;
    FinalFocusDesk desk;
    std::string decision;
    std::string bundle;
    std::optional<std::string> elapsed;
};

TEST(FinalFocusAcceptance, DecidesTheTargetAndTracesEachRefusalWithItsDestination) {
    // Every case here is a refusal, and an unknown bundle is traced as "nil". Elapsed time appears
    // only in the two secure-field cases and the nothing-focused case. In the terminal case the
    // two trailing desk flags mark the front bundle as a terminal and switch terminal delivery
    // off.
    const std::vector<FinalFocusCase> cases = {
        {"password manager in front",
         {AnchorFrontmostApplication{7, "com.1password.1password"}, finalFocusField(7, "com.1password.1password")},
         "final_focus_manual_secure_application:com.1password.1password",
         "com.1password.1password",
         std::nullopt},
        {"secure text field by role",
         {AnchorFrontmostApplication{7, "com.apple.Safari"},
          finalFocusField(7, "com.apple.Safari", "AXSecureTextField")},
         "final_focus_manual_secure_text_field",
         "com.apple.Safari",
         "12"},
        {"secure text field by subrole",
         {AnchorFrontmostApplication{7, "com.apple.Safari"},
          finalFocusField(7, "com.apple.Safari", "AXTextField", "AXSecureTextField")},
         "final_focus_manual_secure_text_field",
         "com.apple.Safari",
         "12"},
        {"own application in front",
         {AnchorFrontmostApplication{9, std::string(kFinalFocusOwnBundle)},
          finalFocusField(9, std::string(kFinalFocusOwnBundle))},
         "final_focus_manual_own_app_focus:" + std::string(kFinalFocusOwnBundle),
         std::string(kFinalFocusOwnBundle),
         std::nullopt},
        {"terminal while terminal delivery is off",
         {AnchorFrontmostApplication{5, "com.apple.Terminal"}, finalFocusField(5, "com.apple.Terminal"), true, false},
         "final_focus_manual_terminal",
         "com.apple.Terminal",
         std::nullopt},
        {"no frontmost application",
         {std::nullopt, finalFocusField(7, "com.apple.Notes")},
         "final_focus_manual_no_frontmost",
         "nil",
         std::nullopt},
        {"frontmost application without identity",
         {AnchorFrontmostApplication{7, std::nullopt}, finalFocusField(7, std::nullopt)},
         "final_focus_manual_identity_unavailable",
         "nil",
         std::nullopt},
        {"nothing focused",
         {AnchorFrontmostApplication{7, "com.apple.Notes"}, std::nullopt},
         "final_focus_manual_capture_nil",
         "com.apple.Notes",
         "12"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // The own-focus flag is passed as true and the uptime as 250 s, which the refusal anchor
        // shows as 250'000 ms.
        const auto acceptance = FinalFocusAcceptance::make(resolveFinalFocusOn(row.desk), true, 250.0);
        EXPECT_FALSE(acceptance.accepted());
        EXPECT_EQ(acceptance.state.decision, row.decision);
        EXPECT_EQ(acceptance.state.anchor, InjectionAnchor::fresh(250'000));
        // A refusal keeps the own-focus start flag as it was passed.
        EXPECT_TRUE(acceptance.state.startedWithOwnAppFocus);
        EXPECT_EQ(acceptance.targetDescription, FinalFocusAcceptance::kManualTargetDescription);
        EXPECT_EQ(acceptance.traceEvent, "final_focus_anchor_manual");
        DiagnosticFields expected = {{"anchor", "fresh"}, {"bundle", row.bundle}};
        if (row.elapsed) {
            expected["capture_elapsed_ms"] = *row.elapsed;
        }
        EXPECT_EQ(acceptance.traceMetadata, expected);
    }
}

TEST(FinalFocusAcceptance, AcceptsATerminalWhileTerminalDeliveryIsOn) {
    const FinalFocusDesk desk{AnchorFrontmostApplication{5, "com.apple.Terminal"},
                              finalFocusField(5, "com.apple.Terminal"), true, true};
    // With terminal delivery on, the same terminal desk is accepted.
    EXPECT_TRUE(FinalFocusAcceptance::make(resolveFinalFocusOn(desk), false, 250.0).accepted());
}

TEST(FinalFocusAcceptance, AnAcceptedFieldIsAnchoredAtTheCaptureStartAndClearsTheOwnFocusStart) {
    const auto field = finalFocusField(7, "com.apple.Notes");
    const auto acceptance = FinalFocusAcceptance::make(
        resolveFinalFocusOn({AnchorFrontmostApplication{7, "com.apple.Notes"}, field}), true, 250.0);

    ASSERT_TRUE(acceptance.accepted());
    EXPECT_EQ(acceptance.state.target, field);
    // A capture start of 100 s becomes 100'000 ms, while now is 250 s.
    EXPECT_EQ(acceptance.state.anchor, InjectionAnchor::fresh(100'000)) << "the capture's start, not now";
    // Acceptance clears the own-focus flag even though true was passed.
    EXPECT_FALSE(acceptance.state.startedWithOwnAppFocus);
    EXPECT_EQ(acceptance.state.decision, "final_focus_accepted");
    EXPECT_EQ(acceptance.targetDescription, field.logSummary());
    EXPECT_EQ(acceptance.traceEvent, "final_focus_anchor_accepted");
    EXPECT_EQ(acceptance.traceMetadata,
              (DiagnosticFields{{"anchor", "fresh"}, {"bundle", "com.apple.Notes"}, {"capture_elapsed_ms", "12"}}));
}

TEST(FinalFocusAcceptance, TracesANegativeElapsedTimeAsZero) {
    // A hand-built manual resolution with a negative elapsed time, made without the resolver.
    FinalFocusAnchorResolver::Resolution manual{.kind = FinalFocusAnchorResolver::Resolution::Kind::manual,
                                                .reason = "capture_nil",
                                                .destinationBundleID = std::nullopt,
                                                .captureElapsedMs = -4};
    EXPECT_EQ(FinalFocusAcceptance::make(manual, false, 1.0).traceMetadata.at("capture_elapsed_ms"), "0");

    FinalFocusAnchorResolver::Resolution accepted{.kind = FinalFocusAnchorResolver::Resolution::Kind::accepted,
                                                  .captureElapsedMs = -4,
                                                  .capture = finalFocusField(7, std::nullopt),
                                                  .captureStartUptimeSeconds = 2.0};
    const auto acceptance = FinalFocusAcceptance::make(accepted, false, 3.0);
    EXPECT_EQ(acceptance.traceMetadata.at("capture_elapsed_ms"), "0");
    // The capture has no bundle, so the accepted trace also shows "nil".
    EXPECT_EQ(acceptance.traceMetadata.at("bundle"), "nil");
}

} // namespace
} // namespace orvane
