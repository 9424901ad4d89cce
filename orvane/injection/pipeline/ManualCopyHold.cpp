/*
 * Builds the result for giving up on automatic delivery. A blank transcript yields the
 * skipped-empty outcome; anything else yields the clipboard-ready outcome, whose status line
 * depends on whether the process holds accessibility trust. label turns each hold reason into the
 * snake_case tag placed in the result's trace, so an enumerator added to ManualHoldReason needs a
 * case here or it reports as "unknown". The caller's message goes into both the error log and the
 * result's debug text.
 */
#include "orvane/injection/pipeline/ManualCopyHold.h"

#include "orvane/injection/targeting/CharacterProperties.h"
#include "orvane/injection/targeting/GraphemeText.h"
#include "platform/Accessibility.h"
#include "platform/Log.h"

namespace orvane {
namespace {

// Status shown when the process is trusted; the untrusted variant tells the user how to grant the
// permission before trying again.
constexpr std::string_view kHoldStatusTrusted = "Transcript ready in HUD \u2014 tap to copy.";
constexpr std::string_view kHoldStatusUntrusted = "Accessibility permission is missing \u2014 turn on the Linux "
                                                  "desktop's accessibility (AT-SPI) for Tavrin, then try again.";
constexpr std::string_view kEmptyTranscriptStatus = "No transcript was produced, so the clipboard was left untouched.";
// The empty result's debug text is this prefix followed by the caller's message, so the refusal
// can still be traced to the stage that reached it.
constexpr std::string_view kEmptyTranscriptDebugPrefix = "Manual Paste path reached with empty text. ";

} // namespace

std::string_view label(ManualHoldReason reason) {
    switch (reason) {
    case ManualHoldReason::unknown:
        return "unknown";
    case ManualHoldReason::noTarget:
        return "no_target";
    case ManualHoldReason::targetExited:
        return "target_exited";
    case ManualHoldReason::focusChanged:
        return "focus_changed";
    case ManualHoldReason::unsafeTarget:
        return "unsafe_target";
    case ManualHoldReason::deliveryUnavailable:
        return "delivery_unavailable";
    case ManualHoldReason::partialWrite:
        return "partial_write";
    case ManualHoldReason::clipboardUnavailable:
        return "clipboard_unavailable";
    case ManualHoldReason::permissionMissing:
        return "permission_missing";
    }
    // Reached only for a value cast into the enum from outside its named enumerators, since the
    // switch has a case for each of them.
    return "unknown";
}

TextInjectionResult holdTranscriptInHUD(platform::Accessibility& accessibility, const platform::Logger& logger,
                                        std::string_view transcript, std::string message, ManualHoldReason reason,
                                        bool copyOnlyManualRecovery, bool anchorDriftAborted) {
    // Blankness is judged on the UTF-16 text after trimming, so a transcript of only spaces or
    // line breaks counts as empty. It then gets the skipped-empty result, and the caller's hold
    // reason is not recorded.
    if (trimmedWhitespace(utf16FromUtf8(transcript)).empty()) {
        logger.error("Refused to overwrite clipboard with empty transcript", {{"message", message}});
        return TextInjectionResult(TextInjectionMethod::none, TextInjectionOutcome::skippedEmptyTranscript,
                                   std::string(kEmptyTranscriptStatus),
                                   std::string(kEmptyTranscriptDebugPrefix) + message);
    }
    logger.error("Transcript held in HUD only (clipboard preserved)", {{"message", message}});
    // Trust is read when the hold happens, so a permission revoked during the session switches the
    // status to the untrusted text and adds the two permission markers to the trace.
    const bool trusted = accessibility.isProcessTrusted();
    DiagnosticFields trace{{"support_insertion_reason", std::string(label(reason))}};
    if (!trusted) {
        trace.emplace("accessibility_permission", "missing");
        trace.emplace("ax_trust", "untrusted");
    }
    // The two recovery flags are passed through unchanged, and the caller's message becomes the
    // debug text.
    return TextInjectionResult(TextInjectionMethod::clipboardReady, TextInjectionOutcome::clipboardReady,
                               std::string(trusted ? kHoldStatusTrusted : kHoldStatusUntrusted), std::move(message),
                               {.verificationTrace = std::move(trace),
                                .copyOnlyManualRecovery = copyOnlyManualRecovery,
                                .anchorDriftAborted = anchorDriftAborted});
}

} // namespace orvane
