// Cost of planning one insertion on the delivery path: the boundary of a field's value around the caret, the plan and
// the rendered payload. The budget is one millisecond for the three together.
//
// Cost of capturing the focused element at hotkey press, which blocks the main thread: the processor time of one
// capture on the simulated desktop with the production rescues, and as counters the virtual time the main thread stayed
// blocked and the number of accessibility calls made. On a hung application that blocked time is bounded by the sum of
// the calls' messaging time-outs (1.0 s each, 0.05 s for the press-window reads) plus the focus retry's 150 ms of
// pauses.
//
// Cost of one whole delivery: the capture at press, then the injection service's pipeline with the production rescues
// (entry, re-validation, the guards, activation (another application is in front by then), the field's snapshot,
// planning with the shadow, the route and its read-back). Into an editor whose value can be set the route is the
// accessibility write; into the native editor of the clipboard table it is the clipboard paste with its waits. The
// counter reports the virtual time one delivery spends (mostly the activation's settles and the paste's pauses); the
// wall time is the processor's. The budget is 5 ms of wall time per delivery.
#include "concurrency/VirtualTime.h"
#include "orvane/injection/pipeline/TextInjectionPipeline.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/pipeline/TextInjectionServiceDefaults.h"
#include "orvane/injection/rescues/InjectionRescueServices.h"
#include "orvane/injection/routes/TextDeliveryServices.h"
#include "orvane/injection/targeting/BoundaryExtractor.h"
#include "orvane/injection/targeting/FocusCaptureContext.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/InsertionPlanner.h"
#include "orvane/injection/targeting/PlannedTextRendering.h"
#include "platform/sim/SimAXFixtures.h"
#include "platform/sim/SimPreferences.h"
#include "tests/orvane/injection/pipeline/TextInjectionServiceTestSupport.h"

#include <benchmark/benchmark.h>

#include <functional>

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

// One capture per iteration on a desktop that `arrange` built; the counters report the blocked virtual time.
void captureOnce(benchmark::State& state, const std::function<void(platform::sim::SimDesktop&)>& arrange) {
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    desktop.callLog().setEnabled(false);
    platform::sim::SimPreferencesSuite defaults{"channel"};
    InjectionRescueServices rescues{{time, desktop.accessibility(), desktop.workspace(), desktop.screens(),
                                     desktop.crypto(), desktop.process(), defaults,
                                     platform::Logger(desktop.log(), "bench", "injection")}};
    arrange(desktop);
    const FocusCaptureContext context{desktop.accessibility(),
                                      desktop.workspace(),
                                      time,
                                      defaults,
                                      rescues,
                                      platform::Logger(desktop.log(), "bench", "injection")};
    concurrency::Duration blocked{0};
    std::int64_t captures = 0;
    for (auto _ : state) {
        const auto start = time.now();
        benchmark::DoNotOptimize(FocusedElementCapture::capture(context));
        blocked += time.now() - start;
        ++captures;
        desktop.log().clear();
    }
    state.counters["blocked_virtual_ms"] = concurrency::toMilliseconds(blocked) / static_cast<double>(captures);
}

void captureNativeField(benchmark::State& state) {
    captureOnce(state, [](platform::sim::SimDesktop& desktop) { platform::sim::fixtures::nativeTextEditor(desktop); });
}
BENCHMARK(captureNativeField)->Unit(benchmark::kMicrosecond);

void captureDeadBrowserContainer(benchmark::State& state) {
    captureOnce(state, [](platform::sim::SimDesktop& desktop) {
        auto page = platform::sim::fixtures::browserPageField(desktop);
        page.webArea.focus();
    });
}
BENCHMARK(captureDeadBrowserContainer)->Unit(benchmark::kMicrosecond);

void captureHungWebRuntime(benchmark::State& state) {
    captureOnce(state, [](platform::sim::SimDesktop& desktop) {
        auto chat = platform::sim::fixtures::webRuntimeChat(desktop);
        chat.ax.setHung(true);
    });
}
BENCHMARK(captureHungWebRuntime)->Unit(benchmark::kMicrosecond);

// One delivery per iteration into the field `arrange` builds (it returns the field), from an empty field each time.
void deliverOnce(benchmark::State& state,
                 const std::function<platform::sim::fixtures::TextFieldHost(platform::sim::SimDesktop&)>& arrange) {
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    desktop.callLog().setEnabled(false);
    platform::sim::SimPreferencesSuite defaults{"channel"};
    InjectionRescueServices rescues{{time, desktop.accessibility(), desktop.workspace(), desktop.screens(),
                                     desktop.crypto(), desktop.process(), defaults,
                                     platform::Logger(desktop.log(), "bench", "injection")}};
    const InjectionPorts ports{
        time,   desktop.accessibility(), desktop.workspace(), desktop.pasteboard(), desktop.keyboard(), desktop.log(),
        "bench"};
    TextDeliveryServices delivery{ports, defaults, rescues};
    TextInjectionPipeline pipeline{ports, defaults, rescues, rescues, delivery};
    const auto service = std::make_shared<TextInjectionService>(
        ports, TextInjectionService::Collaborators{defaults, rescues, pipeline, delivery, {}, {}},
        [](const platform::AXElement& element) -> std::optional<std::string> { return std::to_string(element.node()); },
        makeDefaultBrowserMenuOwnerProofValidator(rescues));
    // The user looks at another application when the transcript arrives, so every delivery activates the editor.
    const auto elsewhere = platform::sim::fixtures::unregisteredEditor(desktop, true, "com.example.elsewhere").app.pid;
    auto host = arrange(desktop);
    concurrency::Duration spent{0};
    std::int64_t deliveries = 0;
    for (auto _ : state) {
        host.field.setValue("");
        const auto start = time.now();
        InjectionRequest request;
        request.text = "Встреча переносится на четверг, в десять утра.";
        request.target = service->captureFocusedTarget();
        desktop.workspace().bringToFront(elsewhere);
        auto handle = concurrency::spawn(time.main(), service->inject(std::move(request)));
        testsupport::runUntilDone(time, handle);
        benchmark::DoNotOptimize(handle.get());
        spent += time.now() - start;
        ++deliveries;
        desktop.log().clear();
    }
    state.counters["virtual_ms"] = concurrency::toMilliseconds(spent) / static_cast<double>(deliveries);
}

void deliverIntoSettableEditor(benchmark::State& state) {
    deliverOnce(state, [](platform::sim::SimDesktop& desktop) {
        return platform::sim::fixtures::unregisteredEditor(desktop, true);
    });
}
BENCHMARK(deliverIntoSettableEditor)->Unit(benchmark::kMicrosecond);

void deliverIntoNativeEditor(benchmark::State& state) {
    deliverOnce(state,
                [](platform::sim::SimDesktop& desktop) { return platform::sim::fixtures::nativeTextEditor(desktop); });
}
BENCHMARK(deliverIntoNativeEditor)->Unit(benchmark::kMicrosecond);

} // namespace
