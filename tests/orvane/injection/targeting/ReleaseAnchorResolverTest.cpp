/*
 * Tests the release-anchor resolver, which takes a policy intent (the application moved to, its
 * dwell, the finalize source) and checks it against the live system before accepting a fresh
 * target. A scripted provider set records each question asked, in order. The table cases check the
 * resolution kind, its reason, and where the sequence of frontmost, bundle block, terminal,
 * uptime, capture and capture-block questions stops. A second fixture runs the resolver over a
 * simulated desktop's providers, with fixtures for editors, secure fields and terminals, and
 * counts the captures taken.
 */
#include "orvane/injection/targeting/ReleaseAnchorResolver.h"
#include "AnchorTestSupport.h"
#include "platform/sim/SimAXFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane {
namespace {

using ReleaseResolution = ReleaseAnchorResolver::Resolution;
using ReleaseKind = ReleaseAnchorResolver::Resolution::Kind;
using testsupport::anchorCaptureOf;
using testsupport::AnchorScript;
namespace fixtures = platform::sim::fixtures;

// The user moved from Mail to Notes (pid 200) during the hold and stayed 480 ms.
ReleaseAnchorPolicy::Intent releaseAnchorNotesIntent() {
    // The intent for the move under test: pid 200 with its bundle, a 480 ms dwell and one
    // frontmost change. The sessionID is left empty.
    return {.sessionID = {},
            .frontmostPid = 200,
            .frontmostBundleID = "com.apple.Notes",
            .dwellMs = 480,
            .frontmostChangesDuringHold = 1,
            .finalizeSource = ReleaseAnchorPolicy::FinalizeSource::release,
            .pressBundleID = "com.apple.mail"};
}

// The script answers that pid 200 with the intent's bundle is frontmost, and captures an element
// of that same pid and bundle, so every check passes unless a case changes it.
AnchorScript releaseAnchorNotesFrontmost() {
    AnchorScript script;
    script.frontmost = AnchorFrontmostApplication{200, "com.apple.Notes"};
    script.capture = anchorCaptureOf(200, "com.apple.Notes");
    return script;
}

// Builds a block result of the given kind with a trace. For a secure application, the tests expect
// that trace to come back as the resolution's reason.
CapturedFocusBlock releaseAnchorBlock(CapturedFocusBlock::Kind kind, std::string trace) {
    return {kind, std::move(trace)};
}

TEST(ReleaseAnchorResolver, ResolvesACredibleMoveAgainstTheLiveSystem) {
    struct Case {
        const char* name;
        std::function<void(AnchorScript&, ReleaseAnchorPolicy::Intent&)> change;
        ReleaseKind kind;
        std::string reason;
        // The questions asked, in order; later ones are never asked after a refusal.
        std::vector<std::string> calls;
    };
    // The full order an accepted move asks in: the frontmost, a bundle block keyed by the intent's
    // bundle, whether it is a terminal, uptime before and after the capture, then the capture's
    // own block.
    const std::vector<std::string> allCalls = {
        "frontmost", "bundleBlock:com.apple.Notes", "isTerminal", "uptime", "capture", "uptime", "captureBlock"};
    const std::vector<Case> cases = {
        {"accepted", [](auto&, auto&) {}, ReleaseKind::freshAccepted, "", allCalls},
        {"no frontmost application",
         [](auto& s, auto&) { s.frontmost.reset(); },
         ReleaseKind::keepPress,
         "moved_before_capture",
         {"frontmost"}},
        {"moved on to another process",
         [](auto& s, auto&) {
             // A frontmost that differs from the intent in pid, or in bundle under the same pid,
             // means the user moved on. The resolver stops after the first question, without
             // capturing.
             s.frontmost = AnchorFrontmostApplication{300, "com.apple.Notes"};
         },
         ReleaseKind::keepPress,
         "moved_before_capture",
         {"frontmost"}},
        {"another bundle under the same process",
         [](auto& s, auto&) {
             s.frontmost = AnchorFrontmostApplication{200, std::nullopt};
         },
         ReleaseKind::keepPress,
         "moved_before_capture",
         {"frontmost"}},
        {"own application",
         [](auto& s, auto&) {
             // Bundle blocks split two ways. Own-app and non-text blocks keep the press target. A
             // secure application yields freshBlockedSecure, with the block's trace as its reason.
             s.bundleBlock = releaseAnchorBlock(CapturedFocusBlock::Kind::ownAppFocus, "own_app_focus:x");
         },
         ReleaseKind::keepPress,
         "own_app",
         {"frontmost", "bundleBlock:com.apple.Notes"}},
        {"non-text application",
         [](auto& s, auto&) {
             s.bundleBlock = releaseAnchorBlock(CapturedFocusBlock::Kind::nonTextTarget, "non_text_target:unknown");
         },
         ReleaseKind::keepPress,
         "non_text_target",
         {"frontmost", "bundleBlock:com.apple.Notes"}},
        {"password manager",
         [](auto& s, auto&) {
             s.bundleBlock = releaseAnchorBlock(CapturedFocusBlock::Kind::secureApplication,
                                                "secure_application:com.bitwarden.desktop");
         },
         ReleaseKind::freshBlockedSecure,
         "secure_application:com.bitwarden.desktop",
         {"frontmost", "bundleBlock:com.apple.Notes"}},
        {"terminal without terminal input",
         [](auto& s, auto&) {
             // A terminal that disallows terminal input yields freshTerminalHUD right after the
             // terminal question, before any uptime read or capture. With input allowed, the full
             // sequence runs and the move is accepted.
             s.terminal = true;
             s.allowsTerminalInput = false;
         },
         ReleaseKind::freshTerminalHUD,
         "",
         {"frontmost", "bundleBlock:com.apple.Notes", "isTerminal"}},
        {"terminal with terminal input", [](auto& s, auto&) { s.terminal = true; }, ReleaseKind::freshAccepted, "",
         allCalls},
        {"nothing captured",
         [](auto& s, auto&) { s.capture.reset(); },
         ReleaseKind::keepPress,
         "capture_nil",
         {"frontmost", "bundleBlock:com.apple.Notes", "isTerminal", "uptime", "capture"}},
        {"capture of another process",
         [](auto& s, auto&) { s.capture = anchorCaptureOf(201, "com.apple.Notes"); },
         ReleaseKind::keepPress,
         "capture_identity_mismatch",
         {"frontmost", "bundleBlock:com.apple.Notes", "isTerminal", "uptime", "capture", "uptime"}},
        {"capture without bundle",
         [](auto& s, auto&) { s.capture = anchorCaptureOf(200, std::nullopt); },
         ReleaseKind::keepPress,
         "capture_identity_mismatch",
         {"frontmost", "bundleBlock:com.apple.Notes", "isTerminal", "uptime", "capture", "uptime"}},
        {"intent and frontmost both without bundle",
         [](auto& s, auto& intent) {
             // A missing bundle on both the intent and the frontmost counts as a match. The bundle
             // block is asked for nil, and a capture without a bundle passes the identity check.
             intent.frontmostBundleID.reset();
             s.frontmost = AnchorFrontmostApplication{200, std::nullopt};
             s.capture = anchorCaptureOf(200, std::nullopt);
         },
         ReleaseKind::freshAccepted,
         "",
         {"frontmost", "bundleBlock:nil", "isTerminal", "uptime", "capture", "uptime", "captureBlock"}},
        {"captured secure text field",
         [](auto& s, auto&) {
             // The capture's own block is the last check: a secure text field gives
             // freshBlockedSecure, and a non-text element keeps the press target. Both are reached
             // only after all other questions.
             s.captureBlock = releaseAnchorBlock(CapturedFocusBlock::Kind::secureTextField, "secure_text_field");
         },
         ReleaseKind::freshBlockedSecure, "secure_text_field", allCalls},
        {"captured non-text element",
         [](auto& s, auto&) {
             s.captureBlock = releaseAnchorBlock(CapturedFocusBlock::Kind::nonTextTarget, "non_text_target:AXButton");
         },
         ReleaseKind::keepPress, "non_text_target", allCalls},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        auto script = releaseAnchorNotesFrontmost();
        auto intent = releaseAnchorNotesIntent();
        // A capture that returns nothing stops before the second uptime read. An identity mismatch
        // (another pid, or a missing bundle) is found after that read but before the capture block
        // is asked.
        testCase.change(script, intent);
        // Each case has its own script and intent, so the recorded calls hold only this case's
        // questions.
        const auto resolution = ReleaseAnchorResolver(script.providers()).resolve(intent);
        EXPECT_EQ(resolution.kind, testCase.kind);
        EXPECT_EQ(resolution.reason, testCase.reason);
        EXPECT_EQ(script.calls, testCase.calls);
    }
}

// The dwell comes through from the intent unchanged. The two timing fields are expected from the
// script's uptime answers around the capture: the start and the elapsed time between the two
// reads.
TEST(ReleaseAnchorResolver, AnAcceptedMoveCarriesTheCaptureItsDwellAndTheCaptureTiming) {
    auto script = releaseAnchorNotesFrontmost();
    const auto resolution = ReleaseAnchorResolver(script.providers()).resolve(releaseAnchorNotesIntent());
    ASSERT_EQ(resolution.kind, ReleaseKind::freshAccepted);
    EXPECT_EQ(resolution.capture, script.capture);
    EXPECT_EQ(resolution.dwellMs, 480);
    EXPECT_EQ(resolution.captureElapsedMs, 42); // 42.7 ms, truncated
    EXPECT_DOUBLE_EQ(resolution.captureStartUptimeSeconds, 20.0);
}

// The terminal refusal names the frontmost's bundle and carries no capture, since none was taken.
TEST(ReleaseAnchorResolver, ARefusedTerminalNamesItsBundle) {
    auto script = releaseAnchorNotesFrontmost();
    script.terminal = true;
    script.allowsTerminalInput = false;
    const auto resolution = ReleaseAnchorResolver(script.providers()).resolve(releaseAnchorNotesIntent());
    EXPECT_EQ(resolution.kind, ReleaseKind::freshTerminalHUD);
    EXPECT_EQ(resolution.bundleID, "com.apple.Notes");
    EXPECT_FALSE(resolution.capture);
}

// The session's providers over a simulated desktop: the application the user moved to is the one now frontmost.
class ReleaseAnchorResolverDesktopTest : public testsupport::AnchorDesktopTestBase {
protected:
    // The intent claims the given application as frontmost with a 350 ms dwell. resolve asks the
    // desktop's providers, so the real frontmost decides the outcome.
    ReleaseAnchorPolicy::Intent intentFor(const platform::sim::SimRunningApp& app) {
        return {.sessionID = {},
                .frontmostPid = app.pid,
                .frontmostBundleID = app.bundleIdentifier,
                .dwellMs = 350,
                .frontmostChangesDuringHold = 1,
                .finalizeSource = ReleaseAnchorPolicy::FinalizeSource::release,
                .pressBundleID = "com.apple.mail"};
    }
    ReleaseResolution resolve(const ReleaseAnchorPolicy::Intent& intent) {
        return ReleaseAnchorResolver(desktopProviders()).resolve(intent);
    }
};

// The accepted capture is the editor's field, and exactly one capture was taken.
TEST_F(ReleaseAnchorResolverDesktopTest, MovesToTheFieldOfTheApplicationTheUserSwitchedTo) {
    auto editor = fixtures::nativeTextEditor(desktop, "draft");
    const auto resolution = resolve(intentFor(editor.app));
    ASSERT_EQ(resolution.kind, ReleaseKind::freshAccepted);
    EXPECT_EQ(resolution.capture->element, elementOf(editor.field));
    EXPECT_EQ(captures, 1);
}

// Each case launches an application that the resolver then finds frontmost, and sets the fixture's
// terminal-input switch. A secure application is refused before capture (0). A secure web field is
// refused only after its capture (1). A terminal without input is refused before capture (0).
TEST_F(ReleaseAnchorResolverDesktopTest, RefusesFreshTargetsThatMustNotReceiveText) {
    struct Case {
        const char* name;
        std::function<const platform::sim::SimRunningApp&()> arrange;
        bool allowsTerminal;
        ReleaseKind kind;
        std::string reason;
        int captures;
    };
    const std::vector<Case> cases = {
        {"password manager",
         [this]() -> const platform::sim::SimRunningApp& {
             return desktop.launchFrontmost({.bundleIdentifier = "com.1password.1password"});
         },
         true, ReleaseKind::freshBlockedSecure, "secure_application:com.1password.1password", 0},
        {"secure web field",
         [this]() -> const platform::sim::SimRunningApp& { return fixtures::browserSecureField(desktop).app; }, true,
         ReleaseKind::freshBlockedSecure, "secure_text_field", 1},
        {"terminal, terminal input off",
         [this]() -> const platform::sim::SimRunningApp& { return fixtures::terminal(desktop).app; }, false,
         ReleaseKind::freshTerminalHUD, "", 0},
        {"terminal, terminal input on",
         [this]() -> const platform::sim::SimRunningApp& { return fixtures::terminal(desktop).app; }, true,
         ReleaseKind::freshAccepted, "", 1},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // The counter is a fixture member shared by all cases, so it is reset before each one.
        captures = 0;
        allowsTerminalInput = testCase.allowsTerminal;
        const auto& app = testCase.arrange();
        const auto resolution = resolve(intentFor(app));
        EXPECT_EQ(resolution.kind, testCase.kind);
        EXPECT_EQ(resolution.reason, testCase.reason);
        EXPECT_EQ(captures, testCase.captures);
    }
}

// The intent is built while the editor is frontmost. Launching the terminal afterwards takes the
// front, so the resolver refuses at the first question and never captures.
TEST_F(ReleaseAnchorResolverDesktopTest, AUserWhoMovedOnBeforeTheReleaseKeepsThePressTarget) {
    auto editor = fixtures::nativeTextEditor(desktop, "draft");
    const auto intent = intentFor(editor.app);
    fixtures::terminal(desktop); // frontmost now
    EXPECT_EQ(resolve(intent), (ReleaseResolution{.kind = ReleaseKind::keepPress, .reason = "moved_before_capture"}));
    EXPECT_EQ(captures, 0);
}

TEST_F(ReleaseAnchorResolverDesktopTest, ThisApplicationsOwnWindowKeepsThePressTarget) {
    // Bringing this process's own pid to the front makes the intent point at it, and the bundle
    // check reports own_app.
    desktop.workspace().bringToFront(desktop.ownPid());
    const auto own = desktop.workspace().frontmostApplication();
    ASSERT_TRUE(own);
    ReleaseAnchorPolicy::Intent intent = intentFor(*desktop.workspace().app(desktop.ownPid()));
    EXPECT_EQ(resolve(intent).reason, "own_app");
}

} // namespace
} // namespace orvane
