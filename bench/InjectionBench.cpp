// Cost of planning one insertion on the delivery path: the boundary of a field's value around the caret, the plan and
// the rendered payload. The budget is one millisecond for the three together.
#include "orvane/injection/BoundaryExtractor.h"
#include "orvane/injection/InsertionPlanner.h"
#include "orvane/injection/PlannedTextRendering.h"

#include <benchmark/benchmark.h>

namespace {

using namespace orvane;

std::string fieldValue(std::size_t lines) {
    std::string value;
    for (std::size_t i = 0; i < lines; ++i) {
        value += "- Позвонить Анне про myProject 👍🏽, потом обсудить релиз с "
                 "командой\n";
    }
    return value + "Итак, мы договорились";
}

InjectionPlanningInput planningInput(const std::string& value, std::string transcript) {
    InjectionPlanningInput input;
    input.host = HostSurface::unknown;
    input.targetBundleIdentifier = "com.example.editor";
    input.field = FieldEvidence::nonEmpty;
    const auto caret = static_cast<std::int64_t>(value.size()); // past the end: clamped to the value's length
    input.cursor = CursorPresence::knownAt(caret);
    input.boundary = BoundaryExtractor::evidenceFromText(value, caret, BoundarySource::currentValue);
    input.boundaryConfidence = BoundaryResolutionConfidence::observedAX;
    input.transcript.text = std::move(transcript);
    input.transcript.wordCount = 9;
    input.transcript.firstCharIsCapital = true;
    input.transcript.lastCharIsTerminator = true;
    input.transport = TransportCapability::clipboardOnly;
    input.probeFocusStable = true;
    input.targetFocusStable = true;
    return input;
}

void planOneInsertion(benchmark::State& state) {
    const auto value = fieldValue(static_cast<std::size_t>(state.range(0)));
    const std::string transcript = "Встреча переносится на четверг, в десять утра, без изменений.";
    for (auto _ : state) {
        const auto input = planningInput(value, transcript);
        const auto plan = planInjection(input);
        benchmark::DoNotOptimize(renderPlannedText(transcript, plan));
    }
}
BENCHMARK(planOneInsertion)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

void planOnly(benchmark::State& state) {
    const auto input = planningInput(fieldValue(1), "Встреча переносится на четверг, в десять утра.");
    for (auto _ : state) {
        benchmark::DoNotOptimize(planInjection(input));
    }
}
BENCHMARK(planOnly)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
