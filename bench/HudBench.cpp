// The HUD's one high-rate path: microphone levels from the capture side through the HUD controller (moved to the
// main queue, smoothed) into the recording layer model (amplitude, oscillation, bar heights), on the simulated desktop
// under virtual time. Each iteration sends 10,000 levels of a speech-like envelope and drains the main queue; the
// figure is the time per level.

#include "concurrency/VirtualTime.h"
#include "orvane/hud/DictationStatusHUDController.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimHudPanel.h"
#include "platform/sim/SimPreferences.h"
#include "tests/orvane/hud/HudTestDoubles.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace orvane {
namespace {

constexpr int kHudBenchLevels = 10'000;

class HudBenchWorld {
public:
    HudBenchWorld() {
        desktop.log().setObserver(nullptr);
        preferences = std::make_shared<HUDPreferences>(defaults, logger("app"));
        controller = DictationStatusHUDController::make({time.main(), session, preferences, defaults, panel,
                                                         desktop.screens(), desktop.workspace(), desktop.application(),
                                                         logger("state"), logger("ManualPasteToast"),
                                                         AppAuthenticationExperience::emailRegistration});
        controller->installSurface();
        session->state().progressPhase = DictationProgressPhase::recording;
        time.runUntilIdle();
        // Speech and pauses: levels rise and fall between silence and loud, so the bars move and the oscillation
        // starts and stops.
        for (int i = 0; i < kHudBenchLevels; ++i) {
            const double envelope = 0.5 + 0.5 * std::sin(i * 0.01);
            levels.push_back(static_cast<float>(envelope * envelope * 0.05 * (1 + 0.3 * std::sin(i * 0.7))));
        }
    }

    platform::Logger logger(std::string category) {
        return platform::Logger(desktop.log(), "com.varnel.dictation", category);
    }

    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    std::shared_ptr<testsupport::HudTestSession> session = std::make_shared<testsupport::HudTestSession>();
    std::shared_ptr<platform::sim::SimPreferencesSuite> defaults =
        std::make_shared<platform::sim::SimPreferencesSuite>("channel");
    std::shared_ptr<HUDPreferences> preferences;
    platform::sim::SimHudPanel panel;
    std::shared_ptr<DictationStatusHUDController> controller;
    std::vector<float> levels;
};

void BM_HudLevelsThroughControllerIntoRecordingLayer(benchmark::State& state) {
    HudBenchWorld world;
    for (auto _ : state) {
        for (const float level : world.levels) {
            world.session->levels.emit(level);
        }
        world.time.runUntilIdle();
        benchmark::DoNotOptimize(world.controller->container()->recordingLayer().currentAmplitude());
    }
    state.SetItemsProcessed(state.iterations() * kHudBenchLevels);
    state.counters["ns_per_level"] = benchmark::Counter(static_cast<double>(state.iterations() * kHudBenchLevels),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HudLevelsThroughControllerIntoRecordingLayer)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace orvane
