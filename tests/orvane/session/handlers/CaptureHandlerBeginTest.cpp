/*
 * Tests the capture handler's session begin, a coroutine that turns a hotkey press into a
 * recording session. A press may first start an optimistic capture bound to its pending start; the
 * begin then checks the session state, the tap-to-lock bring-up owner and the microphone
 * permission, waiting on the system prompt when the status is undetermined. It then adopts or
 * starts capture and moves to recording, or ends ignored, rejected, aborted, stale, degraded or in
 * error. SessionBeginTestAccess spawns the begin on the runtime's main executor and exposes the
 * dictation context's press, capture, history and undo fields.
 */
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "orvane/capture/AudioCaptureService.h"
#include "orvane/capture/MediaPlaybackPauseService.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/transcription/TranscriptionManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace orvane {

// Reaches the coordinator's handlers for these tests; every accessor returns a reference into the
// live context, so writes take effect on the coordinator itself.
struct SessionBeginTestAccess {
    using C = DictationSessionCoordinator;
    // The begin runs as a spawned task on the main executor; the returned handle lets a test check
    // isDone after draining the fake clock.
    static concurrency::TaskHandle<void> begin(C& c, std::optional<PendingSessionStart> pending, std::string source) {
        return concurrency::spawn(c.handlers().context.runtime().main(),
                                  c.handlers().capture.beginSession(std::move(pending), std::move(source)));
    }
    // Starts capture as a press would, bound to the pending start and timed from its press date.
    static void startOptimisticCapture(C& c, const PendingSessionStart& pending) {
        c.handlers().capture.startOptimisticCapture(pending, pending.hotkeyPressDate);
    }
    static bool& hotkeyIsHeld(C& c) { return c.handlers().context.dictation().press.hotkeyIsHeld; }
    static TapToggleBringUpState& bringUp(C& c) { return c.handlers().context.dictation().press.tapToggleBringUpState; }
    static std::optional<platform::Uuid>& captureBoundSessionID(C& c) {
        return c.handlers().context.dictation().capture.sessionID;
    }
    static platform::Uuid& activeSessionID(C& c) { return c.handlers().context.dictation().id; }
    static std::optional<HistoryWriteLease>& activeHistoryWriteLease(C& c) {
        return c.handlers().context.dictation().historyWriteLease;
    }
    static std::optional<HistoryAccountNamespace>& activeCaptureHistoryNamespace(C& c) {
        return c.handlers().context.dictation().captureHistoryNamespace;
    }
    static TranscriptionModel& activeTranscriptionModel(C& c) {
        return c.handlers().context.dictation().transcriptionModel;
    }
    static TextProcessingMode& activeTextProcessingMode(C& c) {
        return c.handlers().context.dictation().textProcessingMode;
    }
    static std::uint64_t& dictationPressGeneration(C& c) {
        return c.handlers().context.dictation().press.dictationPressGeneration;
    }
    static UndoAudioHolds& undoHolds(C& c) { return c.handlers().undo.holds(); }
    static UndoInFlight& undoInFlight(C& c) { return c.handlers().undo.inFlight(); }
    static std::shared_ptr<InjectionCancellationToken>& activeCancelToken(C& c) {
        return c.handlers().context.dictation().cancelToken;
    }
    static std::optional<concurrency::WallInstant>& sessionStartDate(C& c) {
        return c.handlers().context.dictation().press.sessionStartDate;
    }
    static std::optional<double>& doubleTapAnchorPressUptime(C& c) {
        return c.handlers().context.dictation().press.doubleTapAnchorPressUptime;
    }
};

namespace {

using namespace std::chrono_literals;
using BeginAccess = SessionBeginTestAccess;
using BeginKind = DictationSessionState::Kind;

// Subject carried by the access token that mounts an account in the last test.
constexpr const char* kBeginAccountSubject = "3F2504E0-4F89-41D3-9A0C-0305E82C3301";

// An access token whose payload names `subject` (base64url, no padding); the history reads nothing else of it.
std::string sessionBeginAccessToken(std::string_view subject) {
    // The payload is a JSON object holding only the subject under sub.
    const std::string payload = std::string(R"({"sub":")") + std::string(subject) + R"("})";
    static constexpr char kBeginTokenAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string encoded;
    // value accumulates bits and bits counts how many are still unemitted; each byte adds eight,
    // and whenever six or more wait, the top six become one alphabet character. Three bytes give
    // 24 bits and four characters with none left over. value is unsigned, so bits shifted past its
    // width wrap away without undefined behaviour and the 0x3F mask ignores them.
    unsigned value = 0;
    int bits = 0;
    for (const unsigned char byte : payload) {
        value = (value << 8) | byte;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            encoded += kBeginTokenAlphabet[(value >> bits) & 0x3F];
        }
    }
    // Leftover bits, two or four, are shifted up and zero-filled into one last character with no
    // padding: one trailing byte leaves 8 bits, one character takes six, and the remaining two are
    // shifted left by four.
    if (bits > 0)
        encoded += kBeginTokenAlphabet[(value << (6 - bits)) & 0x3F];
    // A fixed header segment and a literal signature surround the encoded payload, giving the
    // three dot-separated parts of a token.
    return "eyJhbGciOiJub25lIn0." + encoded + ".signature";
}

// Fixture for the begin tests; makeBeginCoordinator must run first, since the other helpers read
// the coordinator it makes.
class DictationSessionCoordinatorSessionBeginTest : public testsupport::SessionCoordinatorFixture {
protected:
    // Hold-to-talk unless the test asks otherwise (an unset mode reads as tap-to-lock).
    DictationSessionCoordinator& makeBeginCoordinator(testsupport::SessionCoordinatorOptions options = {}) {
        // An unset mode would read as tap-to-lock, so hold-to-talk is filled in only when the test
        // leaves the mode empty.
        if (!options.recordingActivationMode)
            options.recordingActivationMode = "holdToTalk";
        auto& made = makeCoordinator(std::move(options));
        time.runUntilIdle();
        // The key counts as held, as after a real press; a begin waiting on the microphone prompt
        // abandons the start if it finds the key released.
        BeginAccess::hotkeyIsHeld(made) = true;
        return made;
    }

    // Each call draws a fresh session id from the fake crypto and stamps the press at the current
    // fake time, so a later advance shows up as delay from the press.
    PendingSessionStart beginPending() {
        PendingSessionStart pending;
        pending.sessionID = desktop.crypto().randomUuid();
        pending.hotkeyPressDate = time.wallNow();
        pending.capturedFocusTargetDescription = "TextEdit AXTextArea";
        pending.textProcessingMode = TextProcessingMode::minimal;
        pending.transcriptionModel = TranscriptionModel::tavrin;
        return pending;
    }

    const DictationSessionState& beginState() { return coordinator->published().state.get(); }
    // Counts events by exact name across the whole trace, start-up events included.
    std::size_t beginTraceCount(std::string_view name) {
        std::size_t count = 0;
        for (const auto& event : traceEvents())
            count += event.event == name ? 1 : 0;
        return count;
    }
    bool beginEngineRunning() { return desktop.audioEngines().isRunning(captureService().currentEngine()); }

    // Turns media pausing on and reports something playing, so an optimistic capture pauses it and
    // a stopped capture plays it again.
    void enableBeginMediaPause() {
        ASSERT_TRUE(defaults().set(MediaPlaybackPauseService::kEnabledKey, platform::PropertyValue(true)));
        desktop.nowPlaying().setItem(platform::NowPlayingItem{true, "com.example.music"});
    }
    // Answers every pending now-playing query and drains, letting a pause or resume that waits on
    // those answers finish.
    void beginNowPlayingAnswers() {
        desktop.nowPlaying().answerAll();
        time.runUntilIdle();
    }
};

TEST_F(DictationSessionCoordinatorSessionBeginTest, WithTheMicrophoneAllowedTheBeginAdoptsThePressCaptureAndRecords) {
    auto& c = makeBeginCoordinator();
    const auto pending = beginPending();
    // The press's capture starts first; the begin then adopts it instead of asking the engine a
    // second time.
    BeginAccess::startOptimisticCapture(c, pending);
    time.runUntilIdle();
    // Generation before the begin; the begin advances it by exactly one.
    const auto generation = BeginAccess::dictationPressGeneration(c);

    auto begun = BeginAccess::begin(c, pending, "direct");
    time.runUntilIdle();

    ASSERT_TRUE(begun.isDone());
    EXPECT_EQ(beginState(), DictationSessionState::recording());
    EXPECT_EQ(BeginAccess::activeSessionID(c), pending.sessionID);
    EXPECT_EQ(BeginAccess::dictationPressGeneration(c), generation + 1);
    EXPECT_EQ(beginTraceCount("audio_start_requested"), 1u) << "no second start";
    EXPECT_EQ(beginTraceCount("capture_started"), 2u) << "the press's start, then the adoption";
    const auto checked = lastTraceEvent("microphone_permission_checked");
    ASSERT_TRUE(checked);
    // An already authorized microphone is checked without waiting, so the await reads 0.0 ms.
    EXPECT_EQ(checked->details, "status=authorized await_ms=0.0");
    EXPECT_EQ(checked->metadata->at("support_failure"), "microphone_authorized");
    EXPECT_EQ(c.published().capturedFocusTargetDescription.get(), "TextEdit AXTextArea");
    EXPECT_EQ(c.published().lastTranscriptionDebugMessage.get(), "Recording in progress.");
    EXPECT_EQ(BeginAccess::activeTextProcessingMode(c), TextProcessingMode::minimal);
    EXPECT_EQ(BeginAccess::sessionStartDate(c), pending.hotkeyPressDate);
    EXPECT_TRUE(BeginAccess::doubleTapAnchorPressUptime(c));
    EXPECT_TRUE(beginEngineRunning());
}

TEST_F(DictationSessionCoordinatorSessionBeginTest,
       TheFirstDictationWaitsForTheUserToAllowTheMicrophoneThenStartsCapture) {
    testsupport::SessionCoordinatorOptions options;
    options.microphone = platform::MicrophoneAuthorization::notDetermined;
    auto& c = makeBeginCoordinator(std::move(options));
    const auto pending = beginPending();

    auto begun = BeginAccess::begin(c, pending, "direct");
    time.runUntilIdle();
    // With the status undetermined the begin waits on the system prompt without touching state or
    // capture.
    ASSERT_EQ(desktop.permissions().pendingMicrophoneRequests(), 1u) << "the system prompt is up";
    EXPECT_EQ(beginState(), DictationSessionState::idle()) << "no state change while the prompt waits";
    EXPECT_FALSE(captureService().desiredRecording());

    // The press date was taken at the current time, so answering after 2345 ms gives
    // await_ms=2345.0 and a start 2345 ms after the press.
    time.advance(2345ms);
    desktop.permissions().answerMicrophonePrompt(true);
    time.runUntilIdle();

    ASSERT_TRUE(begun.isDone());
    const auto checked = lastTraceEvent("microphone_permission_checked");
    ASSERT_TRUE(checked);
    EXPECT_EQ(checked->details, "status=authorized await_ms=2345.0");
    EXPECT_EQ(c.published().microphonePermissionStatus.get(), MicrophonePermissionStatus::authorized);
    const auto requested = lastTraceEvent("audio_start_requested");
    ASSERT_TRUE(requested);
    EXPECT_EQ(requested->details, "delta_from_press_ms=2345");
    EXPECT_EQ(beginTraceCount("capture_started"), 1u);
    EXPECT_EQ(beginState(), DictationSessionState::recording());
    EXPECT_EQ(BeginAccess::captureBoundSessionID(c), pending.sessionID);
    EXPECT_TRUE(beginEngineRunning());
}

// The begin's own start carries the recovery identity of the session's capture account.
TEST_F(DictationSessionCoordinatorSessionBeginTest, TheBeginsOwnStartHandsTheCaptureItsRecoveryIdentity) {
    testsupport::SessionCoordinatorOptions options;
    options.microphone = platform::MicrophoneAuthorization::notDetermined;
    auto& c = makeBeginCoordinator(std::move(options));
    // Mounting the fixture's account before the begin gives the capture a namespace to record in
    // its recovery identity, with the session id as the request id.
    ASSERT_TRUE(historyStore().mountNamespace(testsupport::kSessionFixtureAccountNamespace));
    const auto pending = beginPending();

    auto begun = BeginAccess::begin(c, pending, "direct");
    time.runUntilIdle();
    desktop.permissions().answerMicrophonePrompt(true);
    time.runUntilIdle();
    ASSERT_TRUE(begun.isDone());
    ASSERT_EQ(beginState(), DictationSessionState::recording());
    const auto identity = captureService().activeRecoveryIdentity();
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->namespaceDirectoryName, testsupport::kSessionFixtureAccountNamespace);
    EXPECT_EQ(identity->requestID, pending.sessionID);
}

TEST_F(DictationSessionCoordinatorSessionBeginTest, ReleasingTheKeyWhileThePromptIsUpAbandonsTheStartWithAHint) {
    testsupport::SessionCoordinatorOptions options;
    options.microphone = platform::MicrophoneAuthorization::notDetermined;
    auto& c = makeBeginCoordinator(std::move(options));

    auto begun = BeginAccess::begin(c, beginPending(), "direct");
    time.runUntilIdle();
    // The key is released while the prompt is up, so the yes that follows comes too late: the
    // begin abandons the start and leaves a hint naming the shortcut.
    BeginAccess::hotkeyIsHeld(c) = false;
    desktop.permissions().answerMicrophonePrompt(true);
    time.runUntilIdle();

    ASSERT_TRUE(begun.isDone());
    EXPECT_TRUE(lastTraceEvent("begin_session_aborted_hotkey_released"));
    EXPECT_EQ(c.published().lastHotkeyDebugMessage.get(),
              "Microphone permission changed while the shortcut was no longer held. Press and hold Right Option again "
              "to start dictation.");
    // The launch trace's last line carries the abort with its reason.
    ASSERT_FALSE(launchTraceLines.empty());
    EXPECT_EQ(launchTraceLines.back(),
              "begin_session_aborted_hotkey_released reason=release_during_mic_permission_check");
    EXPECT_EQ(beginState(), DictationSessionState::idle());
    EXPECT_FALSE(captureService().desiredRecording());
}

TEST_F(DictationSessionCoordinatorSessionBeginTest, ADeniedMicrophoneDegradesTheSessionAndStopsThePressCapture) {
    testsupport::SessionCoordinatorOptions options;
    options.microphone = platform::MicrophoneAuthorization::notDetermined;
    auto& c = makeBeginCoordinator(std::move(options));
    const auto pending = beginPending();
    BeginAccess::startOptimisticCapture(c, pending); // a press may start one while the status reads otherwise
    time.runUntilIdle();

    auto begun = BeginAccess::begin(c, pending, "direct");
    time.runUntilIdle();
    // Denying the prompt blocks the session: the state degrades for the microphone, and the
    // press's capture is stopped and unbound.
    desktop.permissions().answerMicrophonePrompt(false);
    time.runUntilIdle();

    ASSERT_TRUE(begun.isDone());
    const auto blocked = lastTraceEvent("begin_session_blocked");
    ASSERT_TRUE(blocked);
    EXPECT_EQ(blocked->metadata->at("support_failure"), "blocked_microphone_permission");
    EXPECT_EQ(beginState(), DictationSessionState::degraded({DictationBlockingReason::microphonePermission}));
    EXPECT_EQ(c.published().progressPhase.get(), DictationProgressPhase::needsAttention);
    EXPECT_FALSE(beginEngineRunning());
    EXPECT_EQ(BeginAccess::captureBoundSessionID(c), std::nullopt);
}

TEST_F(DictationSessionCoordinatorSessionBeginTest, ABeginInABusyStateIsIgnoredAndAnErrorStateDropsThePressCapture) {
    enableBeginMediaPause();
    auto& c = makeBeginCoordinator();
    // Finalizing: ignored, the capture is left to the session that owns the state.
    c.transition(DictationSessionEvent::sessionStarted());
    c.transition(DictationSessionEvent::sessionStopRequested());
    // A finalizing session owns the capture, so the begin only traces that it was ignored, along
    // with the current state.
    auto ignored = BeginAccess::begin(c, beginPending(), "direct");
    time.runUntilIdle();
    ASSERT_TRUE(ignored.isDone());
    auto event = lastTraceEvent("begin_session_ignored");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->state, "finalizing");
    EXPECT_EQ(beginState(), DictationSessionState::finalizing());

    // Error with the press's capture bound to the begin's session: the capture stops and the media plays again.
    c.published().state = DictationSessionState::error("boom");
    const auto pending = beginPending();
    BeginAccess::startOptimisticCapture(c, pending);
    // The press's capture pauses the playing media once before the begin.
    beginNowPlayingAnswers();
    ASSERT_EQ(desktop.nowPlaying().pauseCount(), 1);
    // Beginning in error is also ignored, but the press capture bound to this session is stopped
    // and unbound, and the media plays again once the now-playing queries are answered.
    auto dropped = BeginAccess::begin(c, pending, "queued");
    time.runUntilIdle();
    beginNowPlayingAnswers();

    ASSERT_TRUE(dropped.isDone());
    EXPECT_EQ(lastTraceEvent("begin_session_ignored")->state, "error");
    EXPECT_FALSE(captureService().desiredRecording());
    EXPECT_FALSE(beginEngineRunning());
    EXPECT_EQ(BeginAccess::captureBoundSessionID(c), std::nullopt);
    EXPECT_EQ(desktop.nowPlaying().playCount(), 1);
}

TEST_F(DictationSessionCoordinatorSessionBeginTest, InTapToLockModeOnlyTheSessionOwningTheBringUpBegins) {
    testsupport::SessionCoordinatorOptions options;
    options.recordingActivationMode = "tapToggle";
    auto& c = makeBeginCoordinator(std::move(options));

    // In tap-to-lock, without a bring-up owned by this session, the begin is rejected before any
    // start.
    auto rejected = BeginAccess::begin(c, beginPending(), "direct");
    time.runUntilIdle();
    ASSERT_TRUE(rejected.isDone());
    EXPECT_TRUE(lastTraceEvent("begin_session_rejected_missing_tap_owner"));
    EXPECT_EQ(beginState(), DictationSessionState::idle());
    EXPECT_EQ(beginTraceCount("begin_session_started"), 0u);

    const auto owned = beginPending();
    // Marking the bring-up as starting for this session id makes it the owner, and the begin
    // proceeds to recording.
    BeginAccess::bringUp(c).phase = TapToggleBringUpState::Phase::starting(owned.sessionID);
    auto begun = BeginAccess::begin(c, owned, "direct");
    time.runUntilIdle();
    ASSERT_TRUE(begun.isDone());
    EXPECT_EQ(beginState(), DictationSessionState::recording());
}

TEST_F(DictationSessionCoordinatorSessionBeginTest, ASecondTapDuringThePromptMakesTheBeginStale) {
    testsupport::SessionCoordinatorOptions options;
    options.recordingActivationMode = "tapToggle";
    options.microphone = platform::MicrophoneAuthorization::notDetermined;
    auto& c = makeBeginCoordinator(std::move(options));
    const auto pending = beginPending();
    BeginAccess::bringUp(c).phase = TapToggleBringUpState::Phase::starting(pending.sessionID);

    auto begun = BeginAccess::begin(c, pending, "direct");
    time.runUntilIdle();
    BeginAccess::bringUp(c).phase = TapToggleBringUpState::Phase::idle(); // the quick second tap cancelled it
    // The prompt is answered 800 ms later; the begin finds it no longer owns the bring-up, traces
    // the wait as stale and never records a permission check.
    time.advance(800ms);
    desktop.permissions().answerMicrophonePrompt(true);
    time.runUntilIdle();

    ASSERT_TRUE(begun.isDone());
    const auto stale = lastTraceEvent("begin_session_stale_after_microphone_await");
    ASSERT_TRUE(stale);
    EXPECT_EQ(stale->details, "await_ms=800.0");
    EXPECT_FALSE(lastTraceEvent("microphone_permission_checked"));
    EXPECT_EQ(beginState(), DictationSessionState::idle());
}

TEST_F(DictationSessionCoordinatorSessionBeginTest, AnEngineThatCannotStartEndsTheSessionInError) {
    auto& c = makeBeginCoordinator();
    // Two queued start failures; the expected message is built from the second, so the begin's
    // start went past the first failure before giving up.
    desktop.audioEngines().failNextStarts({"device busy", "device still busy"});
    const auto pending = beginPending();

    auto begun = BeginAccess::begin(c, pending, "direct");
    time.runUntilIdle();

    ASSERT_TRUE(begun.isDone());
    const auto failed = lastTraceEvent("capture_start_failed");
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->details, "error_code=engine_start_failed");
    EXPECT_EQ(failed->metadata->at("support_failure"), "audio_engine_start_failed");
    const auto message = AudioCaptureError::engineStartFailed("device still busy").message();
    EXPECT_EQ(beginState(), DictationSessionState::error(message));
    EXPECT_EQ(c.published().lastErrorKind.get(), DictationErrorKind::audioCaptureFailed);
    EXPECT_EQ(c.published().lastErrorMessage.get(), message);
    EXPECT_EQ(c.published().progressPhase.get(), DictationProgressPhase::error);
    EXPECT_FALSE(captureService().desiredRecording());
    EXPECT_EQ(BeginAccess::captureBoundSessionID(c), pending.sessionID) << "a later release finds nothing to stop";

    // The error state lasts 600 ms: still error at 599 ms, idle one millisecond later.
    time.advance(599ms);
    EXPECT_TRUE(beginState().is(BeginKind::error));
    time.advance(1ms);
    EXPECT_EQ(beginState(), DictationSessionState::idle());
}

TEST_F(DictationSessionCoordinatorSessionBeginTest, TheBeginClearsWhatThePreviousDictationLeft) {
    auto& c = makeBeginCoordinator();
    // Leftovers a previous dictation could leave: text, an error, the limit flag, held undo audio,
    // a restore token and a cancel token.
    c.published().transcript = std::string("previous text");
    c.published().lastErrorKind = DictationErrorKind::transcriptionUnavailable;
    c.published().lastErrorMessage = std::string("previous failure");
    c.published().recordingAutoStoppedAtLimit = true;
    HeldUndoAudio held;
    held.sessionID = desktop.crypto().randomUuid();
    BeginAccess::undoHolds(c).hold(held);
    const auto undoToken = BeginAccess::undoInFlight(c).issueRestoreToken();
    const auto previousCancelToken = BeginAccess::activeCancelToken(c);

    auto begun = BeginAccess::begin(c, std::nullopt, "queued"); // without a press the begin makes its own start
    time.runUntilIdle();

    ASSERT_TRUE(begun.isDone());
    EXPECT_EQ(beginState(), DictationSessionState::recording());
    EXPECT_EQ(c.published().transcript.get(), "");
    EXPECT_EQ(c.published().lastErrorKind.get(), std::nullopt);
    EXPECT_EQ(c.published().lastErrorMessage.get(), std::nullopt);
    EXPECT_FALSE(c.published().recordingAutoStoppedAtLimit.get());
    EXPECT_EQ(BeginAccess::undoHolds(c).held(), std::nullopt);
    // The outstanding restore token is cancelled and cleared, and the session gets a fresh,
    // uncancelled cancel token.
    EXPECT_TRUE(undoToken->isCancelled);
    EXPECT_EQ(c.handlers().undo.inFlight().restoreToken(), nullptr);
    EXPECT_NE(BeginAccess::activeCancelToken(c), previousCancelToken);
    EXPECT_FALSE(BeginAccess::activeCancelToken(c)->isCancelled);
    EXPECT_EQ(BeginAccess::activeHistoryWriteLease(c), std::nullopt) << "no account is mounted";
    EXPECT_EQ(BeginAccess::activeCaptureHistoryNamespace(c), std::nullopt);
    EXPECT_TRUE(lastTraceEvent("begin_session_started"));
}

TEST_F(DictationSessionCoordinatorSessionBeginTest,
       WithAnAccountMountedTheSessionWritesUnderItsLeaseAndPreparesTheUpload) {
    auto& c = makeBeginCoordinator();
    // Mounting with a token whose payload names the test subject gives the history store a mounted
    // namespace.
    ASSERT_TRUE(c.mountHistory(sessionBeginAccessToken(kBeginAccountSubject)));
    time.runUntilIdle();
    const auto mounted = historyStore().mountedNamespace();
    ASSERT_TRUE(mounted);
    const auto pending = beginPending();
    BeginAccess::startOptimisticCapture(c, pending); // bound to the mounted account at the press
    time.runUntilIdle();

    auto begun = BeginAccess::begin(c, pending, "direct");
    time.runUntilIdle();

    ASSERT_TRUE(begun.isDone());
    ASSERT_EQ(beginState(), DictationSessionState::recording());
    // The session adopts the namespace mounted at the press and writes under the store's current
    // lease.
    EXPECT_EQ(BeginAccess::activeCaptureHistoryNamespace(c), mounted);
    EXPECT_EQ(BeginAccess::activeHistoryWriteLease(c), historyStore().currentWriteLease());
    EXPECT_TRUE(BeginAccess::activeHistoryWriteLease(c));
    EXPECT_TRUE(transcriptionManager().earlyCloudCapture(pending.sessionID))
        << "the upload is prepared while recording";
}

} // namespace
} // namespace orvane
