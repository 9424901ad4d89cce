// The technical report builder on a week of trace: 100,000 events (about 43 MB once encoded, so one shrink pass runs,
// down to some 39,000 events) and 150 insertion summaries, from the gathered inputs to the encoded document.
// Target: at most 2 s per build ("target_s" beside "build_s"). The application hands the builder its inputs by move,
// so each iteration's copy of them is made outside the timed part.
#include "orvane/diagnostics/report/DictationTechnicalReportBuilder.h"
#include "orvane/diagnostics/trace/InternetDateTime.h"
#include "orvane/diagnostics/trace/SessionDiagnosticsDerivation.h"
#include "orvane/diagnostics/trace/TraceEventRing.h"
#include "orvane/diagnostics/trace/TraceTimestamps.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <malloc.h>

namespace {

using namespace orvane;
using namespace std::chrono_literals;

const concurrency::WallInstant kBenchNow = std::chrono::sys_days(std::chrono::year(2026) / 3 / 12) + 11h;

std::string benchSession(std::size_t number) {
    char id[40];
    std::snprintf(id, sizeof id, "0B2A0C6E-3B1F-4D5E-9A7C-%012zu", number);
    return id;
}

TechnicalReportBuildInputs weekOfTrace() {
    static constexpr std::array<const char*, 10> names = {
        "hotkey_pressed",    "audio_start_requested", "audio_engine_started", "first_audio_buffer",
        "hotkey_released",   "capture_stopped",       "finalization_started", "finalization_succeeded",
        "injection_started", "injection_completed"};
    TechnicalReportBuildInputs inputs;
    inputs.currentLaunchID = "6f9619ff-8b86-4011-b42d-00c04fc964ff";
    inputs.client = {.bundleIdentifier = "com.varnel.dictation", .appVersion = "1.4.2", .appBuild = "412"};
    inputs.generatedAt = kBenchNow;
    inputs.probeCoverage = "current_selector_only";
    constexpr std::size_t events = 100'000;
    inputs.traceEvents.reserve(events);
    for (std::size_t index = 0; index < events; ++index) {
        DictationSessionTraceEvent event;
        event.sequence = static_cast<std::int64_t>(index);
        event.sessionID = benchSession(index / names.size());
        event.state = "recording";
        event.event = names[index % names.size()];
        event.details = "capture_path=av_audio_engine transport_class=built_in signal_class=speech_detected "
                        "duration_ms=" +
                        std::to_string(index % 9000) + " hold_ms=" + std::to_string(index % 700);
        event.metadata = std::map<std::string, std::string>{{"target_app_bundle_id", "com.apple.TextEdit"},
                                                            {"support_failure", "own_app_focus"}};
        event.bundle = "com.apple.TextEdit";
        event.occurredAt = formatInternetDateTime(kBenchNow - 604'000s + std::chrono::seconds(index * 6));
        event.launchID = inputs.currentLaunchID;
        inputs.traceEvents.push_back(std::move(event));
    }
    for (std::size_t index = 0; index < 150; ++index) {
        DictationSessionTraceEvent summary;
        summary.sessionID = benchSession(9'000 + index);
        summary.state = "done";
        summary.event = "injection_timing";
        summary.metadata = std::map<std::string, std::string>{{"support_insertion_dispatch_ms", "12"},
                                                              {"support_insertion_reason", "focus_changed"}};
        summary.occurredAt = formatInternetDateTime(kBenchNow - 3600s + std::chrono::seconds(index * 20));
        inputs.insertionSummaries.push_back(std::move(summary));
    }
    return inputs;
}

void buildTechnicalReport(benchmark::State& state) {
    const TechnicalReportBuildInputs inputs = weekOfTrace();
    std::size_t passes = 0;
    std::size_t bytes = 0;
    TechnicalReportBuildOptions options;
    options.onEncodedPass = [&](const DictationTechnicalDiagnosticReport&, std::size_t encodedBytes) {
        ++passes;
        bytes = encodedBytes;
    };
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        TechnicalReportBuildInputs copy = inputs;
        passes = 0;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        auto prepared = buildDictationTechnicalReport(std::move(copy), options);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(prepared);
        state.PauseTiming();
        prepared.reset(); // the caller's to free, later
        state.ResumeTiming();
    }
    state.counters["build_s"] = seconds / static_cast<double>(state.iterations());
    state.counters["target_s"] = 2.0;
    state.counters["passes"] = static_cast<double>(passes);
    state.counters["encoded_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(buildTechnicalReport)->Unit(benchmark::kMillisecond);

// A dictation's trace as the session records it (the press, the capture's stages, transcription, delivery and the
// return to idle, with the hotkey and insertion metadata), repeated until the full ring holds 60,000 events. The
// figures are the heap held per retained event (target: at most 300 bytes, "bytes_per_event" beside "target_bytes") and
// one snapshot derivation over the full ring, which runs every 5 s while dictating ("derive_ms").
struct DictationStep {
    const char* event;
    const char* state;
    const char* details;
    std::initializer_list<std::pair<const char*, const char*>> metadata;
};

const DictationStep kDictationSteps[] = {
    {"hotkey_callback_arrived", "idle", "", {{"support_event_uptime_ms", "UPTIME"}, {"support_transition", "pressed"}}},
    {"hotkey_pressed", "idle", "source=global_monitor key=right_option", {{"support_transition", "pressed"}}},
    {"begin_session_dispatch", "idle", "queued=false", {}},
    {"begin_session_started", "warming_up", "microphone=authorized", {}},
    {"state_transition", "recording", "idle->recording", {}},
    {"audio_start_requested", "recording", "capture_path=pipewire_stream optimistic=true", {}},
    {"audio_route_resolved", "recording", "transport_class=built_in device_class=internal_microphone", {}},
    {"audio_engine_started", "recording", "start_ms=18 sample_rate=48000 channels=1", {}},
    {"capture_started", "recording", "capture_path=pipewire_stream", {}},
    {"first_audio_buffer", "recording", "delay_ms=21 frames=480", {}},
    {"first_non_silent_frame", "recording", "delay_ms=240 level_db=-31", {}},
    {"audio_dispatch_started", "recording", "chunk_ms=100", {}},
    {"recording_wall_clock_deadline_armed", "recording", "cap_s=600.000", {}},
    {"hotkey_callback_arrived",
     "recording",
     "",
     {{"support_event_uptime_ms", "UPTIME"}, {"support_transition", "released"}}},
    {"hotkey_released", "recording", "hold_ms=2840 physical_held_ms=2841", {}},
    {"finalization_requested", "recording", "hold_ms=2840 reason=release", {}},
    {"capture_stopped", "finalizing", "duration_ms=2835 frames=136080 signal_class=speech_detected", {}},
    {"state_transition", "finalizing", "recording->finalizing", {}},
    {"finalization_started", "finalizing", "capture_ms=2835 release_to_transcription_start_ms=14 bytes=45360", {}},
    {"transcription_request_sent", "finalizing", "attempt=1 encoded_bytes=45360", {}},
    {"transcription_response_received", "finalizing", "status=200 latency_ms=812", {}},
    {"finalization_succeeded", "finalizing", "transcription_ms=830 text_length=64 words=11", {}},
    {"state_transition", "injecting", "finalizing->injecting", {}},
    {"injection_started",
     "injecting",
     "text_length=64 target=focused_field",
     {{"target_app_bundle_id", "org.gnome.TextEditor"}, {"support_insertion_reason", "focused_field"}}},
    {"planner_metadata",
     "injecting",
     "boundary+plan diagnostic",
     {{"support_insertion_plan", "accessibility_insert"},
      {"support_insertion_boundary", "word"},
      {"target_app_bundle_id", "org.gnome.TextEditor"}}},
    {"injection_completed",
     "injecting",
     "accessibility_insert verified=true dispatch_ms=12",
     {{"support_insertion_dispatch_ms", "12"}, {"target_app_bundle_id", "org.gnome.TextEditor"}}},
    {"injection_timing",
     "done",
     "",
     {{"support_insertion_dispatch_ms", "12"}, {"support_insertion_reason", "focused_field"}}},
    {"state_transition", "done", "injecting->done", {}},
    {"history_saved", "done", "entries=1", {}},
    {"return_to_idle_scheduled", "done", "delay_ms=600", {}},
    {"state_transition", "idle", "returned_to_idle:done", {}},
};

std::string benchSessionText(std::size_t number) {
    char id[40];
    std::snprintf(id, sizeof id, "0B2A0C6E-3B1F-4D5E-9A7C-%012zu", number);
    return id;
}

// `count` events of dictations one after another, as the recorder would have stored them.
std::vector<DictationSessionTraceEvent> dictationTrace(std::size_t count) {
    constexpr std::size_t kStepsPerDictation = std::size(kDictationSteps);
    std::vector<DictationSessionTraceEvent> events;
    events.reserve(count);
    std::int64_t uptime = 3'600'000;
    for (std::size_t index = 0; index < count; ++index) {
        const std::size_t dictation = index / kStepsPerDictation;
        const DictationStep& step = kDictationSteps[index % kStepsPerDictation];
        const std::int64_t pressUptime = uptime - static_cast<std::int64_t>(index % kStepsPerDictation) * 97;
        DictationSessionTraceEvent event;
        event.id = platform::Uuid::fromRandomBytes(
            {static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8),
             static_cast<std::uint8_t>(index >> 16), 7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
        event.sequence = static_cast<std::int64_t>(index) + 1;
        const auto wall = kBenchNow - 86'400s + std::chrono::milliseconds(uptime);
        event.wallClockDisplay = tracetime::wallClockDisplay(wall, 3600s);
        event.uptimeMillis = uptime;
        event.deltaFromPreviousMillis = index == 0 ? std::optional<std::int64_t>() : 97;
        event.deltaFromPressMillis = uptime - pressUptime;
        event.sessionID = benchSessionText(dictation);
        event.state = step.state;
        event.event = step.event;
        event.details = step.details;
        if (step.metadata.size() > 0) {
            std::map<std::string, std::string> metadata;
            for (const auto& [key, value] : step.metadata) {
                metadata.emplace(key, std::string_view(value) == "UPTIME" ? std::to_string(uptime) : value);
            }
            event.metadata = std::move(metadata);
        }
        event.bundle = "com.varnel.dictation";
        event.occurredAt = tracetime::occurredAt(wall);
        event.launchID = "6f9619ff-8b86-4011-b42d-00c04fc964ff";
        events.push_back(std::move(event));
        uptime += 97;
    }
    return events;
}

std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

using RetainedRing = TraceEventRing;

void retainedEventFootprint(benchmark::State& state) {
    constexpr std::size_t kRingEvents = 60'000;
    const std::vector<DictationSessionTraceEvent> trace = dictationTrace(kRingEvents);
    double bytesPerEvent = 0;
    for (auto _ : state) {
        const std::size_t before = heapInUse();
        auto ring = std::make_unique<RetainedRing>();
        for (const DictationSessionTraceEvent& event : trace) {
            ring->push_back(event);
        }
        bytesPerEvent = static_cast<double>(heapInUse() - before) / static_cast<double>(kRingEvents);
        benchmark::DoNotOptimize(ring);
    }
    state.counters["bytes_per_event"] = bytesPerEvent;
    state.counters["target_bytes"] = 300;
}
BENCHMARK(retainedEventFootprint)->Unit(benchmark::kMillisecond)->Iterations(3);

void deriveDiagnosticsOverFullRing(benchmark::State& state) {
    RetainedRing ring;
    for (const DictationSessionTraceEvent& event : dictationTrace(60'000)) {
        ring.push_back(event);
    }
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto snapshot = deriveRetainedSessionDiagnostics(ring, "12:00:00.000");
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(snapshot);
    }
    state.counters["derive_ms"] = 1000 * seconds / static_cast<double>(state.iterations());
}
BENCHMARK(deriveDiagnosticsOverFullRing)->Unit(benchmark::kMillisecond);

} // namespace
