// How often the idle application wakes, as a user's build runs it: the application process and its memory-supervisor
// helper each, headless and on a display (Xvfb with openbox), counted over half a minute once launching has settled. A
// wake-up is a thread of the process going back to sleep (its voluntary context switches), which needs no tracer that
// would wake it more. Target: at most one a second per process; the least Qt Quick program with one window
// (ui/qt/baseline/MinimalQtQuickWindow.cpp) on the same display wakes not at all. The label names the threads that
// woke, with their counts, for whoever hunts the rest. Half a minute from settling misses what the application does
// once a minute (the memory watch's diagnostic sample, with its trace line and overview), so the display case is also
// counted over 70 s, longer than the longest gap between two such samples (a minute, then the next 5 s sample, up to
// one 2 s probe interval late), which therefore always holds one.
#include "bench/IdleProcesses.h"
#include "tests/support/X11DesktopPeers.h"
#include "tests/support/XvfbDisplay.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <thread>

namespace {

using namespace orvane::bench;
using namespace std::chrono_literals;

constexpr double kTargetPerSecond = 1;
constexpr auto kCounting = 30s;
constexpr auto kCountingPastTheMinuteSample = 70s;

// The wake-ups of each thread of the process over the counting period, by thread; they run in parallel for several
// processes, so the caller passes all of them.
struct Counted {
    double perSecond = 0;
    std::string threads;
};

std::optional<std::map<pid_t, Counted>> countWakeUps(const std::vector<pid_t>& processes,
                                                     std::chrono::seconds counting) {
    std::map<pid_t, std::map<std::string, long long>> before;
    for (const pid_t pid : processes)
        for (const auto& [thread, sleeps] : sleepsByThread(pid))
            before[pid][thread] = sleeps;
    std::this_thread::sleep_for(counting);
    std::map<pid_t, Counted> counted;
    for (const pid_t pid : processes) {
        const auto after = sleepsByThread(pid);
        if (after.empty())
            return std::nullopt;
        long long total = 0;
        for (const auto& [thread, sleeps] : after) {
            const long long woke = sleeps - before[pid][thread]; // a thread started meanwhile counts from zero
            total += woke;
            if (woke > 0)
                counted[pid].threads += thread + ": " + std::to_string(woke) + "; ";
        }
        counted[pid].perSecond = static_cast<double>(total) / std::chrono::duration<double>(counting).count();
    }
    return counted;
}

std::string wakeRateText(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f/s", rate);
    return text;
}

void report(benchmark::State& state, const std::string& display, std::chrono::seconds counting = kCounting) {
    Counted application;
    Counted helper;
    for (auto _ : state) {
        std::optional<IdleApplication> started;
        if (auto problem = IdleApplication::start(display, started)) {
            state.SkipWithError(problem->c_str());
            return;
        }
        std::this_thread::sleep_for(kSettling);
        const auto helperPid = started->helperPid();
        if (!helperPid) {
            state.SkipWithError("the application's memory-supervisor helper is not running");
            return;
        }
        const auto counted = countWakeUps({started->pid(), *helperPid}, counting);
        if (!counted) {
            state.SkipWithError("a process ended while idle");
            return;
        }
        application = counted->at(started->pid());
        helper = counted->at(*helperPid);
    }
    state.counters["app_wakeups_per_s"] = application.perSecond;
    state.counters["helper_wakeups_per_s"] = helper.perSecond;
    state.counters["target_per_s"] = kTargetPerSecond;
    state.SetLabel(
        std::string(targetsVerdict(application.perSecond <= kTargetPerSecond && helper.perSecond <= kTargetPerSecond)) +
        " | app " + wakeRateText(application.perSecond) + ", helper " + wakeRateText(helper.perSecond) +
        ", target <= " + wakeRateText(kTargetPerSecond) + " | app: " + application.threads +
        "| helper: " + helper.threads);
}

void BM_IdleWakeUpsHeadless(benchmark::State& state) {
    report(state, "");
}
BENCHMARK(BM_IdleWakeUpsHeadless)->Iterations(1)->Unit(benchmark::kSecond);

void reportOnADisplay(benchmark::State& state, std::chrono::seconds counting) {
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
    report(state, (*display)->name(), counting);
}

void BM_IdleWakeUpsOnADisplay(benchmark::State& state) {
    reportOnADisplay(state, kCounting);
}
BENCHMARK(BM_IdleWakeUpsOnADisplay)->Iterations(1)->Unit(benchmark::kSecond);

void BM_IdleWakeUpsOnADisplayWithTheMinuteSample(benchmark::State& state) {
    reportOnADisplay(state, kCountingPastTheMinuteSample);
}
BENCHMARK(BM_IdleWakeUpsOnADisplayWithTheMinuteSample)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
