// The application's idle memory as a user's build runs it: its resident set once launching has settled, without a
// display and on one (Xvfb with openbox), beside that of the least Qt Quick program with one window on the same display
// (ui/qt/baseline/MinimalQtQuickWindow.cpp). Targets: headless at most 40 MB with no Qt library loaded; on a display at
// most 60 MB and at most 15 MB above the minimal program. The memory-supervisor helper is a process of its own,
// reported beside it. Each figure is a counter beside its target; the label says whether the targets are met. Beside
// them, where each process's resident set lies (its own file, Qt, other libraries, heap and stacks, the rest) and its
// threads. Build optimised (the sanitizers' shadow memory would be measured too).
#include "bench/IdleProcesses.h"
#include "tests/support/X11DesktopPeers.h"
#include "tests/support/XvfbDisplay.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <thread>

namespace {

using namespace orvane::bench;

constexpr double kHeadlessTargetMB = 40;
constexpr double kOnADisplayTargetMB = 60;
constexpr double kAboveMinimalQtQuickTargetMB = 15;

struct ApplicationFigures {
    double megabytes = 0;
    double helperMegabytes = 0;
    bool qtLoaded = false;
    ResidentBreakdown breakdown;
};

// Where the resident set lies, beside the figure: what to look at when it is over target.
void reportBreakdown(benchmark::State& state, const ResidentBreakdown& breakdown, const std::string& prefix) {
    state.counters[prefix + "exe_MB"] = breakdown.executable;
    state.counters[prefix + "qt_MB"] = breakdown.qt;
    state.counters[prefix + "libs_MB"] = breakdown.otherLibraries;
    state.counters[prefix + "anon_MB"] = breakdown.heapAndStacks;
    state.counters[prefix + "other_MB"] = breakdown.other;
    state.counters[prefix + "threads"] = breakdown.threads;
}

// The application's idle figures; the reason when they cannot be measured.
std::optional<std::string> measureApplication(const std::string& display, ApplicationFigures& figures) {
    std::optional<IdleApplication> application;
    if (auto problem = IdleApplication::start(display, application))
        return problem;
    std::this_thread::sleep_for(kSettling);
    const auto idle = medianResidentMegabytes(application->pid());
    if (!idle)
        return std::string("the application ended while idle");
    const auto helper = application->helperPid();
    const auto helperIdle = helper ? residentMegabytesOf(*helper) : std::nullopt;
    if (!helperIdle)
        return std::string("the application's memory-supervisor helper is not running");
    const auto breakdown = residentBreakdownOf(application->pid());
    if (!breakdown)
        return std::string("the application ended while idle");
    figures = {.megabytes = *idle,
               .helperMegabytes = *helperIdle,
               .qtLoaded = mapsQt(application->pid()),
               .breakdown = *breakdown};
    return std::nullopt;
}

void BM_IdleMemoryHeadless(benchmark::State& state) {
    ApplicationFigures figures;
    for (auto _ : state)
        if (auto problem = measureApplication("", figures)) {
            state.SkipWithError(problem->c_str());
            return;
        }
    state.counters["rss_MB"] = figures.megabytes;
    state.counters["target_MB"] = kHeadlessTargetMB;
    state.counters["qt_loaded"] = figures.qtLoaded ? 1 : 0;
    state.counters["qt_loaded_target"] = 0;
    state.counters["helper_rss_MB"] = figures.helperMegabytes;
    reportBreakdown(state, figures.breakdown, "");
    state.SetLabel(targetsVerdict(figures.megabytes <= kHeadlessTargetMB && !figures.qtLoaded));
}
BENCHMARK(BM_IdleMemoryHeadless)->Iterations(1)->Unit(benchmark::kSecond);

void BM_IdleMemoryOnADisplay(benchmark::State& state) {
    auto display = orvane::testsupport::XvfbDisplay::start();
    if (!display) {
        state.SkipWithError(display.error().c_str());
        return;
    }
    auto windowManager = orvane::testsupport::OpenboxWindowManager::start(**display);
    if (!windowManager) {
        state.SkipWithError(windowManager.error().c_str());
        return;
    }
    double minimal = 0;
    ResidentBreakdown minimalBreakdown;
    ApplicationFigures figures;
    for (auto _ : state) {
        {
            orvane::testsupport::TemporaryDirectory home;
            MeasuredProgram baseline(besideTheBenchmarks("orvane_minimal_qt_quick"),
                                     sessionEnvironment(home.path(), (*display)->name()), home.path() / "process");
            if (auto problem = baseline.waitFor(kMinimalProgramReady)) {
                state.SkipWithError(("the minimal Qt Quick program did not show its window: " + *problem).c_str());
                return;
            }
            std::this_thread::sleep_for(kSettling);
            const auto idle = medianResidentMegabytes(baseline.pid());
            if (!idle) {
                state.SkipWithError("the minimal Qt Quick program ended while idle");
                return;
            }
            const auto breakdown = residentBreakdownOf(baseline.pid());
            if (!breakdown) {
                state.SkipWithError("the minimal Qt Quick program ended while idle");
                return;
            }
            minimal = *idle;
            minimalBreakdown = *breakdown;
        }
        if (auto problem = measureApplication((*display)->name(), figures)) {
            state.SkipWithError(problem->c_str());
            return;
        }
    }
    const double target = std::min(kOnADisplayTargetMB, minimal + kAboveMinimalQtQuickTargetMB);
    state.counters["rss_MB"] = figures.megabytes;
    state.counters["target_MB"] = target;
    state.counters["minimal_qt_quick_MB"] = minimal;
    state.counters["above_minimal_MB"] = figures.megabytes - minimal;
    state.counters["above_minimal_target_MB"] = kAboveMinimalQtQuickTargetMB;
    state.counters["helper_rss_MB"] = figures.helperMegabytes;
    reportBreakdown(state, figures.breakdown, "");
    reportBreakdown(state, minimalBreakdown, "minimal_");
    state.SetLabel(targetsVerdict(figures.megabytes <= target));
}
BENCHMARK(BM_IdleMemoryOnADisplay)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
