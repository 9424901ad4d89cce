/*
 * Checks the delivery outcome table and the helpers around it. `DeliveryOutcomeDecision::decide`
 * maps an injection result to a trace event, a detail format, how the recoverable text is handled,
 * an optional manual-paste reason, the next phase, whether delivery finishes and an optional
 * progress reset delay. The helpers classify blind pastes, name delivery statuses, format trace
 * details and decide when escape becomes undo. Others merge stage texts into the delivered record
 * and build the feedback target. Stage texts and feedback targets are tied to one session UUID,
 * and texts from another session are replaced or dropped.
 */
#include "orvane/session/rules/DeliveryOutcome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane {
namespace {

using OutcomeRow = DeliveryOutcomeDecision;

// Verification and trace default to none, so rows that don't care about them stay short. The trace
// is where `accessibility_permission` is read from.
TextInjectionResult deliveryResultOf(TextInjectionMethod method, TextInjectionOutcome outcome,
                                     std::optional<TextDeliveryVerification> verification = std::nullopt,
                                     std::optional<DiagnosticFields> verificationTrace = std::nullopt) {
    return TextInjectionResult(
        method, outcome, "status text", "debug text",
        {.deliveryVerification = verification, .verificationTrace = std::move(verificationTrace)});
}

// One row of the table. `reset` is the expected progress reset delay in milliseconds, or `nullopt`
// when no reset is scheduled.
struct DeliveryOutcomeCase {
    std::string name;
    TextInjectionResult result;
    std::string_view event;
    OutcomeRow::Details details;
    OutcomeRow::Recoverable recoverable;
    std::optional<ManualPasteReason> reason;
    OutcomeRow::Phase phase;
    bool finishes;
    std::optional<std::int64_t> reset;
};

// Injected results differ only in the event named for their verification. Manual-paste rows keep
// the recoverable text and reset after 17000 ms. A trace with `accessibility_permission` of
// `missing` switches the reason to `accessibilityPermissionMissing`, while `granted` or no trace
// gives `noFieldSelected`. Blind pastes left unverified clear the text and go idle. An unverified
// accessibility write keeps the text and goes to manual paste. A secure field does not finish,
// goes to `error`, logs the debug description and resets after 7800 ms.
TEST(DeliveryOutcome, DecidesEachRowOfTheOutcomeTable) {
    using M = TextInjectionMethod;
    using O = TextInjectionOutcome;
    using V = TextDeliveryVerification;
    using R = OutcomeRow::Recoverable;
    using P = OutcomeRow::Phase;
    using D = OutcomeRow::Details;
    const std::vector<DeliveryOutcomeCase> cases = {
        {"verified write", deliveryResultOf(M::accessibilityValue, O::injected, V::verified), "injection_completed",
         D::methodVerificationCounts, R::clear, std::nullopt, P::idleUnlessQueued, true, std::nullopt},
        {"injected but unverified", deliveryResultOf(M::clipboardPaste, O::injected, V::dispatchedUnverified),
         "injection_dispatched_unverified", D::methodVerificationCounts, R::clear, std::nullopt, P::idleUnlessQueued,
         true, std::nullopt},
        {"injected, not verified", deliveryResultOf(M::clipboardPaste, O::injected, V::notVerified),
         "injection_not_verified", D::methodVerificationCounts, R::clear, std::nullopt, P::idleUnlessQueued, true,
         std::nullopt},
        {"empty transcript", deliveryResultOf(M::none, O::skippedEmptyTranscript), "injection_skipped",
         D::methodVerificationCounts, R::untouched, std::nullopt, P::idleUnlessQueued, true, std::nullopt},
        {"clipboard ready", deliveryResultOf(M::clipboardReady, O::clipboardReady), "injection_manual_paste",
         D::methodCounts, R::keep, ManualPasteReason::noFieldSelected, P::manualPaste, true, 17'000},
        {"clipboard ready without accessibility",
         deliveryResultOf(M::clipboardReady, O::clipboardReady, std::nullopt,
                          DiagnosticFields{{"accessibility_permission", "missing"}}),
         "injection_manual_paste", D::methodCounts, R::keep, ManualPasteReason::accessibilityPermissionMissing,
         P::manualPaste, true, 17'000},
        {"clipboard ready, accessibility granted",
         deliveryResultOf(M::clipboardReady, O::clipboardReady, std::nullopt,
                          DiagnosticFields{{"accessibility_permission", "granted"}}),
         "injection_manual_paste", D::methodCounts, R::keep, ManualPasteReason::noFieldSelected, P::manualPaste, true,
         17'000},
        {"blind browser paste unverified", deliveryResultOf(M::blindBrowserPaste, O::dispatchedUnverified),
         "injection_dispatched_unverified", D::methodCounts, R::clear, ManualPasteReason::noFieldSelected,
         P::idleUnlessQueued, true, std::nullopt},
        {"blind unknown host paste unverified", deliveryResultOf(M::blindUnknownHostPaste, O::dispatchedUnverified),
         "injection_dispatched_unverified", D::methodCounts, R::clear, ManualPasteReason::noFieldSelected,
         P::idleUnlessQueued, true, std::nullopt},
        {"accessibility write unverified", deliveryResultOf(M::accessibilityValue, O::dispatchedUnverified),
         "injection_dispatched_unverified", D::methodCounts, R::keep, ManualPasteReason::dispatchedUnverified,
         P::manualPaste, true, 17'000},
        {"secure field", deliveryResultOf(M::none, O::blockedSecureField), "injection_blocked_secure_field",
         D::debugDescription, R::untouched, std::nullopt, P::error, false, 7'800},
    };
    for (const auto& row : cases) {
        // Labels any failing expectation with the row name.
        SCOPED_TRACE(row.name);
        const auto decision = DeliveryOutcomeDecision::decide(row.result);
        EXPECT_EQ(decision.traceEvent, row.event);
        EXPECT_EQ(decision.details, row.details);
        EXPECT_EQ(decision.recoverable, row.recoverable);
        EXPECT_EQ(decision.manualPasteReason, row.reason);
        EXPECT_EQ(decision.phase, row.phase);
        EXPECT_EQ(decision.finishes, row.finishes);
        EXPECT_EQ(decision.progressResetMilliseconds, row.reset);
    }
}

// `clipboardPaste` counts as blind along with the four named blind methods, while `clipboardReady`
// does not.
TEST(DeliveryOutcome, OnlyTheFiveBlindRoutesCountAsBlindPastes) {
    using M = TextInjectionMethod;
    for (const auto method : {M::clipboardPaste, M::blindBrowserPaste, M::blindElectronChatPaste,
                              M::terminalElectronChatBlindPaste, M::blindUnknownHostPaste}) {
        EXPECT_TRUE(isBlindPasteMethod(method)) << rawValue(method);
    }
    for (const auto method : {M::accessibilityValue, M::simulatedKeystrokes, M::clipboardReady, M::none}) {
        EXPECT_FALSE(isBlindPasteMethod(method)) << rawValue(method);
    }
}

// A skipped empty transcript shares the `blocked` word with a secure field.
TEST(DeliveryOutcome, NamesTheDeliveryStatusOfEachOutcome) {
    using O = TextInjectionOutcome;
    EXPECT_EQ(deliveryStatusWord(O::injected), "injected");
    EXPECT_EQ(deliveryStatusWord(O::blockedSecureField), "blocked");
    EXPECT_EQ(deliveryStatusWord(O::clipboardReady), "clipboard_ready");
    EXPECT_EQ(deliveryStatusWord(O::dispatchedUnverified), "dispatched_unverified");
    EXPECT_EQ(deliveryStatusWord(O::skippedEmptyTranscript), "blocked");
}

// The verification form inserts `delivery_verification=`, the counts form omits it, and both end
// with the status text. The debug form is the debug text alone.
TEST(DeliveryOutcome, WritesTheTraceDetailsInTheirThreeForms) {
    const auto result = deliveryResultOf(TextInjectionMethod::accessibilityValue, TextInjectionOutcome::injected,
                                         TextDeliveryVerification::dispatchedUnverified);
    // Seven characters (the flag is one) and three words.
    const std::string transcript = "Hi \xF0\x9F\x87\xB7\xF0\x9F\x87\xBA ok";
    EXPECT_EQ(deliveryOutcomeTraceDetails(OutcomeRow::Details::methodVerificationCounts, result, transcript),
              "accessibilityValue delivery_verification=dispatched_unverified chars=7 words=3 status text");
    EXPECT_EQ(deliveryOutcomeTraceDetails(OutcomeRow::Details::methodCounts, result, transcript),
              "accessibilityValue chars=7 words=3 status text");
    EXPECT_EQ(deliveryOutcomeTraceDetails(OutcomeRow::Details::debugDescription, result, transcript), "debug text");
    // The count is of characters, not UTF-8 bytes: 6 + 1 + 2 + 3 + 1 = 13. The double space and
    // the trailing newline still give two words.
    EXPECT_EQ(deliveryStartTraceDetails("Привет,  мир\n"), "transcript_chars=13 transcript_words=2");
}

// Escape turns delivery into undo only when the banner is on, the token is cancelled, nothing was
// dispatched yet and the transcript is non-empty. Each row after the first flips exactly one of
// these conditions.
TEST(DeliveryOutcome, EscapeBecomesUndoOnlyBeforeDispatchWithTheBannerOnAndText) {
    struct EscapeCase {
        bool banner;
        bool cancelled;
        bool dispatched;
        std::string transcript;
        bool undo;
    };
    const std::vector<EscapeCase> cases = {
        {true, true, false, "text", true}, {false, true, false, "text", false}, {true, false, false, "text", false},
        {true, true, true, "text", false}, {true, true, false, "", false},
    };
    for (const auto& row : cases) {
        const InjectionCancellationToken token{.isCancelled = row.cancelled, .deliveryDispatched = row.dispatched};
        EXPECT_EQ(escapeTurnsDeliveryIntoUndo(row.banner, token, row.transcript), row.undo)
            << row.banner << row.cancelled << row.dispatched << row.transcript;
    }
}

// Dereferences the parse result, so the literal must stay a valid UUID string.
platform::Uuid deliveryTestSession() {
    return *platform::Uuid::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF");
}

// Stage texts already recorded for this session keep their original text. The final stage takes
// the reported text, and the delivery status is overwritten with the outcome's status word. For
// example, `not_attempted` becomes `dispatched_unverified`.
TEST(DeliveryOutcome, StageTextsKeepTheSessionsOwnAndTakeTheReportedFinalText) {
    const auto session = deliveryTestSession();
    auto own = DictationStageTexts::neutral(session);
    own.original = DictationStageText::withText("original");
    own.deliveryStatus = "not_attempted";

    const auto delivered =
        deliveredStageTexts(own, session, std::string("Final text."), TextInjectionOutcome::dispatchedUnverified);
    EXPECT_EQ(delivered.original, DictationStageText::withText("original"));
    EXPECT_EQ(delivered.final, DictationStageText::withText("Final text."));
    EXPECT_EQ(delivered.deliveryStatus, "dispatched_unverified");

    // With no reported text, the final stage is left as it was.
    const auto unreported = deliveredStageTexts(own, session, std::nullopt, TextInjectionOutcome::injected);
    EXPECT_EQ(unreported.final, own.final) << "no reported text leaves the final stage as it was";
}

// Stage texts from another session, or none at all, give the neutral record for this session with
// only the delivery status filled in (`blocked` for a secure field).
TEST(DeliveryOutcome, StageTextsOfAnotherSessionAreReplacedByTheNeutralRecord) {
    const auto session = deliveryTestSession();
    auto foreign = DictationStageTexts::neutral(*platform::Uuid::parse("00000000-0000-4000-8000-000000000001"));
    foreign.original = DictationStageText::withText("not ours");

    auto expected = DictationStageTexts::neutral(session);
    expected.deliveryStatus = "blocked";
    EXPECT_EQ(deliveredStageTexts(foreign, session, std::nullopt, TextInjectionOutcome::blockedSecureField), expected);
    EXPECT_EQ(deliveredStageTexts(std::nullopt, session, std::nullopt, TextInjectionOutcome::blockedSecureField),
              expected);
}

// One byte over `kPayloadTextLimitBytes` marks the final stage unavailable with `size_limit`, and
// the record still validates for the session.
TEST(DeliveryOutcome, AReportedTextOverThePayloadLimitLeavesTheFinalStageWithoutText) {
    const auto session = deliveryTestSession();
    const std::string huge(kPayloadTextLimitBytes + 1, 'a');
    const auto delivered = deliveredStageTexts(std::nullopt, session, huge, TextInjectionOutcome::injected);
    EXPECT_EQ(delivered.final, DictationStageText::unavailable("size_limit"));
    EXPECT_TRUE(delivered.isValid(session));
}

// A target is made only for non-blank text whose outcome is not `blockedSecureField` or
// `skippedEmptyTranscript`. The request ID is the session UUID string, and the time, duration,
// word count and audio fields are left empty. Foreign stage texts are dropped without refusing the
// target, and missing stage texts are accepted.
TEST(DeliveryOutcome, FeedbackTargetOnlyForDeliveredNonBlankText) {
    const auto session = deliveryTestSession();
    const auto stages = DictationStageTexts::neutral(session);
    const auto target = makeDeliveryFeedbackTarget(session, "Hello", TextInjectionOutcome::clipboardReady, stages);
    ASSERT_TRUE(target);
    EXPECT_EQ(target->requestID, "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(target->transcriptSnapshot, "Hello");
    EXPECT_EQ(target->dictationStages, stages);
    EXPECT_FALSE(target->createdAt || target->durationSeconds || target->wordCount || target->audioURL);

    auto foreign = DictationStageTexts::neutral(*platform::Uuid::parse("00000000-0000-4000-8000-000000000001"));
    const auto withForeignStages =
        makeDeliveryFeedbackTarget(session, "Hello", TextInjectionOutcome::injected, foreign);
    ASSERT_TRUE(withForeignStages);
    EXPECT_FALSE(withForeignStages->dictationStages);

    EXPECT_FALSE(makeDeliveryFeedbackTarget(session, " \n\t", TextInjectionOutcome::injected, stages));
    EXPECT_FALSE(makeDeliveryFeedbackTarget(session, "Hello", TextInjectionOutcome::blockedSecureField, stages));
    EXPECT_FALSE(makeDeliveryFeedbackTarget(session, "Hello", TextInjectionOutcome::skippedEmptyTranscript, stages));
    EXPECT_TRUE(makeDeliveryFeedbackTarget(session, "Hello", TextInjectionOutcome::dispatchedUnverified, std::nullopt));
}

} // namespace
} // namespace orvane
