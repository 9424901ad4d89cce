/*
 * Tests FinalFocusAnchorResolver and FinalFocusAnchorApplication. The resolver decides whether
 * text may be delivered to the focus of the frontmost application; State::make turns its decision
 * into a target and an anchor. Scripted tests use AnchorScript to feed frontmost, block, terminal,
 * clock and capture answers, and record each provider call, so they check both the decision and
 * how far the resolver got before refusing. Desktop tests run the same resolver on the simulated
 * desktop's providers to show that real fixtures produce the same reasons.
 */
#include "orvane/injection/targeting/FinalFocusAnchorResolver.h"
#include "AnchorTestSupport.h"
#include "platform/sim/SimAXFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane {
namespace {

using FinalResolution = FinalFocusAnchorResolver::Resolution;
using FinalKind = FinalFocusAnchorResolver::Resolution::Kind;
using testsupport::anchorCaptureOf;
using testsupport::AnchorScript;
namespace fixtures = platform::sim::fixtures;

// Baseline script: the same pid 200 and bundle are frontmost and captured, so an unchanged script
// resolves to accepted.
AnchorScript finalFocusNotesFrontmost() {
    AnchorScript script;
    script.frontmost = AnchorFrontmostApplication{200, "com.apple.Notes"};
    script.capture = anchorCaptureOf(200, "com.apple.Notes");
    return script;
}

// Builds the expected manual resolution. The destination and elapsed time are optional because
// refusals before the capture have no elapsed time, and refusals with no known application have no
// destination.
FinalResolution finalFocusManual(std::string reason, std::optional<std::string> destination,
                                 std::optional<std::int64_t> elapsed) {
    return {.kind = FinalKind::manual,
            .reason = std::move(reason),
            .destinationBundleID = std::move(destination),
            .captureElapsedMs = elapsed};
}

TEST(FinalFocusAnchorResolver, DeliversOnlyToAProvenSafeFocusOfTheFrontmostApplication) {
    struct Case {
        const char* name;
        std::function<void(AnchorScript&)> change;
        FinalResolution expected;
        std::size_t captures;
    };
    const auto notes = std::optional<std::string>("com.apple.Notes");
    // Rows with 0 captures are refused before the capture runs and carry no elapsed time. Rows
    // with 1 capture carry the elapsed time read around it. Destination is the frontmost bundle
    // when known, and nullopt where there is no frontmost or it has no bundle identity.
    const std::vector<Case> cases = {
        {"no frontmost application", [](auto& s) { s.frontmost.reset(); },
         finalFocusManual("no_frontmost", std::nullopt, std::nullopt), 0},
        {"frontmost without bundle",
         [](auto& s) {
             s.frontmost = AnchorFrontmostApplication{200, std::nullopt};
         },
         finalFocusManual("identity_unavailable", std::nullopt, std::nullopt), 0},
        {"frontmost with an empty bundle",
         [](auto& s) {
             // An empty bundle is treated like a missing one, not as a valid identity.
             s.frontmost = AnchorFrontmostApplication{200, ""};
         },
         finalFocusManual("identity_unavailable", std::nullopt, std::nullopt), 0},
        {"password manager",
         [](auto& s) {
             s.bundleBlock =
                 CapturedFocusBlock{CapturedFocusBlock::Kind::secureApplication, "secure_application:com.apple.Notes"};
         },
         finalFocusManual("secure_application:com.apple.Notes", notes, std::nullopt), 0},
        {"own application",
         [](auto& s) {
             s.bundleBlock = CapturedFocusBlock{CapturedFocusBlock::Kind::ownAppFocus, "own_app_focus:com.apple.Notes"};
         },
         finalFocusManual("own_app_focus:com.apple.Notes", notes, std::nullopt), 0},
        {"terminal without terminal input",
         [](auto& s) {
             // Only a terminal that forbids terminal input is refused. The acceptance test sets
             // terminal alone and still gets accepted.
             s.terminal = true;
             s.allowsTerminalInput = false;
         },
         finalFocusManual("terminal", notes, std::nullopt), 0},
        {"nothing captured", [](auto& s) { s.capture.reset(); }, finalFocusManual("capture_nil", notes, 42), 1},
        {"capture clock going backwards",
         [](auto& s) {
             s.capture.reset();
             // The second reading is earlier than the first (20.0 then 19.5). The elapsed time is
             // reported as 0, not as a negative value.
             s.uptimes = {20.0, 19.5};
         },
         finalFocusManual("capture_nil", notes, 0), 1},
        {"focus left every application during the capture",
         [](auto& s) { s.frontmostLater = std::optional<AnchorFrontmostApplication>(); },
         finalFocusManual("focus_changed_during_capture", std::nullopt, 42), 1},
        {"another application came forward during the capture",
         [](auto& s) {
             s.frontmostLater = AnchorFrontmostApplication{300, "com.apple.Safari"};
         },
         finalFocusManual("focus_changed_during_capture", "com.apple.Safari", 42), 1},
        {"the same process without bundle after the capture",
         [](auto& s) {
             // Same pid but no bundle after the capture still counts as a focus change, so
             // identity needs both pid and bundle to match.
             s.frontmostLater = AnchorFrontmostApplication{200, std::nullopt};
         },
         finalFocusManual("focus_changed_during_capture", std::nullopt, 42), 1},
        {"capture of another process", [](auto& s) { s.capture = anchorCaptureOf(201, "com.apple.Notes"); },
         finalFocusManual("focus_changed_during_capture", notes, 42), 1},
        {"capture without bundle", [](auto& s) { s.capture = anchorCaptureOf(200, std::nullopt); },
         finalFocusManual("focus_changed_during_capture", notes, 42), 1},
        {"captured secure text field",
         [](auto& s) {
             s.captureBlock = CapturedFocusBlock{CapturedFocusBlock::Kind::secureTextField, "secure_text_field"};
         },
         finalFocusManual("secure_text_field", notes, 42), 1},
        {"captured non-text element",
         [](auto& s) {
             s.captureBlock = CapturedFocusBlock{CapturedFocusBlock::Kind::nonTextTarget, "non_text_target:AXButton"};
         },
         finalFocusManual("non_text_target:AXButton", notes, 42), 1},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Each row starts from a fresh baseline script, so one row's changes and recorded calls
        // never reach the next row.
        auto script = finalFocusNotesFrontmost();
        testCase.change(script);
        EXPECT_EQ(FinalFocusAnchorResolver(script.providers()).resolve(), testCase.expected);
        // The capture count shows which checks run before the capture. For the early refusals, the
        // capture is never started.
        EXPECT_EQ(static_cast<std::size_t>(std::ranges::count(script.calls, "capture")), testCase.captures);
    }
}

TEST(FinalFocusAnchorResolver, AcceptsTheFocusWithItsCaptureTiming) {
    auto script = finalFocusNotesFrontmost();
    script.terminal = true; // terminal input is allowed
    const auto resolution = FinalFocusAnchorResolver(script.providers()).resolve();
    ASSERT_EQ(resolution.kind, FinalKind::accepted);
    // An accepted resolution carries the capture itself and the first clock reading as its start.
    // 42 is the elapsed time from the script's clock readings.
    EXPECT_EQ(resolution.capture, script.capture);
    EXPECT_EQ(resolution.captureElapsedMs, 42);
    EXPECT_DOUBLE_EQ(resolution.captureStartUptimeSeconds, 20.0);
    // The order is: cheap identity, block and terminal checks first; then uptime, capture, uptime
    // around the capture; then frontmost again to catch a change during the capture; then the
    // capture's own block check last.
    EXPECT_EQ(script.calls, (std::vector<std::string>{"frontmost", "bundleBlock:com.apple.Notes", "isTerminal",
                                                      "uptime", "capture", "uptime", "frontmost", "captureBlock"}));
}

TEST(FinalFocusAnchorApplication, AnAcceptedFocusBecomesTheFreshTargetAndClearsTheOwnFocusStart) {
    const auto capture = anchorCaptureOf(200, "com.apple.Notes");
    const FinalResolution accepted{
        .kind = FinalKind::accepted, .captureElapsedMs = 12, .capture = capture, .captureStartUptimeSeconds = 20.0125};
    const auto state = FinalFocusAnchorApplication::State::make(accepted, true, 21.0);
    EXPECT_EQ(state.target, capture);
    EXPECT_EQ(state.anchor, InjectionAnchor::fresh(20013)); // 20012.5 ms, half away from zero
    // The own-focus start passed in as true is cleared, because an accepted focus belongs to the
    // frontmost application.
    EXPECT_FALSE(state.startedWithOwnAppFocus);
    EXPECT_EQ(state.decision, "final_focus_accepted");
}

TEST(FinalFocusAnchorApplication, AManualDecisionHasNoTargetAndKeepsTheOwnFocusStart) {
    for (const bool ownFocus : {false, true}) {
        // A manual resolution has no capture start, so the anchor comes from the passed time: 21.5
        // s gives 21500 ms. The decision string is the reason prefixed with final_focus_manual_.
        const auto state = FinalFocusAnchorApplication::State::make(
            finalFocusManual("no_frontmost", std::nullopt, std::nullopt), ownFocus, 21.5);
        EXPECT_FALSE(state.target);
        EXPECT_EQ(state.anchor, InjectionAnchor::fresh(21500));
        EXPECT_EQ(state.startedWithOwnAppFocus, ownFocus);
        EXPECT_EQ(state.decision, "final_focus_manual_no_frontmost");
    }
}

class FinalFocusAnchorResolverDesktopTest : public testsupport::AnchorDesktopTestBase {
protected:
    // Resolves with the providers built from the simulated desktop by the base fixture, instead of
    // a script.
    FinalResolution resolve() { return FinalFocusAnchorResolver(desktopProviders()).resolve(); }
};

TEST_F(FinalFocusAnchorResolverDesktopTest, AcceptsTheFocusedFieldOfTheFrontmostApplication) {
    auto editor = fixtures::nativeTextEditor(desktop, "draft");
    const auto resolution = resolve();
    ASSERT_EQ(resolution.kind, FinalKind::accepted);
    EXPECT_EQ(resolution.capture->element, elementOf(editor.field));
}

TEST_F(FinalFocusAnchorResolverDesktopTest, RefusesWhatMustNotReceiveTextAutomatically) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool allowsTerminal;
        std::string reason;
        std::optional<std::string> destination;
        int captures;
    };
    // Terminals are recognised three ways: by a known bundle, by a terminal family name, or by the
    // platform's reportedAsTerminal flag. The secure web field needs one capture because its block
    // is found on the captured element.
    const std::vector<Case> cases = {
        {"password manager", [this] { desktop.launchFrontmost({.bundleIdentifier = "com.apple.keychainaccess"}); },
         true, "secure_application:com.apple.keychainaccess", "com.apple.keychainaccess", 0},
        {"terminal, terminal input off", [this] { fixtures::terminal(desktop); }, false, "terminal",
         "com.apple.Terminal", 0},
        {"a Linux terminal by its family, terminal input off",
         [this] { desktop.launchFrontmost({.bundleIdentifier = "xfce4-terminal", .name = "Terminal"}); }, false,
         "terminal", "xfce4-terminal", 0},
        {"a terminal only the platform knows, terminal input off",
         [this] {
             desktop.launchFrontmost({.bundleIdentifier = "org.example.RetroTerm", .name = "RetroTerm"})
                 .reportedAsTerminal = true;
         },
         false, "terminal", "org.example.RetroTerm", 0},
        {"secure web field", [this] { fixtures::browserSecureField(desktop); }, true, "secure_text_field",
         std::string(fixtures::kChrome), 1},
        {"no frontmost application", [this] { desktop.workspace().clearFrontmost(); }, true, "no_frontmost",
         std::nullopt, 0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // captures and allowsTerminalInput are fixture members that the desktop providers read.
        // They are reset for each row, while desktop changes from earlier rows are left in place.
        captures = 0;
        allowsTerminalInput = testCase.allowsTerminal;
        testCase.arrange();
        const auto resolution = resolve();
        EXPECT_EQ(resolution.kind, FinalKind::manual);
        EXPECT_EQ(resolution.reason, testCase.reason);
        EXPECT_EQ(resolution.destinationBundleID, testCase.destination);
        EXPECT_EQ(captures, testCase.captures);
    }
}

TEST_F(FinalFocusAnchorResolverDesktopTest, AFocusChangeDuringTheCaptureIsCaught) {
    fixtures::nativeTextEditor(desktop, "draft");
    auto& safari = desktop.launch({.bundleIdentifier = "com.apple.Safari"});
    auto providers = desktopProviders();
    auto capture = providers.captureProvider;
    // Copies the original provider into the lambda by value. Capturing it by reference would make
    // the new provider call itself once assigned back to captureProvider.
    providers.captureProvider = [&, capture] {
        auto captured = capture();
        desktop.workspace().bringToFront(safari.pid); // the user clicks while the capture runs
        return captured;
    };
    const auto resolution = FinalFocusAnchorResolver(providers).resolve();
    EXPECT_EQ(resolution.kind, FinalKind::manual);
    EXPECT_EQ(resolution.reason, "focus_changed_during_capture");
    EXPECT_EQ(resolution.destinationBundleID, "com.apple.Safari");
    ASSERT_TRUE(resolution.captureElapsedMs);
    // On the virtual clock the capture may take no time, so only a present, non-negative elapsed
    // time is required.
    EXPECT_GE(*resolution.captureElapsedMs, 0);
}

} // namespace
} // namespace orvane
