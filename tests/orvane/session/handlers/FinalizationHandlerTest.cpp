/*
 * Exercises the coordinator's finalization handler on a simulated desktop with an HTTP network of
 * routed replies and virtual time. It covers the release, the cloud deadline and its watchdog,
 * batch uploads and their refusals, realtime streaming, provider fallback and cleanup, memory
 * pressure, and keeping spooled audio for recovery. Since the fixture runs no microphone,
 * FinalizationTestAccess writes per-session context and calls each finalization step directly. The
 * usual sequence is releaseRecording, which starts, stops and maybe arms the watchdog; then
 * beginFinalization with a synthetic capture; then runUntilIdle or advance. The tests then check
 * published state, trace events and the requests the network recorded.
 */
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "concurrency/Sleep.h"
#include "orvane/capture/AudioCaptureRecoveryLease.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/providers/RealtimeVivoraCaptureBridge.h"
#include "orvane/providers/RealtimeVivoraError.h"
#include "orvane/transcription/TranscriptionManager.h"
#include "platform/sim/SimHttpSession.h"
#include "tests/orvane/capture/CaptureSpoolTestWorld.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvane {

// Every member returns a reference into the handlers' live state or forwards to one handler
// method, letting tests stand in for the release, capture stop and transcription callbacks.
struct FinalizationTestAccess {
    using C = DictationSessionCoordinator;
    static platform::Uuid& activeSessionID(C& c) { return c.handlers().context.dictation().id; }
    static TranscriptionModel& model(C& c) { return c.handlers().context.dictation().transcriptionModel; }
    static std::optional<HistoryAccountNamespace>& captureNamespace(C& c) {
        return c.handlers().context.dictation().captureHistoryNamespace;
    }
    static DictationTextStylePreferences& textStyle(C& c) {
        return c.handlers().context.dictation().textStylePreferences;
    }
    static std::optional<SessionBound<CloudDictationDeadline>>& cloudDeadline(C& c) {
        return c.handlers().context.dictation().finalization.cloudDictationDeadline;
    }
    static std::map<std::string, std::string>& stopTelemetry(C& c) {
        return c.handlers().context.dictation().capture.stopTelemetry;
    }
    static std::vector<platform::Uuid>& timedOut(C& c) {
        return c.handlers().context.dictation().finalization.timedOutSessionIDs;
    }
    static UndoAudioHolds& undoHolds(C& c) { return c.handlers().undo.holds(); }
    // True while the finalization handler holds an armed watchdog. Tests check that a finished or
    // failed run has dropped it.
    static bool watchdog(C& c) { return c.handlers().finalization.hasWatchdog(); }
    static RealtimeBridgeHolder& realtime(C& c) { return c.handlers().capture.realtime(); }
    // Arms a repaste follow-up for the session with a fixed landing arm. In the memory-pressure
    // test this adds one global keyboard monitor that can then be seen going away.
    static void armElectronFollowup(C& c, platform::Uuid session) {
        c.handlers().delivery.armElectronLandingFollowup(
            session, ElectronLandingRepasteArm{"com.tinyspeck.slackmacgap", 42, 0}, "unknown");
    }
    static ReadyResultHandOff& pendingPayload(C& c) { return c.handlers().results.readyResults(); }
    static void requestFinalization(C& c, ReleaseAnchorPolicy::FinalizeSource source, double hold) {
        c.handlers().finalization.requestFinalization(source, hold);
    }
    static void beginFinalization(C& c, AudioCaptureSessionResult capture, platform::Uuid session,
                                  std::int64_t releaseUptimeMillis) {
        c.handlers().finalization.beginFinalization(std::move(capture), session, releaseUptimeMillis, std::nullopt);
    }
    // Passes the response text as both text arguments and zero for the three trailing numbers, so
    // only the response and capture vary between calls.
    static void completedWithCapture(C& c, platform::Uuid session, const TranscriptionResponse& response,
                                     const AudioCaptureSessionResult& capture) {
        c.handlers().finalization.handleTranscriptionCompleted(session, response, capture, response.text, response.text,
                                                               0, 0, 0);
    }
    static void completed(C& c, platform::Uuid session, const TranscriptionResponse& response) {
        // Same as completedWithCapture but with an empty capture, for tests that only care about
        // the response.
        c.handlers().finalization.handleTranscriptionCompleted(session, response, AudioCaptureSessionResult{},
                                                               response.text, response.text, 0, 0, 0);
    }
    static std::int64_t uptimeMillis(C& c) { return c.handlers().context.currentUptimeMillis(); }
    static void armWatchdog(C& c, const CloudDictationDeadline& deadline, platform::Uuid session) {
        c.handlers().finalization.armFinalizationWatchdog(deadline, session);
    }
};

namespace {

using FinalizationAccess = FinalizationTestAccess;
using StateKind = DictationSessionState::Kind;
using Source = ReleaseAnchorPolicy::FinalizeSource;
using namespace std::chrono_literals;

// Every batch upload in these tests goes to this URL. relayUploads and relayBodies count only
// POSTs to it.
constexpr const char* kFinalizationRelayURL = "https://relay.test/v1/transcriptions";

AudioCaptureSessionResult finalizationCapture(double seconds) {
    AudioCaptureSessionResult capture;
    capture.sampleRate = 16'000;
    // The cast truncates, so the sample count is whole. For example 1 s gives 16,000 samples and
    // 10 s gives 160,000.
    const auto count = static_cast<std::size_t>(seconds * capture.sampleRate);
    capture.samples.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        capture.samples[i] = 0.2f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
    }
    capture.duration = seconds;
    // Besides the samples, the capture carries nonzero loudness facts: a peak buffer RMS and a
    // count of non-silent buffers.
    capture.peakBufferRMS = 0.1f;
    capture.nonSilentBufferCount = 10;
    return capture;
}

// Every reply built here is labelled JSON, whatever the status, so refusal bodies are parsed the
// same way as transcripts.
platform::sim::SimHttpReply finalizationRelayReply(int status, std::string body) {
    platform::sim::SimHttpReply reply;
    reply.status = status;
    reply.headers.set("Content-Type", "application/json");
    reply.body = std::move(body);
    return reply;
}

// The realtime provider's far side as the bridge sees it: committed text, or the provider's failure.
class FinalizationRealtimeSession final : public RealtimeVivoraStreamingSession {
public:
    std::optional<RealtimeVivoraErrorCode> failure;
    int appended = 0;

    concurrency::Task<void> start() override { co_return; }
    // appended counts calls, so a test can confirm the bridge forwarded audio to the session.
    concurrency::Task<void> append(std::vector<float>, double) override {
        ++appended;
        co_return;
    }
    concurrency::Task<RealtimeVivoraResult> finish(concurrency::Duration) override {
        // With a failure set, finish throws the provider's error instead of returning. This is how
        // the fallback test makes the stream fail.
        if (failure) {
            throw RealtimeVivoraError(*failure);
        }
        co_return RealtimeVivoraResult{"Привет из потока", std::string("привет из потока"), false};
    }
    concurrency::Task<void> cancel() override { co_return; }
};

// Returns an empty string when the recorded body holds anything other than a std::string, such as
// a multipart form.
std::string finalizationBodyOf(const platform::sim::SimHttpRecordedRequest& sent) {
    const auto* body = std::get_if<std::string>(&sent.request.body);
    return body ? *body : std::string();
}

class DictationSessionCoordinatorFinalizationTest : public testsupport::SessionCoordinatorFixture {
protected:
    void SetUp() override {
        makeCoordinator();
        // A cloud dictation is recorded under the signed-in account's history before it may go on.
        ASSERT_TRUE(historyStore().mountNamespace(testsupport::kSessionFixtureAccountNamespace));
        time.runUntilIdle();
    }

    DictationSessionCoordinator& c() { return *coordinator; }
    platform::Uuid session() { return FinalizationAccess::activeSessionID(c()); }
    DictationSessionState::Kind state() { return c().published().state->kind(); }

    // Routes the batch URL and the dictation submit path to replies that never come. The run then
    // waits on nothing but its deadline or watchdog.
    void relayNeverAnswers() {
        platform::sim::SimHttpReply silent;
        silent.neverAnswer = true;
        desktop.httpNetwork().route("POST", kFinalizationRelayURL, silent);
        desktop.httpNetwork().route("POST", "/v1/dictation/submit", silent);
    }
    void relayAnswers(int status, std::string body) {
        desktop.httpNetwork().route("POST", kFinalizationRelayURL, finalizationRelayReply(status, std::move(body)));
    }
    // Adds the comparison's bool, one for each matching POST, to the count.
    std::size_t relayUploads() {
        std::size_t count = 0;
        for (const auto& sent : desktop.httpNetwork().requests()) {
            count += sent.request.url == kFinalizationRelayURL && sent.request.method == "POST";
        }
        return count;
    }

    // The state a release leaves behind before the capture's result comes back: finalizing, with the cloud deadline
    // counted from the release and its watchdog armed, as the release and the capture stop set them up. (The real
    // capture stop would find no microphone running in this fixture, so the tests hand the capture over themselves.)
    // Without the cloud deadline (`withCloudDeadline` false) the relay gets a plain upload instead of the dictation
    // protocol, which lets a test answer it directly.
    std::pair<platform::Uuid, std::int64_t> releaseRecording(bool withCloudDeadline = true,
                                                             std::optional<platform::Uuid> sessionID = std::nullopt) {
        c().transition(DictationSessionEvent::sessionStarted());
        // Every session begins under an identifier of its own.
        FinalizationAccess::activeSessionID(c()) = sessionID.value_or(desktop.crypto().randomUuid());
        const platform::Uuid id = session();
        FinalizationAccess::captureNamespace(c()) =
            HistoryAccountNamespace::fromDirectoryName(testsupport::kSessionFixtureAccountNamespace);
        // The deadline depends on the session's current model: the realtime model yields none in
        // the tests below. Without a deadline, neither the bound deadline nor the watchdog below
        // is set.
        const auto deadline =
            withCloudDeadline
                ? transcriptionManager().cloudDictationDeadline(FinalizationAccess::model(c()), time.continuousNow())
                : std::nullopt;
        if (deadline) {
            FinalizationAccess::cloudDeadline(c()) = SessionBound<CloudDictationDeadline>{id, *deadline};
        }
        c().transition(DictationSessionEvent::sessionStopRequested());
        // The watchdog is armed only after the stop request, in the same order as a real release
        // followed by its capture stop.
        if (deadline) {
            FinalizationAccess::armWatchdog(c(), *deadline, id);
        }
        // The second value is the uptime right after the stop; tests pass it to beginFinalization
        // as the release time.
        return {id, FinalizationAccess::uptimeMillis(c())};
    }

    std::vector<std::string> relayBodies() {
        std::vector<std::string> bodies;
        for (const auto& sent : desktop.httpNetwork().requests()) {
            if (sent.request.url == kFinalizationRelayURL && sent.request.method == "POST") {
                bodies.push_back(finalizationBodyOf(sent));
            }
        }
        return bodies;
    }

    // A realtime dictation whose bridge got its relay session and streamed the capture.
    std::shared_ptr<FinalizationRealtimeSession> streamRealtime(const platform::Uuid& id) {
        // The factory ignores its arguments and always returns the same stream. The test keeps
        // that pointer to read appended and to set failure after attaching.
        auto stream = std::make_shared<FinalizationRealtimeSession>();
        auto bridge = RealtimeVivoraCaptureBridge::make(
            [stream](std::string, std::string, platform::Uuid, TextProcessingMode, std::optional<std::string>) {
                return std::static_pointer_cast<RealtimeVivoraStreamingSession>(stream);
            },
            time.scope(), time.main());
        // Feeds 1,600 samples at 16,000 Hz, a tenth of a second, before the session is installed,
        // so the bridge has audio to stream.
        bridge->ingest(std::vector<float>(1'600, 0.1f), 16'000);
        bridge->installSession("https://relay.test/v1/vivora/realtime", "bearer", id, TextProcessingMode::minimal,
                               std::nullopt);
        // Attaching under the given ID is what decides whether finalization for a session finds
        // this bridge. A different ID models a later press taking it over.
        FinalizationAccess::realtime(c()).attach(id, bridge);
        return stream;
    }

    // A realtime dictation whose relay bootstrap never comes back: nothing but the watchdog (60 s) ends it.
    void hangRealtimeBootstrap() {
        // Sets the realtime model first, so the next releaseRecording computes no cloud deadline
        // for this session.
        FinalizationAccess::model(c()) = TranscriptionModel::vivoraV2Realtime;
        // No session ID and no bridge, only a bootstrap task that sleeps an hour of virtual time.
        // That is far past the 60 s watchdog, so the watchdog always ends the run first.
        FinalizationAccess::realtime(c()).attach(
            std::nullopt, nullptr,
            concurrency::spawn(time.main(), []() -> concurrency::Task<void> { co_await concurrency::sleepFor(1h); }()));
    }

    // A dictation of the outside provider's batch model; returns the transcript taken over.
    std::string transcribeWithProvider(bool cleanupAnswers) {
        // The batch upload answers with raw text. The cleanup path is routed only when
        // cleanupAnswers is true, and the two tests at the end expect the cleaned text or the raw
        // text back.
        relayAnswers(200, R"({"text":"сырой текст"})");
        if (cleanupAnswers) {
            desktop.httpNetwork().route("POST", "/v1/text/cleanup",
                                        finalizationRelayReply(200, R"({"text":"Чистый текст"})"));
        }
        FinalizationAccess::model(c()) = TranscriptionModel::vivoraV2;
        // Passing false means no cloud deadline, so the relay gets a plain upload that the route
        // above answers.
        const auto [id, release] = releaseRecording(false);
        FinalizationAccess::beginFinalization(c(), finalizationCapture(2), id, release);
        time.runUntilIdle();
        return c().published().transcript.get();
    }

    // Gives the details of the last trace event with that name, or nullopt when it was never
    // traced, so an ASSERT can stop before dereferencing.
    std::optional<std::string> detailsOf(std::string_view event) {
        const auto found = lastTraceEvent(event);
        return found ? std::optional(found->details) : std::nullopt;
    }
};

TEST_F(DictationSessionCoordinatorFinalizationTest, TheReleaseMovesToFinalizingWithTheCloudDeadlineAndStopFacts) {
    c().transition(DictationSessionEvent::sessionStarted());
    // Locking before the request makes gesture_locked_at_finalize come out true, and the request
    // is expected to clear the lock.
    c().published().isRecordingLocked = true;
    const platform::Uuid id = session();
    const auto releasedAt = time.continuousNow();
    // The hold of 1.5 s shows up in the trace as hold_ms=1500.
    FinalizationAccess::requestFinalization(c(), Source::lockOff, 1.5);

    EXPECT_EQ(state(), StateKind::finalizing);
    EXPECT_FALSE(c().published().isRecordingLocked.get());
    const auto& deadline = FinalizationAccess::cloudDeadline(c());
    ASSERT_TRUE(deadline);
    EXPECT_EQ(deadline->sessionID, id);
    // The cloud deadline is counted from the release: released at T, it expires at T + 20 s.
    EXPECT_EQ(deadline->value.expiresAt, releasedAt + 20s);
    EXPECT_EQ(
        FinalizationAccess::stopTelemetry(c()),
        (std::map<std::string, std::string>{{"gesture_mode", "lock_off"}, {"gesture_locked_at_finalize", "true"}}));
    ASSERT_TRUE(detailsOf("finalization_requested"));
    EXPECT_NE(detailsOf("finalization_requested")->find("hold_ms=1500"), std::string::npos);
}

TEST_F(DictationSessionCoordinatorFinalizationTest, ADefaultModelDictationTimesOutTwentySecondsAfterRelease) {
    relayNeverAnswers();
    // releasedAt is taken before the release so the timings below are measured from it.
    const auto releasedAt = time.continuousNow();
    const auto [id, release] = releaseRecording();
    time.advance(3s); // the capture stop took a while
    // The capture arrives 3 s late, but the deadline still counts from the release. So the timeout
    // comes at 20 s, not 23 s.
    FinalizationAccess::beginFinalization(c(), finalizationCapture(10), id, release);
    time.runUntilIdle();
    ASSERT_TRUE(detailsOf("finalization_deadline_scheduled"));
    EXPECT_EQ(*detailsOf("finalization_deadline_scheduled"), "timeout_s=20");

    // One millisecond short of the deadline the run is still finalizing. Reaching exactly 20 s
    // fires it.
    time.advanceTo(releasedAt + 19'999ms);
    EXPECT_EQ(state(), StateKind::finalizing);
    time.advanceTo(releasedAt + 20s);

    EXPECT_EQ(state(), StateKind::error);
    // The dictation was recorded as prepared with the backend: its result may still reach history later.
    EXPECT_EQ(c().published().lastErrorMessage.get(), "Не удалось получить текст диктовки.");
    ASSERT_TRUE(c().published().lastTranscriptionIssue.get());
    EXPECT_EQ(c().published().lastTranscriptionIssue.get()->title, "Время обработки истекло");
    EXPECT_EQ(c().published().lastTranscriptionIssue.get()->recoverySuggestion, "");
    EXPECT_EQ(c().published().lastErrorKind.get(), DictationErrorKind::transcriptionUnavailable);
    const auto timedOut = lastTraceEvent("finalization_timed_out");
    ASSERT_TRUE(timedOut);
    EXPECT_EQ(timedOut->details, "timeout_s=20 recovery_available=false");
    // The timeout moves the coordinator to a new session ID and remembers the old one in
    // timedOutSessionIDs, so a late answer for it can be recognized.
    EXPECT_NE(session(), id);
    EXPECT_EQ(FinalizationAccess::timedOut(c()), std::vector{id});
    EXPECT_FALSE(FinalizationAccess::undoHolds(c()).finalizingCapture());

    // Within 600 ms of the error the state returns to idle.
    time.advance(600ms);
    EXPECT_EQ(state(), StateKind::idle);
}

TEST_F(DictationSessionCoordinatorFinalizationTest,
       WithoutCloudDeadlineARealtimeRunWaitsForItsBootstrapUnderTheWatchdog) {
    hangRealtimeBootstrap(); // the run waits for the bootstrap, the watchdog does not
    const auto [id, release] = releaseRecording();
    // The realtime model gets no cloud deadline, so the only limit is the 60 s watchdog counted
    // from beginFinalization (armedAt).
    EXPECT_FALSE(FinalizationAccess::cloudDeadline(c()));
    const auto armedAt = time.continuousNow();
    FinalizationAccess::beginFinalization(c(), finalizationCapture(10), id, release);
    time.runUntilIdle();
    EXPECT_EQ(*detailsOf("finalization_deadline_scheduled"), "timeout_s=60");
    // While the bootstrap hangs, the progress phase already shows transcribing.
    EXPECT_EQ(c().published().progressPhase.get(), DictationProgressPhase::transcribing);

    time.advanceTo(armedAt + 59s);
    EXPECT_EQ(state(), StateKind::finalizing);
    // The run is waiting for the realtime bootstrap and so has sent no batch upload.
    EXPECT_EQ(relayUploads(), 0u);
    time.advanceTo(armedAt + 60s);
    EXPECT_EQ(state(), StateKind::error);
    EXPECT_EQ(c().published().lastErrorMessage.get(), "Обработка не завершилась за 60 с. Проверьте соединение.");
    EXPECT_EQ(c().published().lastTranscriptionIssue.get()->recoverySuggestion,
              "Проверьте соединение и повторите диктовку.");
    // The timed-out session's realtime bootstrap went with it.
    EXPECT_FALSE(FinalizationAccess::realtime(c()).bootstrapTask());
}

TEST_F(DictationSessionCoordinatorFinalizationTest, ALateAnswerOfATimedOutSessionIsTracedOnceThenDroppedSilently) {
    relayNeverAnswers();
    const auto [id, release] = releaseRecording();
    FinalizationAccess::beginFinalization(c(), finalizationCapture(2), id, release);
    // 21 s passes the 20 s deadline with a second to spare, so the session is surely timed out.
    time.advance(21s);
    ASSERT_EQ(FinalizationAccess::timedOut(c()), std::vector{id});

    TranscriptionResponse late;
    late.text = "поздно";
    late.requestID = id;
    // The first late answer for a timed-out ID is traced once and its ID removed from the list.
    // The second answer finds no entry and is dropped without a trace.
    FinalizationAccess::completed(c(), id, late);
    const auto traced = traceEventNames();
    EXPECT_EQ(std::count(traced.begin(), traced.end(), "late_response_ignored"), 1);
    EXPECT_TRUE(FinalizationAccess::timedOut(c()).empty());
    FinalizationAccess::completed(c(), id, late);
    const auto again = traceEventNames();
    EXPECT_EQ(std::count(again.begin(), again.end(), "late_response_ignored"), 1);
    // Neither late answer publishes any text.
    EXPECT_EQ(c().published().transcript.get(), "");
}

TEST_F(DictationSessionCoordinatorFinalizationTest, SeventeenTimeoutsKeepTheSixteenMostRecentSessions) {
    std::vector<platform::Uuid> sessions;
    // Each round hangs the bootstrap and advances 61 s: 60 s for the watchdog plus enough for the
    // error to settle to idle before the next round starts.
    for (int i = 0; i < 17; ++i) {
        hangRealtimeBootstrap();
        const auto [id, release] = releaseRecording();
        sessions.push_back(id);
        FinalizationAccess::beginFinalization(c(), finalizationCapture(1), id, release);
        time.advance(61s);
        ASSERT_EQ(state(), StateKind::idle) << i;
    }
    // After 17 timeouts the list holds 16 IDs; the first session's ID is the one dropped.
    EXPECT_EQ(FinalizationAccess::timedOut(c()), std::vector(sessions.begin() + 1, sessions.end()));
}

TEST_F(DictationSessionCoordinatorFinalizationTest, ATranscriptArrivingInTimeIsTakenOverAndDisarmsTheWatchdog) {
    relayAnswers(200, R"({"text":"привет мир"})");
    // No cloud deadline, so this is a plain upload that the route answers.
    const auto [id, release] = releaseRecording(false);
    FinalizationAccess::beginFinalization(c(), finalizationCapture(3), id, release);
    time.runUntilIdle();

    EXPECT_EQ(relayUploads(), 1u);
    // The relay's text is published with ". " appended, and it counts as one processed segment.
    EXPECT_EQ(c().published().transcript.get(), "привет мир. ");
    EXPECT_EQ(c().published().processedSegmentCount.get(), 1);
    EXPECT_TRUE(lastTraceEvent("cloud_transcription_completed"));
    EXPECT_TRUE(lastTraceEvent("finalization_succeeded"));
    // Success disarms the watchdog and releases the undo hold on the finalizing capture. The two
    // minutes below then pass with no timeout.
    EXPECT_FALSE(FinalizationAccess::watchdog(c()));
    EXPECT_FALSE(FinalizationAccess::undoHolds(c()).finalizingCapture());
    time.advance(2min);
    EXPECT_FALSE(lastTraceEvent("finalization_timed_out"));
    EXPECT_NE(state(), StateKind::error);
}

TEST_F(DictationSessionCoordinatorFinalizationTest, ARelayRefusalEndsTheSessionInTheErrorStateAndBackToIdle) {
    // A 400 from the relay fails the run at once. There is no retry here because the model is the
    // default one.
    relayAnswers(400, R"({"detail":"bad audio"})");
    const auto [id, release] = releaseRecording(false);
    FinalizationAccess::beginFinalization(c(), finalizationCapture(3), id, release);
    time.runUntilIdle();

    EXPECT_EQ(state(), StateKind::error);
    ASSERT_TRUE(c().published().lastErrorMessage.get());
    EXPECT_EQ(c().published().lastErrorKind.get(), DictationErrorKind::transcriptionUnavailable);
    EXPECT_TRUE(lastTraceEvent("finalization_failed"));
    EXPECT_FALSE(FinalizationAccess::watchdog(c()));
    time.advance(600ms);
    EXPECT_EQ(state(), StateKind::idle);
}

TEST_F(DictationSessionCoordinatorFinalizationTest, TheHardLimitFinalizesOnlyARunningRecordingWithAtLeastAShortHold) {
    // With no recording running, the hard limit changes nothing and traces nothing.
    c().applyMemoryPressure(AppMemoryPressureLevel::hardLimit);
    EXPECT_EQ(state(), StateKind::idle);
    EXPECT_FALSE(lastTraceEvent("memory_hard_limit_finalize"));

    c().transition(DictationSessionEvent::sessionStarted());
    c().applyMemoryPressure(AppMemoryPressureLevel::hardLimit);
    EXPECT_EQ(state(), StateKind::finalizing);
    EXPECT_TRUE(lastTraceEvent("memory_hard_limit_finalize"));
    ASSERT_TRUE(detailsOf("finalization_requested"));
    // A forced finalize under the hard limit records a 450 ms hold and the plain release gesture.
    EXPECT_NE(detailsOf("finalization_requested")->find("hold_ms=450"), std::string::npos);
    EXPECT_EQ(FinalizationAccess::stopTelemetry(c()).at("gesture_mode"), "release");
}

TEST_F(DictationSessionCoordinatorFinalizationTest, CriticalPressureDropsTheRepasteWatchesWarningKeepsThem) {
    // The baseline count includes the monitors other parts of the coordinator already hold, so
    // only the change is compared.
    const auto othersMonitors = desktop.keyboard().globalMonitorCount(); // the hotkey monitor's own
    FinalizationAccess::armElectronFollowup(c(), session());
    ASSERT_EQ(desktop.keyboard().globalMonitorCount(), othersMonitors + 1);
    // Warning pressure leaves the follow-up's keyboard monitor in place.
    c().applyMemoryPressure(AppMemoryPressureLevel::warning);
    EXPECT_EQ(desktop.keyboard().globalMonitorCount(), othersMonitors + 1);
    EXPECT_TRUE(c().handlers().delivery.repasteFollowups().electronLanding().monitor);
    // Critical pressure removes the monitor, yet the follow-up keeps watching until its window
    // ends it.
    c().applyMemoryPressure(AppMemoryPressureLevel::critical);
    EXPECT_EQ(desktop.keyboard().globalMonitorCount(), othersMonitors);
    EXPECT_FALSE(c().handlers().delivery.repasteFollowups().electronLanding().monitor);
    EXPECT_TRUE(c().handlers().delivery.repasteFollowups().electronLanding().isWatching())
        << "its window still ends it";
}

TEST_F(DictationSessionCoordinatorFinalizationTest, TheBatchRequestCarriesTheTextStyleOnlyWhenCustomized) {
    relayAnswers(200, R"({"text":"ok"})");
    struct Case {
        bool customized;
        bool lowercase;
        std::optional<std::string> expected;
    };
    // The first case shows that alwaysLowercase alone is not enough: without customization no
    // text_style is sent at all. Casing is lower or normal depending on alwaysLowercase.
    const Case cases[] = {
        {false, true, std::nullopt}, {true, true, R"("casing":"lower")"}, {true, false, R"("casing":"normal")"}};
    for (const auto& styleCase : cases) {
        FinalizationAccess::textStyle(c()).customizationEnabled = styleCase.customized;
        FinalizationAccess::textStyle(c()).alwaysLowercase = styleCase.lowercase;
        // Clearing requests each round makes relayBodies hold only this round's single upload.
        desktop.httpNetwork().clearRequests();
        const auto [id, release] = releaseRecording(false);
        FinalizationAccess::beginFinalization(c(), finalizationCapture(2), id, release);
        time.runUntilIdle();
        // Each round advances a second after the run so the session settles before the next round
        // starts a new one.
        time.advance(1s);
        const auto bodies = relayBodies();
        ASSERT_EQ(bodies.size(), 1u);
        if (styleCase.expected) {
            EXPECT_NE(bodies.front().find(*styleCase.expected), std::string::npos) << *styleCase.expected;
        } else {
            EXPECT_EQ(bodies.front().find("text_style"), std::string::npos);
        }
    }
}

TEST_F(DictationSessionCoordinatorFinalizationTest, ARealtimeDictationCommitsItsStreamWithoutABatchRequest) {
    relayAnswers(200, R"({"text":"из пакета"})");
    FinalizationAccess::model(c()) = TranscriptionModel::vivoraV2Realtime;
    // releaseRecording runs after the realtime model is set, so no cloud deadline is bound.
    const auto [id, release] = releaseRecording();
    const auto stream = streamRealtime(id);
    // The bridge found under this session's ID commits its stream instead of a batch upload, so
    // the routed batch reply is never used.
    FinalizationAccess::beginFinalization(c(), finalizationCapture(2), id, release);
    time.runUntilIdle();

    EXPECT_EQ(relayUploads(), 0u);
    EXPECT_GE(stream->appended, 1);
    // The published text is the stream's committed text with ". " appended.
    EXPECT_EQ(c().published().transcript.get(), "Привет из потока. ");
    // Committing takes the bridge and its session ID out of the holder.
    EXPECT_FALSE(FinalizationAccess::realtime(c()).bridge());
    EXPECT_FALSE(FinalizationAccess::realtime(c()).sessionID());
    ASSERT_TRUE(FinalizationAccess::pendingPayload(c()).pending());
    // The provider's raw text differs from the committed one, so history keeps both.
    EXPECT_EQ(FinalizationAccess::pendingPayload(c()).pending()->rawTranscript, "привет из потока");
    // The pending result carries encoded audio as well as the raw text.
    EXPECT_FALSE(FinalizationAccess::pendingPayload(c()).pending()->audioM4A.empty());
}

TEST_F(DictationSessionCoordinatorFinalizationTest, AFailedRealtimeStreamFallsBackToOneDefaultModelBatchRequest) {
    relayAnswers(200, R"({"text":"из пакета"})");
    FinalizationAccess::model(c()) = TranscriptionModel::vivoraV2Realtime;
    const auto [id, release] = releaseRecording();
    // Setting failure after attaching makes finish throw providerRejected, which sends the run to
    // exactly one batch upload.
    streamRealtime(id)->failure = RealtimeVivoraErrorCode::providerRejected;
    FinalizationAccess::beginFinalization(c(), finalizationCapture(2), id, release);
    time.runUntilIdle();

    EXPECT_EQ(relayUploads(), 1u);
    EXPECT_EQ(c().published().transcript.get(), "из пакета. ");
    EXPECT_FALSE(FinalizationAccess::realtime(c()).bridge());
}

TEST_F(DictationSessionCoordinatorFinalizationTest, ARealtimeDictationWhoseBridgeWasReplacedGoesTheBatchWay) {
    relayAnswers(200, R"({"text":"из пакета"})");
    FinalizationAccess::model(c()) = TranscriptionModel::vivoraV2Realtime;
    const auto [id, release] = releaseRecording();
    // A fixed ID different from the finalizing session's, so the holder's bridge belongs to
    // another session.
    const platform::Uuid nextPress = *platform::Uuid::parse("7F0E1D2C-3B4A-4958-8776-655443322110");
    streamRealtime(nextPress); // a second press took the bridge over
    FinalizationAccess::beginFinalization(c(), finalizationCapture(2), id, release);
    time.runUntilIdle();

    EXPECT_EQ(relayUploads(), 1u);
    // The batch path is taken for the released session while the holder still points at the later
    // press.
    EXPECT_EQ(FinalizationAccess::realtime(c()).sessionID(), nextPress); // the new session's bridge is left alone
}

TEST_F(DictationSessionCoordinatorFinalizationTest, ASuppressedResultEndsQuietlyWithoutTextOrMessage) {
    // No beginFinalization here: the completion callback is called directly with a response
    // flagged as suppressed silence.
    const auto [id, release] = releaseRecording();
    (void)release;
    TranscriptionResponse suppressed;
    suppressed.requestID = id;
    suppressed.suppressedSilence = true;
    FinalizationAccess::completedWithCapture(c(), id, suppressed, finalizationCapture(1));

    // A suppressed result goes straight to idle without passing through injecting. The debug text
    // reports the reason as unspecified because the response sets none.
    EXPECT_EQ(state(), StateKind::idle);
    EXPECT_EQ(c().published().progressPhase.get(), DictationProgressPhase::idle);
    EXPECT_EQ(c().published().transcript.get(), "");
    EXPECT_EQ(c().published().lastInjectionResultDescription.get(), "Backend rejected result; no text retained.");
    EXPECT_EQ(c().published().lastInjectionDebugMessage.get(), "Backend suppression reason: unspecified");
    EXPECT_TRUE(lastTraceEvent("silence_suppressed_silent_noop"));
    // Nothing is left pending for history.
    EXPECT_FALSE(FinalizationAccess::pendingPayload(c()).pending());
}

TEST_F(DictationSessionCoordinatorFinalizationTest, AnEmptyTranscriptStillMovesOnButLeavesNothingForHistory) {
    const auto [id, release] = releaseRecording();
    (void)release;
    TranscriptionResponse empty;
    empty.requestID = id;
    empty.provider = "relay";
    empty.audioM4A = AudioBytes{1, 2, 3};
    // The response has audio but no text.
    FinalizationAccess::completed(c(), id, empty);

    // An empty transcript still moves on to injecting, counts no segments and leaves no pending
    // history payload.
    EXPECT_EQ(state(), StateKind::injecting);
    EXPECT_EQ(c().published().processedSegmentCount.get(), 0);
    EXPECT_EQ(c().published().lastTranscriptionDebugMessage.get(),
              "Cloud transcription completed but returned an empty transcript.");
    EXPECT_FALSE(FinalizationAccess::pendingPayload(c()).pending());
}

TEST_F(DictationSessionCoordinatorFinalizationTest, AFailedProviderBatchFallsBackOnceToTheDefaultModel) {
    // The same refusal ends a default-model dictation (no retry, no fallback) but not a provider one.
    struct Case {
        TranscriptionModel model;
        std::size_t uploads;
        StateKind state;
        std::string transcript;
    };
    // The same one-shot 400 meets two models. tavrin makes one upload and ends in error. vivoraV2
    // makes a second upload, which the routed 200 answers, and its text is injected.
    const Case cases[] = {{TranscriptionModel::tavrin, 1, StateKind::error, ""},
                          {TranscriptionModel::vivoraV2, 2, StateKind::injecting, "запасной путь. "}};
    for (const auto& fallbackCase : cases) {
        // Routes and requests are cleared each round so the previous case's replies and uploads do
        // not carry over.
        desktop.httpNetwork().clearRoutes();
        desktop.httpNetwork().clearRequests();
        // The enqueued 400 answers the first upload. After that the route set next answers, which
        // is what gives vivoraV2 its fallback text.
        desktop.httpNetwork().enqueue("POST", kFinalizationRelayURL,
                                      finalizationRelayReply(400, R"({"detail":"provider refused"})"));
        relayAnswers(200, R"({"text":"запасной путь"})");
        // The transcript is reset so the tavrin case can expect it empty.
        c().published().transcript = std::string();
        FinalizationAccess::model(c()) = fallbackCase.model;
        const auto [id, release] = releaseRecording(false);
        FinalizationAccess::beginFinalization(c(), finalizationCapture(2), id, release);
        std::optional<StateKind> reached;
        // The sink records the last error or injecting state reached, since runUntilIdle can pass
        // through it before the checks run. watch holds the subscription until the round's end.
        const auto watch = c().published().state.sink([&](const DictationSessionState& next) {
            if (next.is(StateKind::error) || next.is(StateKind::injecting)) {
                reached = next.kind();
            }
        });
        time.runUntilIdle();
        EXPECT_EQ(relayUploads(), fallbackCase.uploads) << rawValue(fallbackCase.model);
        EXPECT_EQ(reached, fallbackCase.state) << rawValue(fallbackCase.model);
        EXPECT_EQ(c().published().transcript.get(), fallbackCase.transcript) << rawValue(fallbackCase.model);
        time.advance(1s);
    }
}

TEST_F(DictationSessionCoordinatorFinalizationTest, TheProvidersTranscriptIsCleanedByTheBackend) {
    // The raw batch text goes through backend cleanup, and the cleaned text is published.
    EXPECT_EQ(transcribeWithProvider(true), "Чистый текст. ");
}

TEST_F(DictationSessionCoordinatorFinalizationTest, TheProvidersTranscriptIsKeptRawWhenTheCleanupFails) {
    // With no cleanup route the raw text is kept.
    EXPECT_EQ(transcribeWithProvider(false), "сырой текст. ");
}

TEST_F(DictationSessionCoordinatorFinalizationTest, ATimedOutRecordingOfTheAccountStaysOnDiskForRecovery) {
    relayNeverAnswers();
    testsupport::CaptureSpoolTestWorld spool;
    auto discards = spool.makePrivacyDiscards();
    const auto identity = testsupport::spoolIdentity();
    struct Case {
        std::optional<std::string> accountNamespace;
        bool recoverable;
    };
    // Only a recovery namespace equal to the spool's makes the recording recoverable. A different
    // namespace or none does not.
    const Case cases[] = {{std::string(testsupport::kSpoolNamespace), true},
                          {std::string(testsupport::kOtherSpoolNamespace), false},
                          {std::nullopt, false}};
    for (const auto& recoveryCase : cases) {
        // A fresh spool file is written each round because the round deletes it at the end.
        const auto file = spool.writeIdentitySpool(identity, 16'000);
        c().published().recoveryAccountNamespaceDirectoryName = recoveryCase.accountNamespace;
        hangRealtimeBootstrap();
        // The session takes the spool identity's request ID, so the lease and the session name the
        // same recording.
        releaseRecording(true, identity.requestID);
        const auto armedAt = time.continuousNow();
        auto capture = finalizationCapture(1);
        // The lease is built from the spool record just read, with the privacy discards made once
        // for all rounds.
        capture.recoveryLease = AudioCaptureRecoveryLease::make(spool.files().readRecord(file, spool.directory()),
                                                                spool.directory(), discards);
        FinalizationAccess::beginFinalization(c(), std::move(capture), identity.requestID,
                                              FinalizationAccess::uptimeMillis(c()));
        // The hung bootstrap leaves the 60 s watchdog as the only way out, counted from armedAt.
        time.advanceTo(armedAt + 60s);

        ASSERT_EQ(state(), StateKind::error);
        // The timeout trace and the error message both depend on whether the recording is
        // recoverable for the account in question.
        EXPECT_EQ(lastTraceEvent("finalization_timed_out")->details, recoveryCase.recoverable
                                                                         ? "timeout_s=60 recovery_available=true"
                                                                         : "timeout_s=60 recovery_available=false");
        EXPECT_EQ(c().published().lastErrorMessage.get(),
                  recoveryCase.recoverable
                      ? "Обработка не завершилась за 60 с. Запись доступна в Аккаунт → Сохранённые записи."
                      : "Обработка не завершилась за 60 с. Проверьте соединение.");
        time.advance(1s);
        // The last hold on the capture went with the timed-out session; the file was kept from the finalization's
        // start, so a crash or a drop never loses it before the next launch looks at it.
        EXPECT_TRUE(std::filesystem::exists(file));
        std::filesystem::remove(file);
    }
}

TEST_F(DictationSessionCoordinatorFinalizationTest, ASpoolRecordThatCannotBeMarkedAsSentFailsTheRunBeforeUpload) {
    relayAnswers(200, R"({"text":"ok"})");
    testsupport::CaptureSpoolTestWorld spool;
    // The spool identity is written with an empty recovery context.
    const auto identity = testsupport::spoolIdentity(CaptureRecoveryContext{});
    const auto file = spool.writeIdentitySpool(identity, 16'000);
    const auto [id, release] = releaseRecording();
    auto capture = finalizationCapture(1);
    capture.recoveryLease = AudioCaptureRecoveryLease::make(spool.files().readRecord(file, spool.directory()),
                                                            spool.directory(), spool.makePrivacyDiscards());
    std::filesystem::remove(file); // the header can no longer be rewritten
    // The lease's file is gone, so marking the record as sent fails and the run ends before any
    // upload.
    FinalizationAccess::beginFinalization(c(), std::move(capture), id, release);
    time.runUntilIdle();

    EXPECT_EQ(relayUploads(), 0u);
    EXPECT_TRUE(lastTraceEvent("finalization_failed"));
    EXPECT_EQ(c().published().lastErrorKind.get(), DictationErrorKind::transcriptionUnavailable);
}

} // namespace
} // namespace orvane
