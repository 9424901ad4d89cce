// The session coordinator's own cost on the simulated desktop with instant fakes (virtual time, the injection
// pipeline a stand-in, the relay on the simulated network): a press from the event to the return of the router, the
// way from a finished capture to the transcription manager's entry, and from the transcription's answer to the
// injection call. Only the real time of those stretches is measured; everything after them runs untimed. The
// transcription manager's entry and the injection pipeline's call are where the coordinator's share ends.
// Target: from the answer to the injection call at most 1 ms on a quiet core ("target_us" beside the time).

#include "orvane/capture/AudioCaptureService.h"
#include "orvane/injection/targeting/InjectionRecords.h"
#include "orvane/session/coordinator/DictationSessionCoordinator.h"
#include "orvane/session/handlers/SessionHandlers.h"
#include "platform/sim/SimHttpNetwork.h"
#include "tests/orvane/injection/targeting/InjectionTestDoubles.h"
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>

namespace orvane {

// The benchmark drives the steps a release stop and a finished transcription hand on to through the handlers that own
// them, as the tests do.
struct BenchAccess {
    using C = DictationSessionCoordinator;
    static platform::Uuid activeSessionID(C& c) { return c.handlers().context.dictation().id; }
    static void admitCapture(C& c, AudioCaptureSessionResult capture, platform::Uuid session,
                             std::int64_t releaseUptimeMillis) {
        c.handlers().capture.admitReleasedCapture(std::move(capture), ReleaseAnchorPolicy::FinalizeSource::release,
                                                  session, releaseUptimeMillis, std::nullopt, 0.2f, 1.0);
    }
    static void completed(C& c, platform::Uuid session, const TranscriptionResponse& response) {
        c.handlers().finalization.handleTranscriptionCompleted(session, response, AudioCaptureSessionResult{},
                                                               response.text, response.text, 0, 0, 0);
    }
    static concurrency::Task<void> deliver(const std::shared_ptr<C>& c, platform::Uuid session) {
        return DeliveryHandler::deliverTranscript(std::shared_ptr<DeliveryHandler>(c, &c->handlers().delivery), session,
                                                  0);
    }
};

namespace {

using BenchClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kBenchRelayURL = "https://relay.test/v1/transcriptions";

// The test fixture's world outside GoogleTest: its coordinator, collaborators and stand-ins.
// Its files (trace, history) go to memory: in the application they are written on queues of their own, beside the
// coordinator, so the disk's flushes are no part of the coordinator's path; under virtual time every queue runs on the
// benchmark's thread and would otherwise be counted.
bool sessionBenchFilesInMemory() {
    return ::setenv("TMPDIR", "/dev/shm", 1) == 0;
}

class SessionBenchWorld final : public testsupport::SessionCoordinatorFixture {
public:
    SessionBenchWorld() {
        makeCoordinator();
        time.runUntilIdle();
        injectionPipeline().respond = [this](const InjectionRequest&, const InjectionRunBoxes&) {
            injectedAt = BenchClock::now();
            return TextInjectionResult(TextInjectionMethod::accessibilityValue, TextInjectionOutcome::injected,
                                       "Inserted.", "bench", {});
        };
        platform::sim::SimHttpReply reply;
        reply.status = 200;
        reply.headers.set("Content-Type", "application/json");
        reply.body = R"({"text":"привет мир"})";
        desktop.httpNetwork().route("POST", kBenchRelayURL, reply);
        desktop.log().setObserver([this](const platform::LogRecord& record) {
            if (record.message == "pipeline_transcribe_entered" && !transcribeEnteredAt) {
                transcribeEnteredAt = BenchClock::now();
            }
        });
    }
    ~SessionBenchWorld() override { desktop.log().setObserver({}); }
    void TestBody() override {}

    double uptimeSeconds() const { return std::chrono::duration<double>(time.uptime().time_since_epoch()).count(); }
    bool idle() const { return coordinator->published().state->is(DictationSessionState::Kind::idle); }
    // Lets every timer of the session that ended run out, so the next one starts from idle.
    void settle() {
        time.runUntilIdle();
        time.advance(10s);
        time.runUntilIdle();
    }
    // The session records and then finalizes, without a running capture.
    platform::Uuid finalizingSession() {
        coordinator->transition(DictationSessionEvent::sessionStarted());
        const auto session = BenchAccess::activeSessionID(*coordinator);
        coordinator->transition(DictationSessionEvent::sessionStopRequested());
        return session;
    }

    using SessionCoordinatorFixture::coordinator;
    using SessionCoordinatorFixture::time;
    std::optional<BenchClock::time_point> transcribeEnteredAt;
    std::optional<BenchClock::time_point> injectedAt;
};

AudioCaptureSessionResult benchSpeech() {
    AudioCaptureSessionResult capture;
    capture.sampleRate = 16'000;
    capture.samples.resize(16'000);
    for (std::size_t i = 0; i < capture.samples.size(); ++i) {
        capture.samples[i] = 0.2f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
    }
    capture.duration = 1;
    capture.peakBufferRMS = 0.14f;
    capture.nonSilentBufferCount = 16;
    return capture;
}

// A press on the shortcut, from the event to the return of the router (gates, focus capture, HUD, optimistic start).
void BM_SessionCoordinatorHandlePress(benchmark::State& state) {
    if (!sessionBenchFilesInMemory()) {
        state.SkipWithError("TMPDIR cannot be set");
        return;
    }
    SessionBenchWorld world;
    auto& coordinator = *world.coordinator;
    for (auto _ : state) {
        const double pressUptime = world.uptimeSeconds();
        coordinator.handleHotkeyEvent(GlobalHotkeyEvent::pressed(pressUptime));
        state.PauseTiming();
        world.time.advance(100ms);
        coordinator.handleHotkeyEvent(GlobalHotkeyEvent::released(world.uptimeSeconds()));
        world.settle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SessionCoordinatorHandlePress)->Unit(benchmark::kMicrosecond);

// From a finished capture handed to the coordinator to the transcription manager's entry.
void BM_SessionCoordinatorCaptureToTranscribe(benchmark::State& state) {
    if (!sessionBenchFilesInMemory()) {
        state.SkipWithError("TMPDIR cannot be set");
        return;
    }
    SessionBenchWorld world;
    auto& coordinator = *world.coordinator;
    for (auto _ : state) {
        const auto session = world.finalizingSession();
        auto capture = benchSpeech();
        world.transcribeEnteredAt.reset();
        const auto start = BenchClock::now();
        BenchAccess::admitCapture(coordinator, std::move(capture), session, 0);
        while (!world.transcribeEnteredAt && world.time.runUntilIdle() > 0) {
        }
        if (!world.transcribeEnteredAt) {
            state.SkipWithError("the transcription manager was never entered");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(*world.transcribeEnteredAt - start).count());
        world.settle();
    }
}
BENCHMARK(BM_SessionCoordinatorCaptureToTranscribe)->UseManualTime()->Unit(benchmark::kMicrosecond);

// From the transcription's answer to the injection call (the pipeline stand-in answers at once).
void BM_SessionCoordinatorResponseToInject(benchmark::State& state) {
    if (!sessionBenchFilesInMemory()) {
        state.SkipWithError("TMPDIR cannot be set");
        return;
    }
    SessionBenchWorld world;
    TranscriptionResponse response;
    response.text = "привет мир";
    for (auto _ : state) {
        const auto session = world.finalizingSession();
        world.injectedAt.reset();
        const auto start = BenchClock::now();
        BenchAccess::completed(*world.coordinator, session, response);
        auto delivery = concurrency::spawn(world.time.main(), BenchAccess::deliver(world.coordinator, session));
        while (!world.injectedAt && world.time.runUntilIdle() > 0) {
        }
        if (!world.injectedAt) {
            state.SkipWithError("the injection was never called");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(*world.injectedAt - start).count());
        world.settle();
    }
    state.counters["target_us"] = 1000;
}
BENCHMARK(BM_SessionCoordinatorResponseToInject)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace orvane
