// Costs of the record work on a dictation's main road: writing a stage-texts record, the local lowercasing of a
// finished transcript, and the telemetry filter of an end-to-end payload.
#include "orvane/foundation/JsonWriter.h"
#include "orvane/records/ClientInjectionTelemetryFields.h"
#include "orvane/records/DictationStageTexts.h"
#include "orvane/records/TextOptions.h"

#include <benchmark/benchmark.h>

namespace {

using namespace orvane;

// Builds the benchmark's input by repeating one fixed sentence, so a count of 700 gives a text 700
// times the length of a count of 1. The sentence mixes Cyrillic and Latin words, mixed-case names,
// a URL and a file name.
std::string transcript(std::size_t sentences) {
    std::string text;
    for (std::size_t i = 0; i < sentences; ++i) {
        text += "Позвони Анне про myProject и Config.Value, см. https://Example.com/X и file_name.Txt. ";
    }
    return text;
}

void writeStageTexts(benchmark::State& state) {
    // The record is built once, outside the timed loop, so each iteration times only its JSON
    // writing.
    DictationStageTexts stages =
        DictationStageTexts::unavailable(*platform::Uuid::parse("99999999-8888-4777-8666-555544443333"),
                                         transcript(static_cast<std::size_t>(state.range(0))),
                                         *platform::Uuid::parse("11111111-2222-4333-8444-555555555555"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(stages.jsonText());
    }
    // The byte count comes from one more write after the loop, on the assumption that every call
    // yields text of the same size.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(stages.jsonText()->size()));
}
// The arguments are the sentence counts passed to transcript.
BENCHMARK(writeStageTexts)->Arg(1)->Arg(100)->Arg(700);

void localLowercasing(benchmark::State& state) {
    const std::string text = transcript(static_cast<std::size_t>(state.range(0)));
    // Only the first field of the preferences is set.
    const DictationTextStylePreferences lower{true};
    for (auto _ : state) {
        benchmark::DoNotOptimize(applyLocalTextStyle(text, lower));
    }
    // Throughput here counts the input's bytes, not the output's.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(localLowercasing)->Arg(1)->Arg(100)->Arg(700);

void sanitizeEndToEndPayload(benchmark::State& state) {
    // The payload is built once, so only the filter is timed. It holds a transcript entry beside
    // the timing and injection fields.
    const Json payload = {{"client_total_ms", 1234},
                          {"client_e2e_ms", 2345},
                          {"dispatch_ms", 12},
                          {"injection_method", "clipboardPaste"},
                          {"injection_outcome", "injected"},
                          {"target_app_bundle_id", "com.example.Editor"},
                          {"endpoint_label", "cloud_run"},
                          {"client_app_version", "1.4.0"},
                          {"telemetry_schema_version", 2},
                          {"transcript", "dropped"}};
    for (auto _ : state) {
        benchmark::DoNotOptimize(sanitizeInjectionTelemetryPayload(payload));
    }
}
// Has no arguments and no byte counter, since the payload's size is fixed.
BENCHMARK(sanitizeEndToEndPayload);

} // namespace
