/*
 * Tests how the coordinator transcribes held undo audio as a session of its own, using a fake
 * clock, a scripted transcription and a stubbed injection pipeline. makeTranscribingCoordinator
 * installs an undo transcription operation that logs every call and answers from a queue filled by
 * answerWith. Each answer arrives only after its delay elapses on the test clock. A typical test
 * holds a clip, queues an answer and calls transcribeHeldUndoAudio. It then runs time.runUntilIdle
 * so the operation starts, and time.advance(200ms) so the scripted sleep ends. Restore injections
 * collect in restores, and trace events, published state and the undo handler's holds and
 * in-flight state show each outcome.
 */
#include "tests/orvane/session/support/SessionUndoFixture.h"

#include "concurrency/Sleep.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/records/TranscriptionIssue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <exception>

namespace orvane {
namespace {

using testsupport::SessionUndoAccess;
using namespace std::chrono_literals;

// What the scripted transcription answers one undo with, after `delay`.
struct ScriptedUndoAnswer {
    // Delivered when failure is empty, so a scripted answer needs one of the two.
    std::optional<TranscriptionResponse> response;
    // Rethrown once the delay has passed, which sends the coordinator down its transcription error
    // path.
    std::exception_ptr failure;
    // The tests advance the clock by this default so that the scripted sleep finishes.
    concurrency::Duration delay = 200ms;
};

// Records what the coordinator passed to one transcription call. Tests compare requestID with the
// undo session, and the bundle and sample count with the held clip.
struct ScriptedUndoCall {
    std::size_t samples = 0;
    std::optional<std::string> bundle;
    platform::Uuid requestID;
    std::int64_t releaseUptimeMillis = 0;
};

// Answers are taken front first, one per call, and calls are appended in call order, so
// calls.size() counts how many transcriptions actually started.
struct ScriptedUndoTranscriber {
    std::deque<ScriptedUndoAnswer> answers;
    std::vector<ScriptedUndoCall> calls;
};

// The sleep runs on the test clock, so the answer comes only when a test advances time past the
// delay. A failure is checked before the response is read.
concurrency::Task<TranscriptionResponse> scriptedUndoTranscription(ScriptedUndoAnswer answer) {
    co_await concurrency::sleepFor(answer.delay);
    if (answer.failure) {
        std::rethrow_exception(answer.failure);
    }
    co_return *answer.response;
}

// Only the text is set; suppression, formatting, audio and receipt keep their defaults unless a
// test fills them.
TranscriptionResponse undoResponse(std::string text) {
    TranscriptionResponse response;
    response.text = std::move(text);
    return response;
}

class DictationSessionCoordinatorUndoTranscriptionTest : public testsupport::SessionUndoFixture {
protected:
    // Each call is logged before an answer is chosen, so even a failing call is counted. With the
    // queue empty, a call fails with a transport error instead of waiting, so an unexpected extra
    // transcription ends on the error path. Each test calls this first.
    DictationSessionCoordinator& makeTranscribingCoordinator() {
        testsupport::SessionCoordinatorOptions options;
        options.undoCancelTranscriptionOperation = [this](AudioCaptureSessionResult capture,
                                                          std::optional<std::string> bundle, platform::Uuid requestID,
                                                          std::int64_t release) {
            transcriber.calls.push_back({capture.samples.size(), bundle, requestID, release});
            ScriptedUndoAnswer answer;
            if (!transcriber.answers.empty()) {
                answer = std::move(transcriber.answers.front());
                transcriber.answers.pop_front();
            } else {
                answer.failure = std::make_exception_ptr(TranscriptionClientError::transportError("no answer"));
            }
            return scriptedUndoTranscription(std::move(answer));
        };
        return makeUndoCoordinator(std::move(options));
    }
    // Queues a successful answer with no failure and the default 200ms delay.
    void answerWith(TranscriptionResponse response) { transcriber.answers.push_back({std::move(response), {}, 200ms}); }
    // Every restore injection answers `outcome`; the requests are kept.
    void restoreAnswers(TextInjectionOutcome outcome) {
        // The request is recorded before the fixed result is returned, so tests see exactly what
        // the coordinator asked to inject. The method is always accessibilityValue and only the
        // outcome varies.
        injectionPipeline().respond = [this, outcome](const InjectionRequest& request, const InjectionRunBoxes&) {
            restores.push_back(request);
            return TextInjectionResult(TextInjectionMethod::accessibilityValue, outcome, "status", "debug");
        };
    }
    platform::Uuid activeSession() { return SessionUndoAccess::activeSessionID(*coordinator); }
    // Checks only the last entry of spoolFiles; the outcome table takes a fresh lease per row so
    // that this entry belongs to the current row.
    bool spoolFileExists() { return std::filesystem::exists(spoolFiles.back()); }

    // Holds the scripted answers and the log of calls the coordinator made.
    ScriptedUndoTranscriber transcriber;
    // Holds every injection request the stubbed pipeline received, in order.
    std::vector<InjectionRequest> restores;
};

TEST_F(DictationSessionCoordinatorUndoTranscriptionTest, OneUndoRunsAtATimeAsASessionOfItsOwn) {
    makeTranscribingCoordinator();
    // The cancelled session's id, kept to show that the undo runs under a new one.
    const platform::Uuid cancelled = holdUndoAudio();
    answerWith(undoResponse("Второй раз"));
    restoreAnswers(TextInjectionOutcome::injected);

    // Starting the undo switches the active session to a fresh id and puts the HUD into
    // transcribing before any time passes.
    EXPECT_TRUE(coordinator->transcribeHeldUndoAudio());
    const platform::Uuid undo = activeSession();
    EXPECT_NE(undo, cancelled);
    EXPECT_EQ(undoPhase(), DictationProgressPhase::transcribing);
    EXPECT_TRUE(coordinator->transcribeHeldUndoAudio()) << "a second «Вернуть» is answered and ignored";
    // runUntilIdle lets the operation start; the 200ms advance releases the scripted answer so the
    // restore runs.
    time.runUntilIdle();
    time.advance(200ms);

    // A single call shows the second request did not start another transcription.
    ASSERT_EQ(transcriber.calls.size(), 1u);
    EXPECT_EQ(transcriber.calls[0].requestID, undo);
    EXPECT_EQ(transcriber.calls[0].bundle, "com.apple.TextEdit");
    EXPECT_EQ(transcriber.calls[0].samples, 57'600u);
    EXPECT_TRUE(lastTraceEvent("undo_cancel_transcribe_started"));
    // The started event is traced under the cancelled session, while the pasted event below
    // carries the undo session's id.
    EXPECT_EQ(lastTraceEvent("undo_cancel_transcribe_started")->sessionID, cancelled.upperString());
    ASSERT_EQ(restores.size(), 1u);
    // The restored text gains ". " after the transcribed words.
    EXPECT_EQ(restores[0].text, "Второй раз. ");
    EXPECT_TRUE(lastTraceEvent("undo_cancel_transcribe_pasted"));
    EXPECT_EQ(lastTraceEvent("undo_cancel_transcribe_pasted")->sessionID, undo.upperString());
    // Once the text is pasted, the HUD is idle and the in-flight slot holds no task.
    EXPECT_EQ(undoPhase(), DictationProgressPhase::idle);
    EXPECT_FALSE(coordinator->handlers().undo.inFlight().hasTask());
    EXPECT_FALSE(coordinator->handlers().undo.inFlight().isTranscribing());
}

TEST_F(DictationSessionCoordinatorUndoTranscriptionTest, APressDuringTheTranscriptionMakesTheUndoStale) {
    makeTranscribingCoordinator();
    holdUndoAudio();
    answerWith(undoResponse("Поздно"));
    restoreAnswers(TextInjectionOutcome::injected);
    ASSERT_TRUE(coordinator->transcribeHeldUndoAudio());
    ++SessionUndoAccess::pressGeneration(*coordinator); // a press was accepted; no session started yet
    time.runUntilIdle();
    time.advance(200ms);

    // The stale answer is traced as superseded instead of being delivered.
    EXPECT_TRUE(lastTraceEvent("undo_cancel_transcribe_superseded"));
    EXPECT_TRUE(restores.empty()) << "nothing is delivered";
    EXPECT_TRUE(coordinator->handlers().undo.holds().held()) << "the superseded undo leaves the clip alone";
    EXPECT_FALSE(coordinator->handlers().undo.inFlight().hasTask());
}

TEST_F(DictationSessionCoordinatorUndoTranscriptionTest, ASessionStartStopsTheUndoWithoutATraceOfItsOwn) {
    makeTranscribingCoordinator();
    holdUndoAudio();
    answerWith(undoResponse("Поздно"));
    restoreAnswers(TextInjectionOutcome::injected);
    ASSERT_TRUE(coordinator->transcribeHeldUndoAudio());
    time.runUntilIdle();
    // Clearing ground for a new session cancels the running undo.
    SessionUndoAccess::clearGroundForSession(*coordinator);
    // A full second is well past the 200ms answer, so a surviving task would have finished and
    // left a trace.
    time.advance(1s);

    EXPECT_FALSE(coordinator->handlers().undo.inFlight().isTranscribing());
    EXPECT_FALSE(coordinator->handlers().undo.inFlight().hasTask());
    // None of the three outcome events appears, which shows the stop leaves no trace of its own.
    for (const auto* event :
         {"undo_cancel_transcribe_superseded", "undo_cancel_transcribe_error", "undo_cancel_transcribe_pasted"}) {
        EXPECT_FALSE(lastTraceEvent(event)) << event;
    }
    EXPECT_TRUE(restores.empty());
}

// What an undo transcription's outcome leaves of the held clip, the HUD and the recoverable text.
TEST_F(DictationSessionCoordinatorUndoTranscriptionTest, EveryOutcomeRowLeavesTheClipAndTheHUDAsItShould) {
    // An immediately invoked lambda that builds a response flagged as suppressed silence with a
    // reason.
    const auto suppressed = [] {
        auto response = undoResponse("тишина");
        response.suppressedSilence = true;
        response.suppressionReason = "silence";
        return response;
    }();
    // One row per outcome: the scripted answer, the restore outcome, the expected trace event, and
    // what the outcome leaves behind.
    struct Case {
        const char* name;
        std::optional<TranscriptionResponse> response; // none: the transcription fails
        TextInjectionOutcome restored;
        const char* event;
        // Whether the undo handler still holds the clip afterwards.
        bool clipHeld;
        // Whether the spool file survives once the pending discards have run.
        bool fileKept;
        DictationProgressPhase phase;
        // Checked only when set.
        std::optional<ManualPasteReason> reason;
        std::optional<std::string> recoverable;
        // How long the HUD stays in manual paste; zero skips the timing check.
        std::int64_t hudMilliseconds;
    };
    // Four rows release the clip and two keep it. The secure field and suppressed silence rows are
    // the only ones whose spool file is gone, and both rows that keep the clip carry reason
    // cancelledUndo and a 5'500ms HUD.
    const Case cases[] = {
        {"pasted", undoResponse("Вставлено"), TextInjectionOutcome::injected, "undo_cancel_transcribe_pasted", false,
         true, DictationProgressPhase::idle, std::nullopt, std::nullopt, 0},
        {"delivery failed", undoResponse("Не вышло"), TextInjectionOutcome::clipboardReady,
         "undo_cancel_transcribe_failed_inject", false, true, DictationProgressPhase::manualPaste,
         ManualPasteReason::noFieldSelected, std::string("Не вышло. "), 17'000},
        {"secure field", undoResponse("Пароль"), TextInjectionOutcome::blockedSecureField,
         "undo_cancel_transcribe_blocked_secure", false, false, DictationProgressPhase::manualPaste,
         ManualPasteReason::replaySecureBlocked, std::string("Пароль. "), 17'000},
        {"no text", undoResponse("  "), TextInjectionOutcome::injected, "undo_cancel_transcribe_empty", true, true,
         DictationProgressPhase::manualPaste, ManualPasteReason::cancelledUndo, std::nullopt, 5'500},
        {"silence suppressed", suppressed, TextInjectionOutcome::injected, "undo_cancel_silence_suppressed_silent_noop",
         false, false, DictationProgressPhase::idle, std::nullopt, std::nullopt, 0},
        {"error", std::nullopt, TextInjectionOutcome::injected, "undo_cancel_transcribe_error", true, true,
         DictationProgressPhase::manualPaste, ManualPasteReason::cancelledUndo, std::nullopt, 5'500},
    };
    makeTranscribingCoordinator();
    // Numbers each row's spool lease so that every row gets its own file.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops any clip the previous row left held, so each row starts with nothing held.
        coordinator->handlers().undo.discardHeldUndoAudio();
        restores.clear();
        auto lease = undoSpoolLease(++n);
        holdUndoAudio(lease);
        if (c.response) {
            answerWith(*c.response);
        } else {
            transcriber.answers.push_back(
                {std::nullopt, std::make_exception_ptr(TranscriptionClientError::transportError("offline")), 200ms});
        }
        restoreAnswers(c.restored);
        ASSERT_TRUE(coordinator->transcribeHeldUndoAudio());
        time.runUntilIdle();
        time.advance(200ms);
        // Runs the pending spool discards now, so fileKept reflects the outcome and not timing.
        runSpoolDiscards();

        EXPECT_TRUE(lastTraceEvent(c.event));
        EXPECT_EQ(coordinator->handlers().undo.holds().held().has_value(), c.clipHeld);
        EXPECT_EQ(spoolFileExists(), c.fileKept) << "the test still holds the lease: only a discard removes it";
        EXPECT_EQ(undoPhase(), c.phase);
        if (c.reason) {
            EXPECT_EQ(coordinator->published().manualPasteReason.get(), *c.reason);
        }
        if (c.recoverable) {
            EXPECT_EQ(coordinator->published().lastRecoverableTranscript.get(), c.recoverable);
            // The recoverable text is published, while the undo handler keeps no target for it.
            EXPECT_FALSE(coordinator->handlers().undo.recoverable().target());
        }
        // Checks that the HUD leaves manual paste exactly at hudMilliseconds: it is still there
        // one millisecond before and gone at that moment.
        if (c.hudMilliseconds > 0) {
            time.advance(std::chrono::milliseconds(c.hudMilliseconds - 1));
            EXPECT_EQ(undoPhase(), DictationProgressPhase::manualPaste);
            time.advance(1ms);
            EXPECT_NE(undoPhase(), DictationProgressPhase::manualPaste);
        }
        // Cleared so the next row's recoverable check cannot pass on this row's text.
        coordinator->published().lastRecoverableTranscript = std::nullopt;
    }
}

TEST_F(DictationSessionCoordinatorUndoTranscriptionTest, ASilencedUndoEndsWithoutAWordButItsDiagnostics) {
    makeTranscribingCoordinator();
    holdUndoAudio();
    // An empty, suppressed answer with no suppression reason set.
    auto response = undoResponse("");
    response.suppressedSilence = true;
    answerWith(response);
    // Seeds an old transcript to show that the silenced undo clears it.
    coordinator->published().transcript = std::string("старый текст");
    ASSERT_TRUE(coordinator->transcribeHeldUndoAudio());
    time.runUntilIdle();
    time.advance(200ms);
    EXPECT_EQ(coordinator->published().transcript.get(), "");
    EXPECT_EQ(coordinator->published().lastInjectionResultDescription.get(),
              "Backend rejected result; no text retained.");
    EXPECT_EQ(coordinator->published().lastInjectionDebugMessage.get(), "Backend suppression reason: unspecified");
}

TEST_F(DictationSessionCoordinatorUndoTranscriptionTest, TheRestoreInjectsIntoTheLiveFieldAndPlainPasteIsTheFallback) {
    makeTranscribingCoordinator();
    holdUndoAudio();
    // The text "ignored" must not reach the field. With insertionFormatting present, the restore
    // text is the leading separator plus the body, " и ещё", with no ". " added.
    auto formatted = undoResponse("ignored");
    InsertionFormattingPayload formatting;
    formatting.leading_separator = " ";
    formatting.body = "и ещё";
    formatted.insertionFormatting = formatting;
    formatted.trailingWasIncompleteSignal = true;
    answerWith(formatted);
    restoreAnswers(TextInjectionOutcome::injected);
    ASSERT_TRUE(coordinator->transcribeHeldUndoAudio());
    time.runUntilIdle();
    time.advance(200ms);

    ASSERT_EQ(restores.size(), 1u);
    const auto& request = restores[0];
    EXPECT_EQ(request.text, " и ещё");
    // The formatting availability and the incomplete-trailing signal pass into the request, which
    // is marked as an undo restore.
    EXPECT_TRUE(request.isUndoRestore);
    EXPECT_TRUE(request.serverFormattingAvailable);
    EXPECT_TRUE(request.trailingWasIncompleteSignal);
    // A restore runs no selection probe; the request records it as not attempted under
    // undo_restore.
    EXPECT_EQ(request.selectionProbe, SelectionProbeResult::notAttempted("undo_restore"));
    EXPECT_FALSE(request.anchor.isPress());
    ASSERT_TRUE(request.target) << "the field focused now";
    // The target's process id is that of the editor focused when the restore runs.
    EXPECT_EQ(request.target->processIdentifier, editor.app.pid);
    EXPECT_TRUE(lastTraceEvent("undo_cancel_restore_inject_started"));
    EXPECT_EQ(coordinator->handlers().undo.inFlight().restoreToken(), nullptr) << "the restore forgets its own token";

    // With the boundary-aware restore off, the text goes in as one plain Command-V.
    ASSERT_TRUE(
        defaults().set(std::string(injection_flag_key::undoRestoreBoundaryAware), platform::PropertyValue(false)));
    // The earlier paste released the clip, so a new one is held for the second run.
    holdUndoAudio();
    answerWith(undoResponse("просто вставить"));
    ASSERT_TRUE(coordinator->transcribeHeldUndoAudio());
    time.runUntilIdle();
    time.advance(200ms);
    time.advance(1s); // the replay's pause after the paste
    // The count stays at one because the stubbed pipeline is not called; the text goes through the
    // paste path instead.
    EXPECT_EQ(restores.size(), 1u);
    // The plain paste adds the ". " that the formatted restore above left out.
    EXPECT_EQ(pastedText(), "просто вставить. ");
    EXPECT_EQ(injectionDelivery().commandVCount, 1);
}

TEST_F(DictationSessionCoordinatorUndoTranscriptionTest, AResultWithAudioGoesToHistoryWithOrWithoutAReceipt) {
    makeTranscribingCoordinator();
    // Mounts the fixture's account namespace so history has a place to save entries; runUntilIdle
    // lets the mount settle.
    ASSERT_TRUE(historyStore().mountNamespace(testsupport::kSessionFixtureAccountNamespace));
    time.runUntilIdle();
    restoreAnswers(TextInjectionOutcome::injected);
    // True when any published history entry has the given session's id.
    const auto historyHolds = [this](const platform::Uuid& id) {
        for (const auto& entry : historyStore().published().entries.get()) {
            if (entry.id == id) {
                return true;
            }
        }
        return false;
    };

    // The realtime road answers without a receipt: the undone dictation is saved all the same.
    holdUndoAudio();
    auto realtime = undoResponse("Из потока");
    // Non-empty audio is what sends a result to history, as the third case shows by leaving it
    // out.
    realtime.audioM4A = AudioBytes(64, 0x2a);
    answerWith(realtime);
    ASSERT_TRUE(coordinator->transcribeHeldUndoAudio());
    // Read right after starting, while the undo session is the active one.
    const platform::Uuid first = activeSession();
    time.runUntilIdle();
    time.advance(200ms);
    // A second runUntilIdle lets the history and receipt work that follows delivery complete
    // before the checks.
    time.runUntilIdle();
    EXPECT_TRUE(historyHolds(first));
    // A realtime answer carries no receipt, so none is recorded for this session.
    EXPECT_FALSE(coordinator->handlers().results.cloudDelivery().receipts().contains(first));
    EXPECT_EQ(coordinator->published().transcript.get(), "Из потока. ");

    // A cloud result also leaves its receipt, awaiting history.
    holdUndoAudio();
    auto cloud = undoResponse("Из облака");
    cloud.audioM4A = AudioBytes(64, 0x2b);
    cloud.deliveryReceipt = CloudDictationReceipt{{desktop.crypto().randomUuid(), desktop.crypto().randomUuid()},
                                                  desktop.crypto().randomUuid()};
    answerWith(cloud);
    ASSERT_TRUE(coordinator->transcribeHeldUndoAudio());
    const platform::Uuid second = activeSession();
    time.runUntilIdle();
    time.advance(200ms);
    time.runUntilIdle();
    EXPECT_TRUE(historyHolds(second));
    ASSERT_TRUE(coordinator->handlers().results.cloudDelivery().receipts().contains(second));

    // Without audio nothing reaches history; the receipt is recorded from memory.
    holdUndoAudio();
    auto bare = undoResponse("Без звука");
    // Reuses the cloud receipt but carries no audio.
    bare.deliveryReceipt = cloud.deliveryReceipt;
    answerWith(bare);
    ASSERT_TRUE(coordinator->transcribeHeldUndoAudio());
    const platform::Uuid third = activeSession();
    time.runUntilIdle();
    time.advance(200ms);
    time.runUntilIdle();
    EXPECT_FALSE(historyHolds(third));
    // The receipt is recorded even though history was skipped.
    EXPECT_TRUE(coordinator->handlers().results.cloudDelivery().receipts().contains(third));
}

TEST_F(DictationSessionCoordinatorUndoTranscriptionTest, TheUnmountStopsTheUndoAndEndsTheWatchesWithoutARecord) {
    makeTranscribingCoordinator();
    holdUndoAudio();
    answerWith(undoResponse("Поздно"));
    restoreAnswers(TextInjectionOutcome::injected);
    ASSERT_TRUE(coordinator->transcribeHeldUndoAudio());
    time.runUntilIdle();
    // Counted before arming, so the final comparison shows the watch's monitor is gone.
    const auto monitorsBefore = desktop.keyboard().globalMonitorCount();
    // Arms a landing follow-up and queues a label for the undo session, giving the unmount a watch
    // and a label to clear.
    SessionUndoAccess::armElectronFollowup(*coordinator, activeSession(),
                                           ElectronLandingRepasteArm{"com.tinyspeck.slackmacgap", 4, 0});
    coordinator->published().electronLandingLabelQueue = std::vector<ElectronLandingLabelEntry>{
        {activeSession(), "com.tinyspeck.slackmacgap", time.wallNow(), "snippet", "unknown"}};

    // Unmounts while the scripted answer is still pending.
    coordinator->unmountAccountState();
    // Far past the 200ms answer, so any surviving transcription or watch would have acted by now.
    time.advance(11s);
    EXPECT_FALSE(coordinator->handlers().undo.inFlight().isTranscribing());
    EXPECT_FALSE(coordinator->handlers().undo.inFlight().hasTask());
    EXPECT_FALSE(coordinator->handlers().undo.holds().held());
    EXPECT_TRUE(restores.empty());
    EXPECT_EQ(desktop.keyboard().globalMonitorCount(), monitorsBefore);
    EXPECT_FALSE(coordinator->handlers().delivery.repasteFollowups().electronLanding().isWatching());
    EXPECT_FALSE(lastTraceEvent("electron_landing_followup")) << "the unmount records nothing of the watch";
    // The queue is left empty, not reset to none, which is why it is dereferenced here.
    EXPECT_TRUE(coordinator->published().electronLandingLabelQueue->empty());
}

} // namespace
} // namespace orvane
