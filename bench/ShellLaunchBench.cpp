// The launch of the whole run-time object on the simulated desktop: the graph built in its order over real folders
// (history index, trace files, spool folders), started, and launching finished (appearance, update commands, Edit
// menu, initial setup). Each iteration is a fresh desktop in a fresh folder, as a fresh launch is; tearing the graph
// down again is not timed.
#include "concurrency/Spawn.h"
#include "concurrency/VirtualTime.h"
#include "orvane/diagnostics/evidence/AppLifecycleDiagnostics.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/shell/runtime/InstanceLeaseHolder.h"
#include "orvane/shell/runtime/LaunchTrace.h"
#include "orvane/shell/runtime/ShellRuntime.h"
#include "platform/sim/SimDesktop.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

std::filesystem::path makeLaunchBenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-launch-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    return pattern;
}

void GraphBuildAndFinishLaunching(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const auto folder = makeLaunchBenchFolder();
        {
            orvane::concurrency::VirtualTime time;
            orvane::platform::sim::SimDesktop desktop(time, {.fileSystemRoot = folder});
            orvane::LaunchTrace trace(folder / "trace.log", time);
            orvane::PrivateFileBoundary privateFiles(desktop.fileSystem(), desktop.process(), desktop.crypto());
            orvane::InstanceLeaseHolder lease(desktop.fileSystem(), desktop.crypto(), privateFiles, trace);
            // Never opened by a bootstrap here, so it writes nothing.
            orvane::AppLifecycleDiagnostics lifecycle(
                orvane::DiagnosticFileFolder::underPrivateRoot(privateFiles, "diagnostics/lifecycle-v1"),
                desktop.crypto().randomUuid(), [] { return orvane::AppProcessIdentity{}; });
            desktop.application().finishLaunching();
            time.runUntilIdle();
            state.ResumeTiming();

            auto runtime = std::make_unique<orvane::ShellRuntime>(
                orvane::ShellRuntime::Dependencies{.runtime = time,
                                                   .platform = desktop.platform(),
                                                   .trace = trace,
                                                   .lease = lease,
                                                   .lifecycle = lifecycle},
                orvane::TavrinLaunchPresentationState{});
            time.advance(orvane::ShellRuntime::kFallbackPollInterval);
            if (!runtime->hasFinishedLaunching() || !runtime->hasPresentedInitialSetupWindow())
                state.SkipWithError("launching did not finish");

            state.PauseTiming();
            auto stopping = orvane::concurrency::spawn(time.main(), runtime->graph().stop());
            time.runUntilIdle();
            runtime.reset();
            time.runUntilIdle();
        }
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
        state.ResumeTiming();
    }
}
BENCHMARK(GraphBuildAndFinishLaunching)->Unit(benchmark::kMillisecond);

} // namespace
