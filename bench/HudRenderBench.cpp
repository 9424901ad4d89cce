// The HUD's recording look on the Qt host: 60 microphone levels a second into the recording layer, drawn by Qt
// Quick's software renderer in an offscreen window. Targets: at most 5 % of one core, frames of at most 4 ms.
// The panel is made and drawn first, as the application does at launch ("panel_creation_ms", outside the targets);
// the frames counted are those after the press: "frame_ms_first" is the one that shows the recording look,
// "frame_ms_max_after_first" the worst of the others, and "frame_ms_max" the worst of all.
#include "ui/qt/host/QtHost.h"
#include "ui/qt/hud/HudRenderBenchmark.h"

#include <benchmark/benchmark.h>

namespace {

void BM_HudRecordingLayerAt60LevelsPerSecond(benchmark::State& state) {
    auto host = orvane::ui::QtHost::start({.offscreen = true});
    orvane::ui::HudRenderFigures figures;
    for (auto _ : state)
        figures = orvane::ui::measureRecordingLayerUpdates(60, std::chrono::seconds(3));
    state.counters["panel_creation_ms"] = figures.panelCreationMilliseconds;
    state.counters["cpu_share_of_one_core"] = figures.cpuShareOfOneCore;
    state.counters["frame_ms_mean"] = figures.meanFrameMilliseconds;
    state.counters["frame_ms_max"] = figures.maxFrameMilliseconds;
    state.counters["frame_ms_first"] = figures.firstFrameMilliseconds;
    state.counters["frame_ms_max_after_first"] = figures.maxLaterFrameMilliseconds;
    state.counters["target_cpu_share"] = 0.05;
    state.counters["target_frame_ms_max"] = 4;
    state.counters["frames"] = figures.frames;
    state.counters["levels"] = figures.levels;
}
BENCHMARK(BM_HudRecordingLayerAt60LevelsPerSecond)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
