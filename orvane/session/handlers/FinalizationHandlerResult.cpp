/*
 * Takes the result of the transcription step back on the main thread and settles the session.
 * acceptTranscriptionResponse gates every answer: only the current session counts, and only while
 * its cloud deadline has time left. handleTranscriptionCompleted publishes the transcript, records
 * any cloud receipt, holds the history payload and transitions to success. Suppressed silence goes
 * to handleBackendSuppression, which returns to idle without inserting. handleTranscriptionFailed
 * turns deadline errors into a timeout and anything else into the failure state. endFinalizationOf
 * is the cleanup both paths share. applyDirectTextCleanup follows provider batches and falls back
 * to the uncleaned response on any failure.
 */
#include "orvane/session/handlers/FinalizationHandler.h"

#include "orvane/session/components/RealtimeBridgeHolder.h"

#include "concurrency/Runtime.h"
#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticDetailMapping.h"
#include "orvane/foundation/TextChecks.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/providers/DirectTranscriptCleanupClient.h"
#include "orvane/records/UnicodeText.h"
#include "orvane/session/handlers/CaptureHandler.h"
#include "orvane/session/handlers/ResultsHandler.h"
#include "orvane/session/handlers/UndoHandler.h"
#include "orvane/session/rules/FinalizationDeadline.h"
#include "orvane/session/rules/TimedOutFinalizationSessions.h"
#include "orvane/session/rules/TranscriptionResultTexts.h"
#include "orvane/transcription/TranscriptionManager.h"

#include <algorithm>

namespace orvane {
namespace {

// After a failure the progress display resets after 7.8 seconds, alongside the scheduled return to
// idle.
constexpr std::int64_t kResultFailureProgressResetMilliseconds = 7'800;
// The timeout reported for a deadline error when no deadline is stored: the default budget.
constexpr std::uint64_t kResultDefaultDeadlineSeconds = 20;
// Appended to the backend base by TranscriptionManager::backendURL to reach the cleanup endpoint.
constexpr std::string_view kTextCleanupPath = "/v1/text/cleanup";

// Yields what() for standard exceptions and "Unknown error" otherwise; the text becomes the
// published error and the debug message.
std::string resultErrorDescription(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return failure.what();
    } catch (...) {
        return "Unknown error";
    }
}

HotkeyDiagnosticDetail resultFailureCode(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& failure) {
        return hotkeyDiagnosticDetailForTranscriptionError(failure);
    } catch (...) {
        return HotkeyDiagnosticDetail::transcriptionUnknown;
    }
}

// Catching by reference also counts types derived from CloudDictationDeadlineExceeded; every other
// error is not a deadline.
bool isDeadlineExceeded(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const CloudDictationDeadlineExceeded&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Cancels before clearing so the task stops rather than being merely forgotten; an empty handle is
// a no-op.
void cancelAndClearResultTask(std::optional<concurrency::TaskHandle<void>>& task) {
    if (task) {
        task->cancel();
        task.reset();
    }
}

} // namespace

// Three outcomes. The current session with time left is accepted. The current session with an
// expired deadline becomes a timeout and is rejected; for example, remaining 0 ms already counts
// as expired. Any other ID is rejected, and is traced as a late response only when it was among
// the timed-out sessions.
bool FinalizationHandler::acceptTranscriptionResponse(const platform::Uuid& sessionID) {
    assertOnMain();
    if (dictation_.id == sessionID) {
        // A deadline that ran out while the answer travelled wins over the answer.
        if (finalization_.cloudDictationDeadline && finalization_.cloudDictationDeadline->belongsTo(sessionID) &&
            finalization_.cloudDictationDeadline->value.remainingMilliseconds(runtime_.clocks()) <= 0) {
            handleFinalizationTimeout(
                sessionID, FinalizationDeadline::budgetSeconds(finalization_.cloudDictationDeadline->value.policy));
            return false;
        }
        return true;
    }
    if (takeTimedOutFinalization(finalization_.timedOutSessionIDs, sessionID)) {
        recordTrace(resulttrace::kLateResponseIgnored, sessionID, std::nullopt, "");
    }
    return false;
}

// The cleanup shared by completion, suppression and failure: it tears down realtime, cancels the
// watchdog and drops the finalizing undo capture.
void FinalizationHandler::endFinalizationOf(const platform::Uuid& sessionID) {
    handlers_.capture.realtime().tearDown(sessionID);
    cancelAndClearResultTask(watchdogTask_);
    handlers_.undo.holds().forgetFinalizingCapture();
}

void FinalizationHandler::handleTranscriptionCompleted(
    const platform::Uuid& sessionID, const TranscriptionResponse& response, const AudioCaptureSessionResult& capture,
    const std::string& deliveryText, const std::string& trimmedText, std::int64_t resultReadyUptimeMs,
    std::int64_t transcriptionStartUptimeMs, std::int64_t releaseUptimeMs) {
    assertOnMain();
    // A rejected answer changes no session state, but its cloud receipt still gets a replay so the
    // orphaned result is settled.
    if (!acceptTranscriptionResponse(sessionID)) {
        // The replay acknowledges or discards an orphaned cloud result.
        if (response.deliveryReceipt) {
            handlers_.results.cloudDelivery().scheduleReplay();
        }
        return;
    }
    // Silence keeps its receipt only in memory, so replay is scheduled at once; the recovery lease
    // is discarded as consumed before the two-step end.
    if (response.suppressedSilence) {
        if (response.deliveryReceipt) {
            handlers_.results.cloudDelivery().recordReceipt(sessionID, *response.deliveryReceipt,
                                                            CloudResultOwner::ram);
            handlers_.results.cloudDelivery().scheduleReplay();
        }
        endFinalizationOf(sessionID);
        if (capture.recoveryLease) {
            capture.recoveryLease->discardConsumed();
        }
        transition(DictationSessionEvent::finalizationSucceeded());
        handleBackendSuppression(
            sessionID, response.suppressionReason.value_or(std::string(resulttrace::kUnspecifiedSuppressionReason)));
        return;
    }

    // Set only when the backend supplied insertion formatting; otherwise cleared, so no earlier
    // session's ID lingers.
    finalization_.readyInsertionSessionID = response.insertionFormatting ? std::optional(sessionID) : std::nullopt;
    endFinalizationOf(sessionID);
    // Cleared first so the new text replaces the old transcript instead of joining it.
    dictation_.transcript.clear();
    if (response.insertionFormatting) {
        // The backend's separators are part of the text: kept exactly.
        published_.transcript = deliveryText;
    } else {
        dictation_.transcript.append(deliveryText);
        published_.transcript = dictation_.transcript.joined();
    }
    const std::string transcript = published_.transcript.get();
    if (response.deliveryReceipt) {
        // Nothing local will hold a result history does not keep: acknowledge it from memory at once.
        const bool historyKeepsIt = historyStore_.published().storagePolicyV2->enabled && !transcript.empty();
        const auto owner = historyKeepsIt ? CloudResultOwner::awaitingHistory : CloudResultOwner::ram;
        handlers_.results.cloudDelivery().recordReceipt(sessionID, *response.deliveryReceipt, owner);
        if (owner == CloudResultOwner::ram) {
            handlers_.results.cloudDelivery().scheduleReplay();
        }
    }
    delivery_.lastTrailingWasIncompleteSignal = response.trailingWasIncompleteSignal;
    delivery_.lastTextStylePresentation = response.textStyle;
    const std::string_view trimmedDelivery = trimmedWhitespaceAndNewlines(deliveryText);
    // Always 0 or 1: delivery text made only of whitespace or newlines counts as no segment.
    const std::int64_t processedSegments = trimmedDelivery.empty() ? 0 : 1;
    published_.processedSegmentCount = processedSegments;
    published_.lastTranscriptionDebugMessage = resulttrace::completedDebugMessage(response, trimmedText);
    // When the backend sends no stages, neutral ones for this session are used, so stages are
    // always set after a success.
    dictation_.stages = response.dictationStages ? *response.dictationStages : DictationStageTexts::neutral(sessionID);

    // A history payload is held only with non-empty trimmed text and audio; otherwise any pending
    // payload of this session is dropped.
    if (!trimmedText.empty() && response.audioM4A) {
        handlers_.results.readyResults().hold(PendingHistoryPayload{
            sessionID, runtime_.clocks().wallNow(), dictation_.historyWriteLease, dictation_.captureHistoryNamespace,
            deliveryText, resulttrace::keptRawTranscript(response.rawText, trimmedText), dictation_.stages,
            *response.audioM4A, capture.duration, capture.recoveryLease});
    } else {
        handlers_.results.readyResults().forget(sessionID);
    }

    // Clamped at zero; for example, a start at 1,000 ms and a ready time of 800 ms give 0, not
    // -200.
    const std::int64_t transcriptionMs = std::max<std::int64_t>(0, resultReadyUptimeMs - transcriptionStartUptimeMs);
    // transcript_len counts grapheme clusters of the trimmed delivery text, not bytes.
    recordTrace(resulttrace::kCloudTranscriptionCompleted, sessionID, std::nullopt,
                resulttrace::cloudCompletedDetails(response, trimmedText, transcriptionMs),
                DiagnosticFields{{"transcript_len", std::to_string(unicode::graphemeCount(trimmedDelivery))}});
    // The success transition sits between the two traces, so the completion trace comes before the
    // state change and the succeeded trace after it.
    transition(DictationSessionEvent::finalizationSucceeded());
    recordTrace(resulttrace::kFinalizationSucceeded, sessionID, std::nullopt,
                resulttrace::succeededDetails(processedSegments, transcript, transcriptionMs, response),
                DiagnosticFields{{"release_to_result_ready_ms",
                                  std::to_string(std::max<std::int64_t>(0, resultReadyUptimeMs - releaseUptimeMs))}});
    logger_.info("Dictation session finalized through cloud transcription");
}

// Drops any pending history payload, with its lease discarded as consumed, and clears transcript,
// stages and segment count. The progress phase becomes idle before the two transitions, which run
// in order: injection completed, then returned to idle.
void FinalizationHandler::handleBackendSuppression(const platform::Uuid& sessionID, const std::string& reason) {
    assertOnMain();
    if (const auto* pending = handlers_.results.readyResults().pendingOf(sessionID)) {
        if (pending->recoveryLease) {
            pending->recoveryLease->discardConsumed();
        }
        handlers_.results.readyResults().forget();
    }
    dictation_.transcript.clear();
    published_.transcript = std::string();
    dictation_.stages.reset();
    finalization_.readyInsertionSessionID.reset();
    published_.processedSegmentCount = 0;
    published_.manualPastePersistent = false;
    published_.lastInjectionResultDescription = std::string(resulttrace::kSuppressedInjectionResult);
    published_.lastInjectionDebugMessage = "Backend suppression reason: " + reason;
    recordTrace(resulttrace::kSilenceSuppressed, sessionID, std::nullopt, "reason=" + reason);
    // Nothing is inserted and no message shown: the session simply ends.
    published_.progressPhase = DictationProgressPhase::idle;
    transition(DictationSessionEvent::injectionCompleted());
    transition(DictationSessionEvent::returnedToIdle());
}

void FinalizationHandler::handleTranscriptionFailed(const platform::Uuid& sessionID, const std::exception_ptr& error,
                                                    std::int64_t transcriptionStartUptimeMs) {
    assertOnMain();
    // Failures of an earlier session are ignored, for example after Escape has replaced
    // dictation_.id.
    if (dictation_.id != sessionID) {
        return;
    }
    if (isDeadlineExceeded(error)) {
        // The timeout budget comes from the stored deadline's policy, or the 20-second default
        // when no deadline was stored.
        handleFinalizationTimeout(
            sessionID, finalization_.cloudDictationDeadline
                           ? FinalizationDeadline::budgetSeconds(finalization_.cloudDictationDeadline->value.policy)
                           : kResultDefaultDeadlineSeconds);
        return;
    }
    endFinalizationOf(sessionID);
    // Any history payload held for this session is dropped, since no text will follow.
    handlers_.results.readyResults().forget(sessionID);
    const std::string description = resultErrorDescription(error);
    published_.lastErrorMessage = description;
    published_.lastTranscriptionIssue = TranscriptionIssue::fromError(error);
    published_.lastErrorKind = DictationErrorKind::transcriptionUnavailable;
    published_.lastTranscriptionDebugMessage = "Cloud transcription failed: " + description;
    // Clamped at zero like the completion timings; the result is the elapsed time reported in the
    // failure trace.
    const std::int64_t elapsed = std::max<std::int64_t>(0, context_.currentUptimeMillis() - transcriptionStartUptimeMs);
    recordTrace(resulttrace::kFinalizationFailed, sessionID, std::nullopt,
                resulttrace::failedDetails(elapsed, description), std::nullopt, resultFailureCode(error));
    transition(DictationSessionEvent::finalizationFailed(description));
    // Cloud delivery replay is scheduled on failure too, before the return to idle and the
    // 7.8-second progress reset.
    handlers_.results.cloudDelivery().scheduleReplay();
    machine().scheduleReturnToIdle();
    machine().scheduleProgressReset(kResultFailureProgressResetMilliseconds);
}

concurrency::Task<TranscriptionResponse>
FinalizationHandler::applyDirectTextCleanup(std::weak_ptr<FinalizationHandler> weak, TranscriptionResponse response,
                                            TranscriptionModel sourceModel, platform::Uuid sessionID) {
    std::shared_ptr<TranscriptionManager> manager;
    std::shared_ptr<platform::HttpSession> session;
    std::shared_ptr<concurrency::SerialQueue> queue;
    TextProcessingMode mode;
    std::optional<DictationTextStyleWire> textStyle;
    std::optional<std::string> clientAppBundleID;
    {
        const auto coordinator = weak.lock();
        // The response comes back unchanged when the handler is gone, the text is empty, or the
        // mode is recognitionOnly.
        if (!coordinator || response.text.empty()) {
            co_return response;
        }
        mode = coordinator->dictation_.textProcessingMode;
        if (mode == TextProcessingMode::recognitionOnly) {
            co_return response;
        }
        manager = coordinator->transcriptionManager_;
        session = coordinator->dependencies_.textCleanupSession;
        // A new serial queue is made for each cleanup and handed to the cleanup client.
        queue = coordinator->runtime_.makeSerialQueue("session-text-cleanup");
        textStyle = coordinator->dictation_.textStylePreferences.wire();
        if (coordinator->delivery_.capturedFocusTarget) {
            clientAppBundleID = coordinator->delivery_.capturedFocusTarget->bundleIdentifier;
        }
    }

    std::optional<DirectTranscriptCleanupResult> cleaned;
    std::exception_ptr failure;
    try {
        // A missing manager or HTTP session is thrown as invalidResponse, so it takes the same
        // fallback path as a network failure.
        if (!manager || !session) {
            throw TranscriptionClientError::invalidResponse();
        }
        // backendURL yields the endpoint and bearer token for the cleanup path; awaiting it can
        // throw, and the throw then leads to the fallback.
        const auto [endpoint, bearer] = co_await manager->backendURL(std::string(kTextCleanupPath));
        DirectTranscriptCleanupClient client(endpoint, bearer, session, queue);
        cleaned =
            co_await client.cleanup(response.text, sourceModel, mode, textStyle, response.requestID, clientAppBundleID);
    } catch (...) {
        failure = std::current_exception();
    }
    // Any failure, cancellation included since catch (...) takes it, returns the uncleaned
    // response; the fallback is traced only while the handler lives.
    if (!cleaned) {
        if (const auto coordinator = weak.lock()) {
            coordinator->recordTrace(resulttrace::kDirectTextCleanupFallback, sessionID, std::nullopt,
                                     resulttrace::cleanupFallbackDetails(sourceModel), std::nullopt,
                                     resultFailureCode(failure));
        }
        co_return response;
    }
    // The backend stages, or neutral ones, are merged with the cleanup stages and kept only if the
    // merge is valid for this request ID.
    const DictationStageTexts base =
        response.dictationStages ? *response.dictationStages : DictationStageTexts::neutral(response.requestID);
    auto merged = base.withCleanupStages(cleaned->dictationStages);
    response.text = cleaned->text;
    response.rawText = cleaned->rawText;
    response.trailingWasIncompleteSignal = cleaned->trailingWasIncompleteSignal;
    response.textStyle = cleaned->textStyle;
    response.dictationStages = merged.isValid(response.requestID) ? std::optional(std::move(merged)) : std::nullopt;
    // Clearing formatting and receipt makes handleTranscriptionCompleted append the cleaned text
    // as plain transcript and record no cloud receipt.
    response.insertionFormatting.reset();
    response.deliveryReceipt.reset();
    co_return response;
}

} // namespace orvane
