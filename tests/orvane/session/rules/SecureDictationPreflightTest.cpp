/*
 * Exercises the focus preflight that decides whether dictation may start. Block reasons come from
 * named factories, and each carries a trace value, a refusal message and a diagnostic failure
 * code. evaluateCapturedFocus judges one captured accessibility element. decideAtPress also weighs
 * the frontmost application's bundle identifier, and it reports whether focus on this app should
 * be routed to manual paste. The running build's own bundle identifier is passed in by the caller
 * and counts as an own application alongside a fixed list of shipped identifiers.
 */
#include "orvane/session/rules/SecureDictationPreflight.h"

#include "orvane/injection/targeting/FocusedElementCapture.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace {

using BlockReason = SecureDictationPreflight::BlockReason;
using Preflight = SecureDictationPreflight;

// Not in the shipped list, so it counts as own only when it is also passed as the running build's
// identifier, as the isOwnApplication test shows.
constexpr const char* kPreflightRunningBundle = "com.example.orvane.local-build";
// An ordinary editor's bundle identifier: no row blocks it on the application alone.
constexpr const char* kPreflightEditorBundle = "com.apple.TextEdit";
// A password manager's bundle identifier, which the expected secureApplication results below treat
// as a secure application.
constexpr const char* kPreflightBitwarden = "com.bitwarden.desktop";

// Builds a capture with a fixed process identifier and the given bundle, role and subrole. The
// role defaults to a text area, so a call with only a bundle models an ordinary text target, and
// the subrole defaults to absent. It returns an engaged optional so it can fill the optional
// capture fields of the case tables directly.
std::optional<FocusedElementCapture> preflightCapture(std::optional<std::string> bundle,
                                                      std::optional<std::string> role = "AXTextArea",
                                                      std::optional<std::string> subrole = std::nullopt) {
    FocusedElementCapture capture;
    capture.processIdentifier = 4242;
    capture.bundleIdentifier = std::move(bundle);
    capture.role = std::move(role);
    capture.subrole = std::move(subrole);
    return capture;
}

// Each trace value joins the case name and its payload with a colon, e.g.
// nonTextTarget("AXButton") gives "non_text_target:AXButton". An absent role prints as "unknown",
// and secureTextField has no payload, so its trace value is the bare case name.
TEST(SecureDictationPreflight, BlockReasonsCarryTheirTraceTextsMessagesAndFailureCodes) {
    struct Case {
        BlockReason reason;
        std::string traceValue;
        std::string message;
        HotkeyDiagnosticDetail failure;
    };
    const std::vector<Case> cases = {
        {Preflight::secureApplication("com.1password.1password"), "secure_application:com.1password.1password",
         "Secure app - dictation disabled.", HotkeyDiagnosticDetail::secureApplication},
        {Preflight::ownAppFocus("com.varnel.dictation"), "own_app_focus:com.varnel.dictation",
         "Choose another app to dictate.", HotkeyDiagnosticDetail::ownAppFocus},
        {Preflight::nonTextTarget("AXButton"), "non_text_target:AXButton", "Focus a text field to dictate.",
         HotkeyDiagnosticDetail::nonTextTarget},
        {Preflight::nonTextTarget(std::nullopt), "non_text_target:unknown", "Focus a text field to dictate.",
         HotkeyDiagnosticDetail::nonTextTarget},
        {Preflight::secureTextField(), "secure_text_field", "Secure field - dictation disabled.",
         HotkeyDiagnosticDetail::secureTextField},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.reason.traceValue, c.traceValue);
        // The trace value is streamed into the failure output so a failing row names itself.
        EXPECT_EQ(Preflight::refusalMessage(c.reason), c.message) << c.traceValue;
        EXPECT_EQ(Preflight::failureCode(c.reason), c.failure) << c.traceValue;
    }
}

// Equality compares the case and the payload together. The same bundle string under
// secureApplication and under ownAppFocus is still unequal, while two absent roles compare equal.
TEST(SecureDictationPreflight, BlockReasonsAreEqualOnlyWithTheSameCaseAndPayload) {
    EXPECT_EQ(Preflight::nonTextTarget(std::nullopt), Preflight::nonTextTarget(std::nullopt));
    EXPECT_NE(Preflight::nonTextTarget(std::nullopt), Preflight::nonTextTarget("AXButton"));
    EXPECT_NE(Preflight::secureApplication("a.b"), Preflight::secureApplication("a.c"));
    EXPECT_NE(Preflight::secureApplication("a.b"), Preflight::ownAppFocus("a.b"));
    EXPECT_EQ(Preflight::secureTextField(), Preflight::secureTextField());
}

// The seven shipped identifiers count as own whatever the running build is. Anything else counts
// as own only when it matches the running build identifier exactly, and that includes the empty
// string and an unlisted suffix on the shipped prefix.
TEST(SecureDictationPreflight, OwnApplicationIsAShippedIdentifierOrTheRunningBuildsOwn) {
    for (const auto* own : {"com.varnel.dictation", "com.varnel.dictation.dev", "com.varnel.dictation.bt",
                            "com.varnel.dictation.acceptance", "com.varnel.dictation.prod",
                            "com.varnel.dictation.preview", "com.varnel.dictation.ordinary-test"}) {
        EXPECT_TRUE(SecureDictationPreflight::isOwnApplication(own, std::nullopt)) << own;
    }
    // Pins the size of the shipped list, so adding or removing an identifier means updating this
    // test.
    EXPECT_EQ(SecureDictationPreflight::ownBundleIdentifiers().size(), 7U);
    EXPECT_TRUE(SecureDictationPreflight::isOwnApplication(kPreflightRunningBundle, kPreflightRunningBundle));
    EXPECT_FALSE(SecureDictationPreflight::isOwnApplication(kPreflightRunningBundle, std::nullopt));
    EXPECT_FALSE(SecureDictationPreflight::isOwnApplication("com.varnel.dictation.other", std::nullopt));
    EXPECT_FALSE(SecureDictationPreflight::isOwnApplication("", std::nullopt));
}

// The rows fix the order of checks. A secure role or subrole wins even inside a password manager,
// then a secure application is matched by bundle, then an own application. A missing capture or a
// missing bundle yields no block, and a button role is not refused by this function.
TEST(SecureDictationPreflight, CapturedFocusIsJudgedFieldFirstThenPasswordManagerThenOwnApplication) {
    struct Case {
        const char* name;
        std::optional<FocusedElementCapture> capture;
        std::optional<BlockReason> expected;
    };
    const std::vector<Case> cases = {
        {"no capture", std::nullopt, std::nullopt},
        {"secure role in an ordinary app", preflightCapture(kPreflightEditorBundle, "AXSecureTextField"),
         Preflight::secureTextField()},
        {"secure subrole", preflightCapture(kPreflightEditorBundle, "AXTextField", "AXSecureTextField"),
         Preflight::secureTextField()},
        {"secure field inside a password manager", preflightCapture(kPreflightBitwarden, "AXSecureTextField"),
         Preflight::secureTextField()},
        {"password manager element", preflightCapture(kPreflightBitwarden),
         Preflight::secureApplication(kPreflightBitwarden)},
        {"keychain access", preflightCapture("com.apple.keychainaccess"),
         Preflight::secureApplication("com.apple.keychainaccess")},
        {"own settings window", preflightCapture("com.varnel.dictation.prod"),
         Preflight::ownAppFocus("com.varnel.dictation.prod")},
        {"running build's own identifier", preflightCapture(kPreflightRunningBundle),
         Preflight::ownAppFocus(kPreflightRunningBundle)},
        {"ordinary text field", preflightCapture(kPreflightEditorBundle), std::nullopt},
        {"no bundle identifier", preflightCapture(std::nullopt), std::nullopt},
        {"a button is not refused here", preflightCapture(kPreflightEditorBundle, "AXButton"), std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SecureDictationPreflight::evaluateCapturedFocus(c.capture, kPreflightRunningBundle), c.expected)
            << c.name;
    }
}

// decideAtPress returns a block reason plus a manual-paste flag. A password manager in front
// blocks even when the captured element belongs to another app or to this one, and even when
// nothing was captured. Own focus, whether by the element or by the front app, gives no block but
// sets the flag. All other rows give no block with the flag clear.
TEST(SecureDictationPreflight, PressRefusesSecureTargetsAndRoutesOwnFocusToManualPaste) {
    using Decision = SecureDictationPreflight::PressDecision;
    struct Case {
        const char* name;
        std::optional<FocusedElementCapture> capture;
        std::optional<std::string> frontmost;
        Decision expected;
    };
    const std::vector<Case> cases = {
        {"secure field anywhere",
         preflightCapture(kPreflightEditorBundle, "AXSecureTextField"),
         kPreflightEditorBundle,
         {Preflight::secureTextField(), false}},
        {"password manager element",
         preflightCapture(kPreflightBitwarden),
         kPreflightBitwarden,
         {Preflight::secureApplication(kPreflightBitwarden), false}},
        {"password manager in front, element of another app",
         preflightCapture(kPreflightEditorBundle),
         "com.lastpass.LastPass",
         {Preflight::secureApplication("com.lastpass.LastPass"), false}},
        {"password manager in front, nothing captured",
         std::nullopt,
         "com.dashlane.dashlane-x",
         {Preflight::secureApplication("com.dashlane.dashlane-x"), false}},
        {"password manager in front wins over own focus",
         preflightCapture("com.varnel.dictation"),
         "com.agilebits.onepassword7",
         {Preflight::secureApplication("com.agilebits.onepassword7"), false}},
        {"own element focused", preflightCapture("com.varnel.dictation"), kPreflightEditorBundle, {std::nullopt, true}},
        {"own application in front, nothing captured", std::nullopt, kPreflightRunningBundle, {std::nullopt, true}},
        {"own application in front, foreign element",
         preflightCapture(kPreflightEditorBundle),
         "com.varnel.dictation.dev",
         {std::nullopt, true}},
        {"nothing captured, ordinary app in front", std::nullopt, kPreflightEditorBundle, {std::nullopt, false}},
        {"nothing captured, nothing in front", std::nullopt, std::nullopt, {std::nullopt, false}},
        {"ordinary field", preflightCapture(kPreflightEditorBundle), kPreflightEditorBundle, {std::nullopt, false}},
    };
    for (const auto& c : cases) {
        // Every row passes the same running build identifier, which is what lets "own application
        // in front, nothing captured" count as own.
        EXPECT_EQ(SecureDictationPreflight::decideAtPress(c.capture, c.frontmost, kPreflightRunningBundle), c.expected)
            << c.name;
    }
}

} // namespace
} // namespace orvane
