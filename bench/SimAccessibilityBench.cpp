#include "platform/sim/SimAXFixtures.h"
#include "platform/sim/SimDesktop.h"

#include <benchmark/benchmark.h>

namespace {

using orvane::concurrency::VirtualTime;
using namespace orvane::platform;
using namespace orvane::platform::sim;

// One simulated attribute read of the focused element (value), with the call log on: what a capture or a read-back
// loop pays per read in real time.
void BM_SimulatedAttributeRead(benchmark::State& state) {
    VirtualTime time;
    SimDesktop desktop(time);
    auto editor = fixtures::nativeTextEditor(desktop, "Привет 👋 мир");
    auto& ax = desktop.accessibility();
    auto field = ax.element(editor.field);
    for (auto _ : state) {
        auto value = ax.copyAttributeValue(field, "AXValue");
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_SimulatedAttributeRead);

// A thousand reads of the system-wide focus chain, as a test of a capture loop would make them.
void BM_ThousandFocusChainReads(benchmark::State& state) {
    VirtualTime time;
    SimDesktop desktop(time);
    fixtures::messengerComposer(desktop);
    auto& ax = desktop.accessibility();
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            auto app = ax.elementAttribute(ax.systemWideElement(), "AXFocusedApplication");
            auto focused = ax.elementAttribute(app, "AXFocusedUIElement");
            benchmark::DoNotOptimize(focused);
        }
        desktop.callLog().clear();
    }
}
BENCHMARK(BM_ThousandFocusChainReads)->Unit(benchmark::kMillisecond);

} // namespace
