/*
 * Turns a text injection's result into how the session ends: a decision naming the trace event,
 * the trace detail form, what happens to the recoverable text, the HUD phase and the reset delay.
 * Most outcomes use one of two shared shapes, a silent end or a manual-paste end. The secure-field
 * refusal builds its own error decision. Helpers build the trace detail strings, the stage texts
 * kept after delivery, the feedback target and the test for turning Escape into undo.
 */
#include "orvane/session/rules/DeliveryOutcome.h"

#include "orvane/records/UnicodeText.h"
#include "orvane/session/rules/TranscriptText.h"

namespace orvane {
namespace {

using OutcomeDecision = DeliveryOutcomeDecision;

// A silent end always finishes, leaves the phase alone while a dictation is queued, and sets no
// reset timer. A manual-paste reason is passed only for the blind unverified case.
OutcomeDecision silentDeliveryEnd(std::string_view event, OutcomeDecision::Details details,
                                  OutcomeDecision::Recoverable recoverable,
                                  std::optional<ManualPasteReason> reason = std::nullopt) {
    return {.traceEvent = event,
            .details = details,
            .recoverable = recoverable,
            .manualPasteReason = reason,
            .phase = OutcomeDecision::Phase::idleUnlessQueued,
            .finishes = true,
            .progressResetMilliseconds = std::nullopt};
}

// A manual-paste end keeps the recoverable text, traces without the verification word, and resets
// after 17,000 ms.
OutcomeDecision manualPasteDeliveryEnd(std::string_view event, ManualPasteReason reason) {
    return {.traceEvent = event,
            .details = OutcomeDecision::Details::methodCounts,
            .recoverable = OutcomeDecision::Recoverable::keep,
            .manualPasteReason = reason,
            .phase = OutcomeDecision::Phase::manualPaste,
            .finishes = true,
            .progressResetMilliseconds = kManualPasteResetMilliseconds};
}

// Without a verification trace, or when the key holds anything but "missing", this is false, and a
// clipboardReady result then reports noFieldSelected.
bool accessibilityPermissionMissing(const TextInjectionResult& result) {
    if (!result.verificationTrace) {
        return false;
    }
    const auto found = result.verificationTrace->find("accessibility_permission");
    return found != result.verificationTrace->end() && found->second == "missing";
}

// Blankness is judged by the word count, not by whether the string is empty.
bool isBlankTranscript(std::string_view text) {
    return transcriptWordCount(text) == 0;
}

} // namespace

bool isBlindPasteMethod(TextInjectionMethod method) {
    switch (method) {
    case TextInjectionMethod::clipboardPaste:
    case TextInjectionMethod::blindBrowserPaste:
    case TextInjectionMethod::blindElectronChatPaste:
    case TextInjectionMethod::terminalElectronChatBlindPaste:
    case TextInjectionMethod::blindUnknownHostPaste:
        return true;
    case TextInjectionMethod::accessibilityValue:
    case TextInjectionMethod::simulatedKeystrokes:
    case TextInjectionMethod::clipboardReady:
    case TextInjectionMethod::none:
        return false;
    }
    // Reached only for a value outside the listed enumerators.
    return false;
}

DeliveryOutcomeDecision DeliveryOutcomeDecision::decide(const TextInjectionResult& result) {
    switch (result.outcome) {
    case TextInjectionOutcome::injected: {
        // An injected result picks its event from the verification; all three variants clear the
        // recoverable text.
        const auto event = [&]() -> std::string_view {
            switch (result.deliveryVerification) {
            case TextDeliveryVerification::verified:
                return "injection_completed";
            case TextDeliveryVerification::dispatchedUnverified:
                return "injection_dispatched_unverified";
            case TextDeliveryVerification::notVerified:
                return "injection_not_verified";
            }
            return "injection_not_verified";
        }();
        return silentDeliveryEnd(event, Details::methodVerificationCounts, Recoverable::clear);
    }
    // A skipped delivery leaves the recoverable text untouched.
    case TextInjectionOutcome::skippedEmptyTranscript:
        return silentDeliveryEnd("injection_skipped", Details::methodVerificationCounts, Recoverable::untouched);
    case TextInjectionOutcome::clipboardReady:
        return manualPasteDeliveryEnd("injection_manual_paste", accessibilityPermissionMissing(result)
                                                                    ? ManualPasteReason::accessibilityPermissionMissing
                                                                    : ManualPasteReason::noFieldSelected);
    case TextInjectionOutcome::dispatchedUnverified:
        // Blind routes end silently and clear the text, yet still publish noFieldSelected. Other
        // routes open the manual-paste HUD with the dispatchedUnverified reason.
        if (isBlindPasteMethod(result.method)) {
            return silentDeliveryEnd("injection_dispatched_unverified", Details::methodCounts, Recoverable::clear,
                                     ManualPasteReason::noFieldSelected);
        }
        return manualPasteDeliveryEnd("injection_dispatched_unverified", ManualPasteReason::dispatchedUnverified);
    case TextInjectionOutcome::blockedSecureField:
        // The refusal does not finish, goes to the error phase, traces the debug text and resets
        // after 7,800 ms.
        return {.traceEvent = "injection_blocked_secure_field",
                .details = Details::debugDescription,
                .recoverable = Recoverable::untouched,
                .manualPasteReason = std::nullopt,
                .phase = Phase::error,
                .finishes = false,
                .progressResetMilliseconds = kSecureFieldRefusalResetMilliseconds};
    }
    // Reached only for an outcome outside the listed enumerators; it is treated like a skipped
    // delivery.
    return silentDeliveryEnd("injection_skipped", Details::methodVerificationCounts, Recoverable::untouched);
}

std::string_view deliveryStatusWord(TextInjectionOutcome outcome) {
    switch (outcome) {
    case TextInjectionOutcome::injected:
        return "injected";
    case TextInjectionOutcome::blockedSecureField:
    // A skipped empty transcript reports the same status word as a secure-field refusal.
    case TextInjectionOutcome::skippedEmptyTranscript:
        return "blocked";
    case TextInjectionOutcome::clipboardReady:
        return "clipboard_ready";
    case TextInjectionOutcome::dispatchedUnverified:
        return "dispatched_unverified";
    }
    return "blocked";
}

std::string deliveryOutcomeTraceDetails(DeliveryOutcomeDecision::Details form, const TextInjectionResult& result,
                                        std::string_view transcript) {
    // The debug form ignores the transcript entirely.
    if (form == DeliveryOutcomeDecision::Details::debugDescription) {
        return result.debugDescription;
    }
    std::string details(rawValue(result.method));
    if (form == DeliveryOutcomeDecision::Details::methodVerificationCounts) {
        details += " delivery_verification=";
        details += rawValue(result.deliveryVerification);
    }
    // Characters are counted as graphemes and words by transcriptWordCount, so both numbers
    // describe the transcript passed in, not the injected text.
    details += " chars=" + std::to_string(unicode::graphemeCount(transcript));
    details += " words=" + std::to_string(transcriptWordCount(transcript));
    details += " " + result.statusDescription;
    return details;
}

std::string deliveryStartTraceDetails(std::string_view transcript) {
    return "transcript_chars=" + std::to_string(unicode::graphemeCount(transcript)) +
           " transcript_words=" + std::to_string(transcriptWordCount(transcript));
}

bool escapeTurnsDeliveryIntoUndo(bool undoBannerEnabled, const InjectionCancellationToken& token,
                                 std::string_view transcript) {
    // All four must hold: once anything was dispatched, or when the transcript is empty, Escape no
    // longer turns the delivery into undo.
    return undoBannerEnabled && token.isCancelled && !token.deliveryDispatched && !transcript.empty();
}

DictationStageTexts deliveredStageTexts(const std::optional<DictationStageTexts>& active,
                                        const platform::Uuid& sessionID, const std::optional<std::string>& reportedText,
                                        TextInjectionOutcome outcome) {
    // The neutral record stands in when no stage texts exist or they belong to another session.
    auto stages = active && active->isValid(sessionID) ? *active : DictationStageTexts::neutral(sessionID);
    // Without reported text, the final stage stays as the active or neutral record had it.
    if (reportedText) {
        stages.final = limitTextToPayloadSize(*reportedText, std::nullopt);
    }
    stages.deliveryStatus = std::string(deliveryStatusWord(outcome));
    return stages;
}

std::optional<FeedbackTarget> makeDeliveryFeedbackTarget(const platform::Uuid& sessionID, const std::string& text,
                                                         TextInjectionOutcome outcome,
                                                         const std::optional<DictationStageTexts>& stages) {
    // Only outcomes where text reached the target or clipboard count; a refusal and a skipped
    // delivery give none.
    const bool delivered = outcome == TextInjectionOutcome::injected ||
                           outcome == TextInjectionOutcome::clipboardReady ||
                           outcome == TextInjectionOutcome::dispatchedUnverified;
    if (!delivered || isBlankTranscript(text)) {
        return std::nullopt;
    }
    // The request ID is the uppercase string. Stage texts are checked against the ID parsed back
    // from it; if parsing fails, they are dropped but the target is still returned.
    const auto requestID = sessionID.upperString();
    const auto parsed = platform::Uuid::parse(requestID);
    std::optional<DictationStageTexts> keptStages;
    if (stages && parsed && stages->isValid(*parsed)) {
        keptStages = stages;
    }
    // Timing, word count and audio are left unset here.
    return FeedbackTarget{.requestID = requestID,
                          .transcriptSnapshot = text,
                          .dictationStages = std::move(keptStages),
                          .createdAt = std::nullopt,
                          .durationSeconds = std::nullopt,
                          .wordCount = std::nullopt,
                          .audioURL = std::nullopt};
}

} // namespace orvane
