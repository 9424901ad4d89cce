#pragma once

#include "orvane/injection/targeting/InjectionRecords.h"
#include "orvane/injection/targeting/TextInjectionResult.h"
#include "orvane/records/DictationStageTexts.h"
#include "orvane/session/rules/FeedbackTarget.h"
#include "orvane/session/rules/ManualPasteReason.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// How the result of a delivery ends its session: silently, in the manual-paste HUD, or as the secure-field refusal.
struct DeliveryOutcomeDecision {
    // What happens to the text the user can still paste by hand.
    enum class Recoverable { clear, keep, untouched };
    // The HUD phase the session ends in; `idleUnlessQueued` leaves the phase alone while a next dictation waits.
    enum class Phase { idleUnlessQueued, manualPaste, error };
    // The details of the trace event: method, verification and counts; method and counts; the injection's debug text.
    enum class Details { methodVerificationCounts, methodCounts, debugDescription };

    std::string_view traceEvent;
    Details details = Details::methodCounts;
    Recoverable recoverable = Recoverable::untouched;
    // Set: the manual-paste reason to publish (never persistent).
    std::optional<ManualPasteReason> manualPasteReason;
    Phase phase = Phase::idleUnlessQueued;
    // True: injecting -> done -> idle at once. False: the refusal (injecting -> error, back to idle 600 ms later).
    bool finishes = true;
    std::optional<std::int64_t> progressResetMilliseconds;

    static DeliveryOutcomeDecision decide(const TextInjectionResult& result);

    friend bool operator==(const DeliveryOutcomeDecision&, const DeliveryOutcomeDecision&) = default;
};

inline constexpr std::string_view kSecureFieldRefusalMessage = "Refused to inject into a secure text field.";
inline constexpr std::int64_t kManualPasteResetMilliseconds = 17'000;
inline constexpr std::int64_t kSecureFieldRefusalResetMilliseconds = 7'800;

// The routes that paste without knowing what they paste into; their unverified landing is left to the re-paste watch.
bool isBlindPasteMethod(TextInjectionMethod method);

// The word the stage texts keep as the delivery's status.
std::string_view deliveryStatusWord(TextInjectionOutcome outcome);

// The trace details of a decision: "<method> delivery_verification=<word> chars=<n> words=<n> <status>", the same
// without the verification, or the injection's debug text. Characters are user-perceived characters.
std::string deliveryOutcomeTraceDetails(DeliveryOutcomeDecision::Details form, const TextInjectionResult& result,
                                        std::string_view transcript);

// "transcript_chars=<n> transcript_words=<n>", the details of the delivery's start.
std::string deliveryStartTraceDetails(std::string_view transcript);

// Escape went down before any paste or write went out: the text is offered for «Вернуть» instead of the outcome.
bool escapeTurnsDeliveryIntoUndo(bool undoBannerEnabled, const InjectionCancellationToken& token,
                                 std::string_view transcript);

// The stage texts after delivery: the session's own when valid for it (else the neutral record), the text the
// injection reported as the final stage (none over the payload limit, "size_limit"), and the delivery status.
DictationStageTexts deliveredStageTexts(const std::optional<DictationStageTexts>& active,
                                        const platform::Uuid& sessionID, const std::optional<std::string>& reportedText,
                                        TextInjectionOutcome outcome);

// What a feedback report would refer to after this delivery; none for a blank text, a refusal or a skipped delivery.
// The stage texts go along only when they are valid for the session.
std::optional<FeedbackTarget> makeDeliveryFeedbackTarget(const platform::Uuid& sessionID, const std::string& text,
                                                         TextInjectionOutcome outcome,
                                                         const std::optional<DictationStageTexts>& stages);

} // namespace orvane
