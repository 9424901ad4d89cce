/*
 * Tests the capture handler's optimistic start and the stops and releases that follow it. A press
 * requests capture at once and binds the session, press date and history namespace, and the
 * binding determines which later start, failure, stop or release applies. The recovery identity
 * comes from the bound account and the press's settings. A failed start either only traces or ends
 * a recording session in error, depending on whether that session is recording. Stops complete on
 * main and trace stalls. Undo holds keep a spool file only while some pending result or
 * finalization still needs it. A realtime model gets a single bridge per session that streams the
 * captured audio, and a press with another model tears it down.
 */
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "orvane/capture/AudioCaptureService.h"
#include "orvane/capture/MediaPlaybackPauseService.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/providers/RealtimeVivoraCaptureBridge.h"
#include "tests/orvane/capture/CaptureSpoolTestWorld.h"
#include "tests/support/AccessTokenWithSubject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

// Calls the capture handler's steps directly and exposes its bound state by reference, so tests
// can drive one step without the whole press-to-begin flow.
struct CaptureStartTestAccess {
    using C = DictationSessionCoordinator;
    static void startOptimisticCapture(C& c, const PendingSessionStart& pending, concurrency::WallInstant pressDate) {
        c.handlers().capture.startOptimisticCapture(pending, pressDate);
    }
    static void failOptimisticStart(C& c, platform::Uuid sessionID, const AudioCaptureError& error) {
        // Wraps the error as the start's completion would deliver it, so the failure path runs
        // without a failing engine.
        c.handlers().capture.handleOptimisticCaptureStartResult(sessionID, std::unexpected(error));
    }
    static void prepareRealtimeVivoraBridge(C& c, const PendingSessionStart& pending) {
        c.handlers().capture.realtime().prepare(pending);
    }
    static void stopAudioCapture(C& c, platform::Uuid sessionID, AudioCaptureControlling::StopCompletion completion) {
        c.handlers().capture.stopAudioCapture(sessionID, std::move(completion));
    }
    // Returns whether a capture bound to that session was found and stopped.
    static bool releaseCaptureBoundTo(C& c, platform::Uuid sessionID) {
        return c.handlers().capture.releaseCaptureBoundTo(sessionID);
    }

    static std::optional<platform::Uuid>& captureBoundSessionID(C& c) {
        return c.handlers().context.dictation().capture.sessionID;
    }
    static std::optional<concurrency::WallInstant>& captureBoundPressDate(C& c) {
        return c.handlers().context.dictation().capture.pressDate;
    }
    static std::optional<HistoryAccountNamespace>& captureBoundHistoryNamespace(C& c) {
        return c.handlers().context.dictation().capture.historyNamespace;
    }
    static std::optional<concurrency::WallInstant>& sessionStartDate(C& c) {
        return c.handlers().context.dictation().press.sessionStartDate;
    }
    static platform::Uuid& activeSessionID(C& c) { return c.handlers().context.dictation().id; }
    static UndoAudioHolds& undoHolds(C& c) { return c.handlers().undo.holds(); }
    static ReadyResultHandOff& pendingHistoryPayload(C& c) { return c.handlers().results.readyResults(); }
    static std::shared_ptr<RealtimeVivoraCaptureBridge> bridge(C& c) {
        return c.handlers().capture.realtime().bridge();
    }
    static std::optional<platform::Uuid> bridgeSessionID(C& c) { return c.handlers().capture.realtime().sessionID(); }
};

namespace {

using namespace std::chrono_literals;
using CaptureStartAccess = CaptureStartTestAccess;
using CaptureStopResult = std::expected<AudioCaptureSessionResult, AudioCaptureError>;

// A realtime session that notes what reaches it.
class CaptureStartRealtimeSession final : public RealtimeVivoraStreamingSession {
public:
    // Sample count of each appended buffer, in order, so a test can see that captured audio
    // reached the bridge and how much arrived per buffer.
    std::vector<std::size_t> appendedFrames;
    // Counts calls to start() and cancel(), for the one-bridge and teardown checks.
    int starts = 0;
    int cancels = 0;

    concurrency::Task<void> start() override {
        ++starts;
        co_return;
    }
    concurrency::Task<void> append(std::vector<float> samples, double) override {
        appendedFrames.push_back(samples.size());
        co_return;
    }
    concurrency::Task<RealtimeVivoraResult> finish(concurrency::Duration) override {
        co_return RealtimeVivoraResult{"text", std::nullopt, false};
    }
    concurrency::Task<void> cancel() override {
        ++cancels;
        co_return;
    }
};

class DictationSessionCoordinatorCaptureStartTest : public testsupport::SessionCoordinatorFixture {
protected:
    // Runs the coordinator's startup work to idle, so the trace counts and engine state that tests
    // check begin from a settled coordinator.
    DictationSessionCoordinator& makeCaptureStartCoordinator(testsupport::SessionCoordinatorOptions options = {}) {
        auto& made = makeCoordinator(std::move(options));
        time.runUntilIdle();
        return made;
    }

    PendingSessionStart captureStartPending(TranscriptionModel model = TranscriptionModel::tavrin) {
        PendingSessionStart pending;
        // Each call draws a new random ID, so two pendings in one test never share a session.
        pending.sessionID = desktop.crypto().randomUuid();
        pending.hotkeyPressDate = time.wallNow();
        pending.transcriptionModel = model;
        return pending;
    }

    bool engineRunning() { return desktop.audioEngines().isRunning(captureService().currentEngine()); }

    // Counts every event with that name, so a second, duplicate start would show up as 2.
    std::size_t captureStartTraceCount(std::string_view name) {
        std::size_t count = 0;
        for (const auto& event : traceEvents())
            count += event.event == name ? 1 : 0;
        return count;
    }

    // Plays what the user listens to and lets the coordinator pause it during dictation.
    void enableMediaPause() {
        // Turns the pause setting on and gives the simulated now-playing source an item, so the
        // press has something to pause.
        ASSERT_TRUE(defaults().set(MediaPlaybackPauseService::kEnabledKey, platform::PropertyValue(true)));
        desktop.nowPlaying().setItem(platform::NowPlayingItem{true, "com.example.music"});
    }
    // Answers the now-playing queries pending at this moment and then lets their replies run; the
    // pause and a later resume each need a round.
    void nowPlayingAnswers() {
        desktop.nowPlaying().answerAll();
        time.runUntilIdle();
    }
};

TEST_F(DictationSessionCoordinatorCaptureStartTest, ThePressStartsRecordingAtOnceAndBindsTheCaptureToItsSession) {
    auto& c = makeCaptureStartCoordinator();
    const auto pending = captureStartPending();
    const auto pressDate = time.wallNow();
    // The 12 ms gap between press and start becomes delta_from_press_ms=12 in the trace below.
    time.advance(12ms);

    CaptureStartAccess::startOptimisticCapture(c, pending, pressDate);

    // desiredRecording turns true synchronously, before the capture queue has started any engine.
    EXPECT_TRUE(captureService().desiredRecording()) << "requested before the capture queue ran";
    EXPECT_EQ(CaptureStartAccess::captureBoundSessionID(c), pending.sessionID);
    EXPECT_EQ(CaptureStartAccess::captureBoundPressDate(c), pressDate);
    EXPECT_EQ(CaptureStartAccess::sessionStartDate(c), pressDate);
    const auto requested = lastTraceEvent("audio_start_requested");
    ASSERT_TRUE(requested);
    EXPECT_EQ(requested->sessionID, pending.sessionID.upperString());
    // The trace keeps the numbers of the details; their words are checked where the texts are made.
    EXPECT_EQ(requested->details, "delta_from_press_ms=12");
    EXPECT_FALSE(lastTraceEvent("capture_started")) << "the engine starts on the capture queue, later";

    time.runUntilIdle();

    EXPECT_TRUE(engineRunning());
    const auto started = lastTraceEvent("capture_started");
    ASSERT_TRUE(started);
    EXPECT_EQ(started->sessionID, pending.sessionID.upperString());
    // Only the begin step moves the published state, so the press leaves it idle.
    EXPECT_EQ(c.published().state.get(), DictationSessionState::idle()) << "the begin moves the state, not the press";
}

TEST_F(DictationSessionCoordinatorCaptureStartTest, APressWhileACaptureIsRequestedNeitherStartsNorTakesItOver) {
    auto& c = makeCaptureStartCoordinator();
    const auto first = captureStartPending();
    const auto second = captureStartPending();

    CaptureStartAccess::startOptimisticCapture(c, first, first.hotkeyPressDate);
    time.runUntilIdle();
    // The first capture is still bound and recording, so the second press is ignored, not started
    // and not rebound.
    CaptureStartAccess::startOptimisticCapture(c, second, second.hotkeyPressDate);
    time.runUntilIdle();

    EXPECT_EQ(CaptureStartAccess::captureBoundSessionID(c), first.sessionID);
    EXPECT_EQ(captureStartTraceCount("audio_start_requested"), 1u);
    EXPECT_EQ(captureStartTraceCount("capture_started"), 1u);
}

TEST_F(DictationSessionCoordinatorCaptureStartTest, TheBoundNamespaceIsTheActiveOneElseTheMountedOneElseNone) {
    auto& c = makeCaptureStartCoordinator();
    // Mounting by this token makes its namespace the active one, which the first start must bind.
    const auto token = testsupport::accessTokenWithSubject("3F2504E0-4F89-41D3-9A0C-0305E82C33D4");
    ASSERT_TRUE(c.mountHistory(token));
    const auto active = historyStore().namespaceOfAccessToken(token);
    ASSERT_TRUE(active);

    CaptureStartAccess::startOptimisticCapture(c, captureStartPending(), time.wallNow());
    EXPECT_EQ(CaptureStartAccess::captureBoundHistoryNamespace(c), active);
    time.runUntilIdle();
    // Stop before the next start, since a start while a capture is still requested would be
    // ignored.
    CaptureStartAccess::stopAudioCapture(c, CaptureStartAccess::captureBoundSessionID(c).value(), nullptr);
    time.runUntilIdle();

    // The session's account is gone; the store has another one mounted.
    c.unmountAccountState();
    historyStore().unmount();
    // A directory name of 64 'c' characters gives the store a mounted namespace that belongs to no
    // active account.
    const std::string other(64, 'c');
    ASSERT_TRUE(historyStore().mountNamespace(other));
    time.runUntilIdle();
    CaptureStartAccess::startOptimisticCapture(c, captureStartPending(), time.wallNow());
    EXPECT_EQ(CaptureStartAccess::captureBoundHistoryNamespace(c), HistoryAccountNamespace::fromDirectoryName(other));
    time.runUntilIdle();
    CaptureStartAccess::stopAudioCapture(c, CaptureStartAccess::captureBoundSessionID(c).value(), nullptr);
    time.runUntilIdle();

    // None mounted at all.
    historyStore().unmount();
    time.runUntilIdle();
    CaptureStartAccess::startOptimisticCapture(c, captureStartPending(), time.wallNow());
    // With nothing mounted, no namespace is bound at all.
    EXPECT_FALSE(CaptureStartAccess::captureBoundHistoryNamespace(c));
}

// The capture carries its recovery identity: the bound account and the press's session and settings; without a
// spool-form account, none.
TEST_F(DictationSessionCoordinatorCaptureStartTest, TheOptimisticStartHandsTheCaptureItsRecoveryIdentity) {
    auto& c = makeCaptureStartCoordinator();
    const auto token = testsupport::accessTokenWithSubject("3F2504E0-4F89-41D3-9A0C-0305E82C33D5");
    ASSERT_TRUE(c.mountHistory(token));
    const std::string account = historyStore().namespaceOfAccessToken(token)->directoryName();
    auto pending = captureStartPending(TranscriptionModel::tavrin);
    // A non-default mode, so the check shows the press's settings travel into the recovery
    // context.
    pending.textProcessingMode = TextProcessingMode::minimal;

    CaptureStartAccess::startOptimisticCapture(c, pending, time.wallNow());
    time.runUntilIdle();
    const auto identity = captureService().activeRecoveryIdentity();
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->namespaceDirectoryName, account);
    EXPECT_EQ(identity->requestID, pending.sessionID);
    ASSERT_TRUE(identity->context);
    EXPECT_EQ(identity->context->mode, TextProcessingMode::minimal);
    // The context starts in the capturing phase while audio is still being recorded.
    EXPECT_EQ(identity->context->phase, CaptureRecoveryContext::Phase::capturing);
    CaptureStartAccess::stopAudioCapture(c, pending.sessionID, nullptr);
    time.runUntilIdle();

    c.unmountAccountState();
    historyStore().unmount();
    time.runUntilIdle();
    CaptureStartAccess::startOptimisticCapture(c, captureStartPending(), time.wallNow());
    time.runUntilIdle();
    EXPECT_FALSE(captureService().activeRecoveryIdentity()) << "no account mounted";
}

TEST_F(DictationSessionCoordinatorCaptureStartTest, AStartThatFailsBeforeTheSessionRecordsOnlyTracesAndResumesMedia) {
    enableMediaPause();
    auto& c = makeCaptureStartCoordinator();
    // Both queued starts fail with an engine start error.
    desktop.audioEngines().failNextStarts({"device busy", "device still busy"});
    const auto pending = captureStartPending();

    CaptureStartAccess::startOptimisticCapture(c, pending, pending.hotkeyPressDate);
    // Two rounds, one to pause for the press and one to resume after the failure.
    nowPlayingAnswers();
    nowPlayingAnswers();

    const auto failed = lastTraceEvent("audio_start_optimistic_failed");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->sessionID, pending.sessionID.upperString());
    EXPECT_EQ(failed->details, "error_code=engine_start_failed");
    ASSERT_TRUE(failed->metadata);
    EXPECT_EQ(failed->metadata->at("support_failure"), "audio_engine_start_failed");
    EXPECT_EQ(desktop.nowPlaying().pauseCount(), 1);
    EXPECT_EQ(desktop.nowPlaying().playCount(), 1) << "what the press paused plays again";
    EXPECT_EQ(c.published().state.get(), DictationSessionState::idle());
    // No session was recording yet, so the failure only traces and publishes no error.
    EXPECT_EQ(c.published().lastErrorKind.get(), std::nullopt);
    EXPECT_FALSE(captureService().desiredRecording()) << "the begin is free to start its own capture";
    // The binding to the failed session stays until the next start replaces it.
    EXPECT_EQ(CaptureStartAccess::captureBoundSessionID(c), pending.sessionID) << "replaced by the next start";
}

TEST_F(DictationSessionCoordinatorCaptureStartTest, AStartThatFailsWhileItsSessionRecordsEndsTheSessionInError) {
    struct Case {
        AudioCaptureError error;
        DictationErrorKind kind;
        std::string supportFailure;
    };
    const std::vector<Case> cases = {
        {AudioCaptureError::engineStartFailed("device busy"), DictationErrorKind::audioCaptureFailed,
         "audio_engine_start_failed"},
        {AudioCaptureError::recoveryInventoryFull(), DictationErrorKind::captureRecoveryFull,
         "audio_recovery_inventory_full"},
    };
    auto& c = makeCaptureStartCoordinator();
    for (const auto& [error, kind, supportFailure] : cases) {
        const auto sessionID = desktop.crypto().randomUuid();
        // The failure applies only when its session ID matches the active session, so the test
        // makes them match.
        CaptureStartAccess::activeSessionID(c) = sessionID;
        c.transition(DictationSessionEvent::sessionStarted());
        ASSERT_TRUE(c.published().state->is(DictationSessionState::Kind::recording));

        CaptureStartAccess::failOptimisticStart(c, sessionID, error);

        EXPECT_EQ(c.published().state.get(), DictationSessionState::error(error.message()));
        EXPECT_EQ(c.published().progressPhase.get(), DictationProgressPhase::error);
        EXPECT_EQ(c.published().lastErrorKind.get(), kind);
        EXPECT_EQ(c.published().lastErrorMessage.get(), error.message());
        EXPECT_EQ(lastTraceEvent("audio_start_optimistic_failed")->metadata->at("support_failure"), supportFailure);
        // Returning to idle lets the next case's sessionStarted begin a fresh recording.
        c.transition(DictationSessionEvent::returnedToIdle());
    }
}

TEST_F(DictationSessionCoordinatorCaptureStartTest, AFailedStartOfAnotherSessionLeavesTheRecordingAlone) {
    auto& c = makeCaptureStartCoordinator();
    CaptureStartAccess::activeSessionID(c) = desktop.crypto().randomUuid();
    c.transition(DictationSessionEvent::sessionStarted());

    // A random ID that does not match the active session, so the failure is traced but the
    // recording keeps going.
    CaptureStartAccess::failOptimisticStart(c, desktop.crypto().randomUuid(),
                                            AudioCaptureError::engineStartFailed("device busy"));

    EXPECT_TRUE(c.published().state->is(DictationSessionState::Kind::recording));
    EXPECT_EQ(c.published().lastErrorKind.get(), std::nullopt);
    EXPECT_TRUE(lastTraceEvent("audio_start_optimistic_failed"));
}

TEST_F(DictationSessionCoordinatorCaptureStartTest, AStartThatCompletesAfterTheCoordinatorIsGoneIsDropped) {
    auto& c = makeCaptureStartCoordinator();
    CaptureStartAccess::startOptimisticCapture(c, captureStartPending(), time.wallNow());
    const std::weak_ptr<DictationSessionCoordinator> weak = coordinator;

    // Drops the fixture's only strong reference while the start's completion is still queued.
    coordinator.reset();
    // Running the queue delivers the completion, which must find no coordinator and do nothing.
    time.runUntilIdle();

    EXPECT_TRUE(weak.expired()) << "the pending completion does not keep the coordinator alive";
}

TEST_F(DictationSessionCoordinatorCaptureStartTest, TheDiscardingStopCompletesOnTheMainThreadWithTheCapture) {
    auto& c = makeCaptureStartCoordinator();
    const auto pending = captureStartPending();
    CaptureStartAccess::startOptimisticCapture(c, pending, pending.hotkeyPressDate);
    time.runUntilIdle();
    desktop.audioEngines().deliver(captureService().currentEngine(),
                                   platform::sim::SimTapBufferSpec::constant(0.25f, 4800));
    time.runUntilIdle();

    std::vector<CaptureStopResult> results;
    // The completion checks that it runs on the main queue, not on the capture queue that did the
    // stop.
    CaptureStartAccess::stopAudioCapture(c, pending.sessionID, [&](CaptureStopResult result) {
        EXPECT_TRUE(time.main().isCurrent());
        results.push_back(std::move(result));
    });
    time.runUntilIdle();

    ASSERT_EQ(results.size(), 1u);
    ASSERT_TRUE(results[0].has_value());
    EXPECT_EQ(results[0]->samples.size(), 4800u);
    EXPECT_FALSE(engineRunning());
    EXPECT_FALSE(lastTraceEvent("audio_stop_stall"));
    EXPECT_FALSE(lastTraceEvent("audio_stop_anomaly"));
}

TEST_F(DictationSessionCoordinatorCaptureStartTest, ASlowStopLeavesAStallAndAnAnomalyInTheTraceOfItsSession) {
    auto& c = makeCaptureStartCoordinator();
    const auto pending = captureStartPending();
    CaptureStartAccess::startOptimisticCapture(c, pending, pending.hotkeyPressDate);
    time.runUntilIdle();
    // Each engine stop call takes 600 ms, past the 500 ms stall threshold seen in the trace.
    desktop.audioEngines().setCallDuration(platform::sim::SimAudioEngineCall::stop, 600ms);

    int completions = 0;
    CaptureStartAccess::stopAudioCapture(c, pending.sessionID, [&](CaptureStopResult) { ++completions; });
    // Two seconds covers both 600 ms stops, so the completion has run by the checks.
    time.advance(2s);

    EXPECT_EQ(completions, 1);
    // The engine's stop hangs twice: once stopping, once in the rebuild after the stop.
    std::vector<std::string> stalls;
    for (const auto& event : traceEvents()) {
        if (event.event == "audio_stop_stall") {
            EXPECT_EQ(event.sessionID, pending.sessionID.upperString());
            stalls.push_back(event.details);
        }
    }
    // The first stall is traced 500 ms into the stop. The stop ends at 600 ms, the rebuild's stop
    // stalls 500 ms later at 1100 ms, and the rebuild ends at 1200 ms, the total the anomaly
    // reports.
    EXPECT_EQ(stalls,
              (std::vector<std::string>{
                  "stop_stall=true stop_stage=engine_stop stop_stage_elapsed_ms=500 stop_elapsed_ms=500",
                  "stop_stall=true stop_stage=rebuild_after_stop stop_stage_elapsed_ms=500 stop_elapsed_ms=1100",
              }));
    const auto anomaly = lastTraceEvent("audio_stop_anomaly");
    ASSERT_TRUE(anomaly);
    EXPECT_EQ(anomaly->sessionID, pending.sessionID.upperString());
    EXPECT_TRUE(anomaly->details.starts_with("stop_anomaly=true capture_path=av_audio_engine ")) << anomaly->details;
    EXPECT_NE(anomaly->details.find(" stop_total_ms=1200"), std::string::npos) << anomaly->details;
}

TEST_F(DictationSessionCoordinatorCaptureStartTest, AnAbandonedSessionStopsOnlyTheCaptureBoundToIt) {
    auto& c = makeCaptureStartCoordinator();
    const auto pending = captureStartPending();
    CaptureStartAccess::startOptimisticCapture(c, pending, pending.hotkeyPressDate);
    time.runUntilIdle();

    // An ID the capture is not bound to releases nothing, and the engine and binding stay as they
    // were.
    EXPECT_FALSE(CaptureStartAccess::releaseCaptureBoundTo(c, desktop.crypto().randomUuid()));
    time.runUntilIdle();
    EXPECT_TRUE(engineRunning());
    EXPECT_EQ(CaptureStartAccess::captureBoundSessionID(c), pending.sessionID);

    // The bound ID stops the engine and clears both the session and the press date.
    EXPECT_TRUE(CaptureStartAccess::releaseCaptureBoundTo(c, pending.sessionID));
    time.runUntilIdle();
    EXPECT_FALSE(engineRunning());
    EXPECT_FALSE(captureService().desiredRecording());
    EXPECT_EQ(CaptureStartAccess::captureBoundSessionID(c), std::nullopt);
    EXPECT_EQ(CaptureStartAccess::captureBoundPressDate(c), std::nullopt);
}

// The coordinator tells its undo holds which pending result owns a recording's spool file: the result of the session
// that held the audio, or an undo's result (a session ID of its own) that carries the held audio's lease on.
TEST_F(DictationSessionCoordinatorCaptureStartTest, HeldUndoAudioIsForgottenAndItsSpoolFileDiscardedUnlessStillNeeded) {
    testsupport::CaptureSpoolTestWorld spool;
    // The privacy discards delete a spool file once no lease holds it, so the file's survival
    // shows whether something still references it.
    const auto discards = spool.makePrivacyDiscards();
    auto& c = makeCaptureStartCoordinator();
    enum class Owner { nothing, pendingResult, undoResult, unrelatedResult, finalization };
    struct Case {
        const char* name;
        Owner owner;
        bool fileStays;
    };
    const std::vector<Case> cases = {
        {"needed by nothing else", Owner::nothing, false},
        {"the result waiting for history", Owner::pendingResult, true},
        {"the undo's result, under a session ID of its own", Owner::undoResult, true},
        {"another recording's result", Owner::unrelatedResult, false},
        {"the capture finalization works on", Owner::finalization, true},
    };
    for (const auto& [name, owner, fileStays] : cases) {
        SCOPED_TRACE(name);
        // Each case writes its own four-record spool file, so one case's file cannot hide
        // another's discard.
        const auto file = spool.writeIdentitySpool(testsupport::spoolIdentity(), 4);
        HeldUndoAudio held;
        held.sessionID = desktop.crypto().randomUuid();
        held.captureResult.recoveryLease = AudioCaptureRecoveryLease::make(
            spool.files().readRecord(file, spool.directory()), spool.directory(), discards);
        CaptureStartAccess::undoHolds(c).hold(held);
        PendingHistoryPayload payload;
        // Only the pending-result case shares the held session's ID; the others use a fresh one.
        payload.requestID = owner == Owner::pendingResult ? held.sessionID : desktop.crypto().randomUuid();
        // The undo case carries the held lease under a different request ID, so the file stays
        // because of the shared lease, not a matching session.
        payload.recoveryLease = owner == Owner::undoResult ? held.captureResult.recoveryLease : nullptr;
        // The unrelated case also holds a payload, but one that has neither the ID nor the lease,
        // so the file is discarded.
        if (owner == Owner::pendingResult || owner == Owner::undoResult || owner == Owner::unrelatedResult)
            CaptureStartAccess::pendingHistoryPayload(c).hold(payload);
        if (owner == Owner::finalization)
            CaptureStartAccess::undoHolds(c).setFinalizingCapture(held);

        // Forgets the held audio in every case; only the file's fate depends on the owner.
        c.handlers().undo.discardHeldUndoAudio();
        // The spool world has its own clock, and the discard runs on it.
        spool.time().runUntilIdle();

        EXPECT_EQ(c.handlers().undo.holds().held(), std::nullopt);
        EXPECT_EQ(std::filesystem::exists(file), fileStays);
        // Drops every remaining reference so the file is gone before the next case writes a new
        // one.
        CaptureStartAccess::pendingHistoryPayload(c).forget();
        CaptureStartAccess::undoHolds(c).forgetFinalizingCapture();
        payload.recoveryLease.reset();
        held.captureResult.recoveryLease.reset();
        spool.time().runUntilIdle();
    }
}

TEST_F(DictationSessionCoordinatorCaptureStartTest, ARealtimeDictationGetsOneBridgeThatReceivesTheCapturedAudio) {
    auto session = std::make_shared<CaptureStartRealtimeSession>();
    testsupport::SessionCoordinatorOptions options;
    options.realtimeSessionFactory = [session](auto&&...) {
        return std::static_pointer_cast<RealtimeVivoraStreamingSession>(session);
    };
    auto& c = makeCaptureStartCoordinator(std::move(options));
    const auto pending = captureStartPending(TranscriptionModel::vivoraV2Realtime);

    CaptureStartAccess::prepareRealtimeVivoraBridge(c, pending);
    const auto bridge = CaptureStartAccess::bridge(c);
    // A second prepare for the same session must reuse the existing bridge, not open another.
    CaptureStartAccess::prepareRealtimeVivoraBridge(c, pending); // the begin's call after the microphone check
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(CaptureStartAccess::bridge(c), bridge) << "one bridge per session";
    EXPECT_EQ(CaptureStartAccess::bridgeSessionID(c), pending.sessionID);

    CaptureStartAccess::startOptimisticCapture(c, pending, pending.hotkeyPressDate);
    time.runUntilIdle();
    desktop.audioEngines().deliver(captureService().currentEngine(),
                                   platform::sim::SimTapBufferSpec::constant(0.2f, 1024));
    time.runUntilIdle();

    EXPECT_EQ(session->starts, 1) << "the bootstrap opened the streaming session once";
    // The single delivered buffer reaches the session as one append of 1024 samples.
    EXPECT_EQ(session->appendedFrames, (std::vector<std::size_t>{1024}));
}

TEST_F(DictationSessionCoordinatorCaptureStartTest, APressWithAnotherModelTearsTheRealtimeBridgeDown) {
    auto session = std::make_shared<CaptureStartRealtimeSession>();
    testsupport::SessionCoordinatorOptions options;
    options.realtimeSessionFactory = [session](auto&&...) {
        return std::static_pointer_cast<RealtimeVivoraStreamingSession>(session);
    };
    auto& c = makeCaptureStartCoordinator(std::move(options));
    CaptureStartAccess::prepareRealtimeVivoraBridge(c, captureStartPending(TranscriptionModel::vivoraV2Realtime));
    time.runUntilIdle();
    ASSERT_NE(CaptureStartAccess::bridge(c), nullptr);

    // A press for a non-realtime model cancels the prepared streaming session and clears the
    // bridge and its session ID.
    CaptureStartAccess::prepareRealtimeVivoraBridge(c, captureStartPending(TranscriptionModel::tavrin));
    time.runUntilIdle();

    EXPECT_EQ(CaptureStartAccess::bridge(c), nullptr);
    EXPECT_EQ(CaptureStartAccess::bridgeSessionID(c), std::nullopt);
    EXPECT_EQ(session->cancels, 1);
    // Audio captured now goes nowhere.
    CaptureStartAccess::startOptimisticCapture(c, captureStartPending(), time.wallNow());
    time.runUntilIdle();
    desktop.audioEngines().deliver(captureService().currentEngine(),
                                   platform::sim::SimTapBufferSpec::constant(0.2f, 1024));
    time.runUntilIdle();
    EXPECT_TRUE(session->appendedFrames.empty());
}

} // namespace
} // namespace orvane
