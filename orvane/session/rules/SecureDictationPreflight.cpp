/*
 * Builds and interprets the reasons a focused target may not receive dictation, and makes the
 * press decision. Each constructor pairs a kind with a trace text of the form "prefix:payload".
 * refusalMessage and failureCode map each kind to user-facing text and to a diagnostic code.
 * evaluateCapturedFocus delegates to the shared anchor capture rules, using isOwnApplication as
 * the own-application test. decideAtPress adds the frontmost password-manager check and the
 * own-application routing on top of that result.
 */
#include "orvane/session/rules/SecureDictationPreflight.h"

#include "orvane/injection/targeting/AnchorProviders.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/PasswordManagerBundles.h"

namespace orvane {

using PreflightKind = CapturedFocusBlock::Kind;

SecureDictationPreflight::BlockReason SecureDictationPreflight::secureApplication(std::string_view bundleIdentifier) {
    // For example, bundle "x" gives the trace text "secure_application:x"; the kind alone drives
    // the messages and codes.
    return {PreflightKind::secureApplication, "secure_application:" + std::string(bundleIdentifier)};
}

SecureDictationPreflight::BlockReason SecureDictationPreflight::ownAppFocus(std::string_view bundleIdentifier) {
    return {PreflightKind::ownAppFocus, "own_app_focus:" + std::string(bundleIdentifier)};
}

SecureDictationPreflight::BlockReason SecureDictationPreflight::nonTextTarget(const std::optional<std::string>& role) {
    // An absent role gives "non_text_target:unknown".
    return {PreflightKind::nonTextTarget, "non_text_target:" + role.value_or("unknown")};
}

SecureDictationPreflight::BlockReason SecureDictationPreflight::secureTextField() {
    return {PreflightKind::secureTextField, "secure_text_field"};
}

std::string_view SecureDictationPreflight::refusalMessage(const BlockReason& reason) {
    switch (reason.kind) {
    case PreflightKind::secureApplication:
        return "Secure app - dictation disabled.";
    case PreflightKind::ownAppFocus:
        return "Choose another app to dictate.";
    case PreflightKind::nonTextTarget:
        return "Focus a text field to dictate.";
    case PreflightKind::secureTextField:
        break;
    }
    // Reached for secureTextField and for any kind outside the enum.
    return "Secure field - dictation disabled.";
}

HotkeyDiagnosticDetail SecureDictationPreflight::failureCode(const BlockReason& reason) {
    switch (reason.kind) {
    case PreflightKind::secureApplication:
        return HotkeyDiagnosticDetail::secureApplication;
    case PreflightKind::ownAppFocus:
        return HotkeyDiagnosticDetail::ownAppFocus;
    case PreflightKind::nonTextTarget:
        return HotkeyDiagnosticDetail::nonTextTarget;
    case PreflightKind::secureTextField:
        break;
    }
    return HotkeyDiagnosticDetail::secureTextField;
}

// The std::less<> comparator is transparent, so `contains` can look up a string_view without
// building a std::string.
const std::set<std::string, std::less<>>& SecureDictationPreflight::ownBundleIdentifiers() {
    // A function-local static: built once, thread-safely, on first use.
    static const std::set<std::string, std::less<>> kOwnBundles = {
        "com.varnel.dictation",
        "com.varnel.dictation.dev",
        "com.varnel.dictation.bt",
        "com.varnel.dictation.acceptance",
        "com.varnel.dictation.prod",
        "com.varnel.dictation.preview",
        "com.varnel.dictation.ordinary-test",
    };
    return kOwnBundles;
}

bool SecureDictationPreflight::isOwnApplication(std::string_view bundleIdentifier,
                                                const std::optional<std::string>& mainBundleIdentifier) {
    if (ownBundleIdentifiers().contains(bundleIdentifier)) {
        return true;
    }
    // With no main bundle identifier, only the fixed set can match.
    return mainBundleIdentifier && *mainBundleIdentifier == bundleIdentifier;
}

std::optional<SecureDictationPreflight::BlockReason>
SecureDictationPreflight::evaluateCapturedFocus(const std::optional<FocusedElementCapture>& capture,
                                                const std::optional<std::string>& mainBundleIdentifier) {
    // No capture yields no block; decideAtPress can still refuse through the frontmost check.
    if (!capture) {
        return std::nullopt;
    }
    // The release anchor judges a fresh target by the same capture rules; sharing them keeps press and release
    // from ever disagreeing about what is secure.
    return anchorCaptureBlock(*capture, [&mainBundleIdentifier](std::string_view bundle) {
        return isOwnApplication(bundle, mainBundleIdentifier);
    });
}

SecureDictationPreflight::PressDecision
SecureDictationPreflight::decideAtPress(const std::optional<FocusedElementCapture>& capture,
                                        const std::optional<std::string>& frontmostBundleIdentifier,
                                        const std::optional<std::string>& mainBundleIdentifier) {
    const auto evaluation = evaluateCapturedFocus(capture, mainBundleIdentifier);
    PressDecision decision;
    // Only the two secure kinds refuse the recording here. An ownAppFocus result falls through to
    // the routing below.
    if (evaluation &&
        (evaluation->kind == PreflightKind::secureTextField || evaluation->kind == PreflightKind::secureApplication)) {
        decision.preRecordBlockReason = evaluation;
        return decision;
    }
    // A password manager's own element may be unreadable, or its window may report a helper's bundle.
    if (frontmostBundleIdentifier && passwordManagerBundleIDs().contains(*frontmostBundleIdentifier)) {
        decision.preRecordBlockReason = secureApplication(*frontmostBundleIdentifier);
        return decision;
    }
    const bool ownFocus = evaluation && evaluation->kind == PreflightKind::ownAppFocus;
    const bool ownFrontmost =
        frontmostBundleIdentifier && isOwnApplication(*frontmostBundleIdentifier, mainBundleIdentifier);
    // Either signal is enough. With no capture but this application in front, the text is routed
    // to the HUD. A default decision neither refuses nor routes.
    decision.routeDeliveryToManualPasteHUD = ownFocus || ownFrontmost;
    return decision;
}

} // namespace orvane
