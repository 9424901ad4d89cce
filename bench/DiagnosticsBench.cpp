// The technical report builder on a week of trace: 100,000 events (about 43 MB once encoded, so one shrink pass runs,
// down to some 39,000 events) and 150 insertion summaries, from the gathered inputs to the encoded document.
// Target: at most 2 s per build ("target_s" beside "build_s"). The application hands the builder its inputs by move,
// so each iteration's copy of them is made outside the timed part. "data_fnv48" is a hash of the document's bytes (the
// low 48 bits of FNV-1a, exact in a counter): a change that should only make the build faster must leave it as it was.
#include "orvane/diagnostics/report/DictationTechnicalReportBuilder.h"
#include "orvane/diagnostics/trace/InternetDateTime.h"
#include "orvane/diagnostics/trace/RetainedDiagnosticsTally.h"
#include "orvane/diagnostics/trace/TraceEventSpill.h"
#include "orvane/diagnostics/trace/TraceTimestamps.h"
#include "orvane/foundation/FileDescriptor.h"
#include "tests/support/TemporaryDirectory.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <string_view>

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

// FNV-1a over the bytes, cut to the 48 bits a counter's double holds exactly.
double documentHash(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char byte : bytes) {
        hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211ULL;
    }
    return static_cast<double>(hash & ((std::uint64_t{1} << 48) - 1));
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
    double hash = 0;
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
        if (!prepared) {
            state.SkipWithError("the report could not be built");
            break;
        }
        hash = documentHash(prepared->data);
        prepared.reset(); // the caller's to free, later
        state.ResumeTiming();
    }
    state.counters["build_s"] = seconds / static_cast<double>(state.iterations());
    state.counters["target_s"] = 2.0;
    state.counters["passes"] = static_cast<double>(passes);
    state.counters["encoded_bytes"] = static_cast<double>(bytes);
    state.counters["data_fnv48"] = hash;
}
BENCHMARK(buildTechnicalReport)->Unit(benchmark::kMillisecond);

// The recorder's retained events as it keeps them: a dictation's trace as the session records it (the press, the
// capture's stages, transcription, delivery and the return to idle, with the hotkey and insertion metadata), repeated
// until the full ring holds 60,000 events, each appended to the spill file and added to the diagnostics tally beside
// it. The figures:
// - appending the full ring: the time per event ("append_us_per_event"), the heap the spill and the tally hold per
//   retained event (target: at most 300 bytes, "bytes_per_event" beside "target_bytes") and the file per event
//   ("file_bytes_per_event");
// - the snapshot the recorder rebuilds after a batch of trace lines (at most every 5 s while dictating) over the full
//   ring, with the batch (one dictation) appended before it ("batch_append_us", "snapshot_ms");
// - the cut back to 60,000 events once the ring holds more than 61,000, with the replay of the sessions it splits
//   ("cut_ms").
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

constexpr std::size_t kStepsPerDictation = std::size(kDictationSteps);

// Room for any number: the benchmarks that append past the full ring number dictations without a bound.
std::string benchSessionText(std::size_t number) {
    char id[48];
    std::snprintf(id, sizeof id, "0B2A0C6E-3B1F-4D5E-9A7C-%012zu", number);
    return id;
}

// The event at `index` of dictations recorded one after another, as the recorder would have stored it.
DictationSessionTraceEvent dictationEvent(std::size_t index) {
    const std::size_t dictation = index / kStepsPerDictation;
    const DictationStep& step = kDictationSteps[index % kStepsPerDictation];
    const std::int64_t uptime = 3'600'000 + static_cast<std::int64_t>(index) * 97;
    const std::int64_t pressUptime = uptime - static_cast<std::int64_t>(index % kStepsPerDictation) * 97;
    DictationSessionTraceEvent event;
    event.id = platform::Uuid::fromRandomBytes({static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8),
                                                static_cast<std::uint8_t>(index >> 16), 7, 1, 2, 3, 4, 5, 6, 7, 8, 9,
                                                10, 11, 12});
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
    return event;
}

// The events of positions [from, from + count) of that trace.
std::vector<DictationSessionTraceEvent> dictationTrace(std::size_t from, std::size_t count) {
    std::vector<DictationSessionTraceEvent> events;
    events.reserve(count);
    for (std::size_t index = from; index < from + count; ++index) {
        events.push_back(dictationEvent(index));
    }
    return events;
}

std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

constexpr std::size_t kRingEvents = 60'000;
constexpr std::size_t kRingTrimSlack = 1'000;

// The recorder's retained events and the two steps it takes on them: each event appended to the spill and added to
// the tally, and the cut back to the newest events, which folds again the sessions the cut splits from the spill.
class RetainedTrace {
public:
    // In a private folder of its own (the spill's file has no name there), made and removed with this object.
    RetainedTrace() : folderDescriptor_(::open(folder_.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (auto spill = TraceEventSpill::create(folderDescriptor_)) {
            spill_ = std::move(*spill);
        }
    }

    // False when the spill could not take the event.
    [[nodiscard]] bool append(const DictationSessionTraceEvent& event) {
        const std::uint64_t ordinal = spill_.endOrdinal();
        if (!spill_.push_back(event)) {
            return false;
        }
        tally_.add(event, ordinal);
        return true;
    }

    // False when the events the tally folds again could not be read back.
    [[nodiscard]] bool keepNewest(std::size_t count) {
        spill_.keepNewest(count);
        const std::uint64_t first = spill_.firstOrdinal();
        return tally_.dropBefore(first, [&](std::uint64_t upTo, const RetainedDiagnosticsTally::Visit& visit) {
            return spill_.forEach(0, static_cast<std::size_t>(upTo - first), visit).has_value();
        });
    }

    const TraceEventSpill& spill() const { return spill_; }
    const RetainedDiagnosticsTally& tally() const { return tally_; }

private:
    testsupport::TemporaryDirectory folder_;
    FileDescriptor folderDescriptor_;
    TraceEventSpill spill_;
    RetainedDiagnosticsTally tally_;
};

// Appends `events` in order; false at the first the spill could not take.
bool appendAll(RetainedTrace& trace, const std::vector<DictationSessionTraceEvent>& events) {
    return std::all_of(events.begin(), events.end(),
                       [&](const DictationSessionTraceEvent& event) { return trace.append(event); });
}

void appendFullRingToSpill(benchmark::State& state) {
    const std::vector<DictationSessionTraceEvent> trace = dictationTrace(0, kRingEvents);
    double seconds = 0;
    double bytesPerEvent = 0;
    double fileBytesPerEvent = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t before = heapInUse();
        auto retained = std::make_unique<RetainedTrace>();
        if (!retained->spill().onStorage()) {
            state.SkipWithError("no spill file could be made");
            break;
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const bool appended = appendAll(*retained, trace);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        if (!appended) {
            state.SkipWithError("the spill could not take an event");
            break;
        }
        bytesPerEvent = static_cast<double>(heapInUse() - before) / static_cast<double>(kRingEvents);
        fileBytesPerEvent = static_cast<double>(retained->spill().retainedBytes()) / static_cast<double>(kRingEvents);
        retained.reset();
        state.ResumeTiming();
    }
    state.counters["append_us_per_event"] =
        1e6 * seconds / static_cast<double>(state.iterations()) / static_cast<double>(kRingEvents);
    state.counters["bytes_per_event"] = bytesPerEvent;
    state.counters["target_bytes"] = 300;
    state.counters["file_bytes_per_event"] = fileBytesPerEvent;
}
BENCHMARK(appendFullRingToSpill)->Unit(benchmark::kMillisecond)->Iterations(3);

void snapshotAfterBatch(benchmark::State& state) {
    RetainedTrace retained;
    if (!appendAll(retained, dictationTrace(0, kRingEvents))) {
        state.SkipWithError("the spill could not take an event");
        return;
    }
    std::size_t next = kRingEvents;
    double appendSeconds = 0;
    double snapshotSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<DictationSessionTraceEvent> batch = dictationTrace(next, kStepsPerDictation);
        next += batch.size();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!appendAll(retained, batch)) {
            state.SkipWithError("the spill could not take an event");
            break;
        }
        const auto appended = std::chrono::steady_clock::now();
        auto snapshot = retained.tally().snapshot("12:00:00.000");
        const auto built = std::chrono::steady_clock::now();
        appendSeconds += std::chrono::duration<double>(appended - start).count();
        snapshotSeconds += std::chrono::duration<double>(built - appended).count();
        benchmark::DoNotOptimize(snapshot);
        state.PauseTiming();
        // The recorder cuts on the append past the slack; its cost is the next benchmark's.
        if (retained.spill().size() > kRingEvents + kRingTrimSlack && !retained.keepNewest(kRingEvents)) {
            state.SkipWithError("the cut could not read the spill back");
            break;
        }
        state.ResumeTiming();
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["batch_append_us"] = 1e6 * appendSeconds / iterations;
    state.counters["snapshot_ms"] = 1000 * snapshotSeconds / iterations;
}
BENCHMARK(snapshotAfterBatch)->Unit(benchmark::kMillisecond);

void cutAt61000(benchmark::State& state) {
    RetainedTrace retained;
    if (!appendAll(retained, dictationTrace(0, kRingEvents))) {
        state.SkipWithError("the spill could not take an event");
        return;
    }
    std::size_t next = kRingEvents;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Filled to the first size past the slack, where the recorder cuts.
        const std::vector<DictationSessionTraceEvent> fill = dictationTrace(next, kRingTrimSlack + 1);
        next += fill.size();
        const bool filled = appendAll(retained, fill);
        state.ResumeTiming();
        if (!filled) {
            state.SkipWithError("the spill could not take an event");
            break;
        }
        const auto start = std::chrono::steady_clock::now();
        const bool cut = retained.keepNewest(kRingEvents);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!cut || retained.spill().size() != kRingEvents) {
            state.SkipWithError("the cut could not read the spill back");
            break;
        }
    }
    state.counters["cut_ms"] = 1000 * seconds / static_cast<double>(state.iterations());
}
BENCHMARK(cutAt61000)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
