// The technical report builder on a week of trace: 100,000 events (about 43 MB once encoded, so one shrink pass runs,
// down to some 39,000 events) and 150 insertion summaries, from the gathered inputs to the encoded document.
// Target: at most 2 s per build ("target_s" beside "build_s"). The application hands the builder its inputs by move,
// so each iteration's copy of them is made outside the timed part.
#include "orvane/diagnostics/report/DictationTechnicalReportBuilder.h"
#include "orvane/diagnostics/trace/InternetDateTime.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdio>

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

} // namespace
