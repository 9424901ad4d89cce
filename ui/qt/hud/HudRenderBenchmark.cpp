/*
 * Measures what drawing the HUD's recording look costs. It builds the panel and its container
 * model as at launch, then runs the main loop until the first frame is shown, which times the
 * panel's creation. After a short settle it presses into the recording phase and feeds levels from
 * a timer for `duration`. Two frame-swapped handlers share the `pressed` flag: one only times
 * creation, and the other, once pressed, times each frame from the scene's synchronisation to its
 * swap. The CPU share is process CPU time over wall time across the pressed run. Each stage ends
 * when a posted callback or a signal stops the loop.
 */
#include "ui/qt/hud/HudRenderBenchmark.h"

#include "concurrency/RealClocks.h"
#include "orvane/hud/DictationHUDViewModel.h"
#include "orvane/hud/HUDContainerModel.h"
#include "orvane/hud/HUDPreferences.h"
#include "orvane/hud/ManualPasteToastFlags.h"
#include "platform/linux/LinuxLog.h"
#include "ui/qt/host/QtDesktop.h"
#include "ui/qt/host/QtMainLoop.h"
#include "ui/qt/host/ViewEngine.h"
#include "ui/qt/hud/QtHudPanel.h"
#include "ui/qt/snapshots/SnapshotDefaults.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <cmath>
#include <ctime>

namespace orvane::ui {

namespace {

// Process-wide CPU time, summed over all its threads, so a render thread's work counts as well as
// the main thread's.
double processCpuSeconds() {
    timespec spent{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
}

} // namespace

// The lambdas below capture these locals by reference; they only fire inside the `loop.run()`
// calls made in this function.
HudRenderFigures measureRecordingLayerUpdates(int levelsPerSecond, std::chrono::milliseconds duration) {
    QtMainLoop loop;
    platform::linux_host::LinuxLog log{platform::LogLevel::fault};
    // Every logger writes to the one log set at fault level, so the app's routine logging stays
    // out of the benchmark's output.
    auto logger = [&log](const char* category) { return platform::Logger(log, "com.varnel.dictation", category); };
    auto defaults = std::make_shared<SnapshotDefaults>();
    ManualPasteToastFlags flags(defaults, logger("app"));
    HUDPreferences preferences(defaults, logger("app"));
    DictationHUDViewModel model;
    ViewEngine views;
    registerHostViews(views, loop.clocks());
    HudRenderFigures figures;

    // The panel as the HUD controller installs it at launch: sized, its content made, shown while the HUD is hidden,
    // then laid out and drawn.
    QElapsedTimer creation;
    creation.start();
    QtHudPanel panel(views, logger("app"));
    panel.setContentSize({520, 140});
    panel.setFrameOrigin({0, 0});
    auto container = std::make_shared<HUDContainerModel>(
        loop.clocks(), DictationHUDRootModel::Environment{loop, flags, logger("ManualPasteToast")}, model, preferences);
    container->setFrame({{0, 0}, {520, 140}});
    panel.setContent({.viewName = std::string(kHudViewName), .viewModel = container});
    // With no content view there is nothing to measure; all-zero figures tell the caller the run
    // failed.
    if (!panel.contentView())
        return {};
    QQuickWindow& window = panel.window();
    bool pressed = false;
    // Direct, so the time is read in the emitting thread at the swap itself rather than when a
    // queued call is later delivered.
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
            // Only the first swap before the press counts: once the figure is non-zero, later
            // swaps leave it alone, and `loop.stop()` ends this first run.
            if (!pressed && figures.panelCreationMilliseconds == 0) {
                figures.panelCreationMilliseconds = static_cast<double>(creation.nsecsElapsed()) / 1e6;
                loop.stop();
            }
        },
        Qt::DirectConnection);
    panel.orderFrontRegardless();
    container->layout();
    panel.display();
    // A panel that never shows a frame stops the loop after ten seconds; the creation time then
    // stays zero and empty figures are returned.
    auto creationTimeout = loop.postAfter(std::chrono::seconds(10), [&] { loop.stop(); });
    loop.run();
    // Cancelled so that this timeout cannot stop a later run.
    creationTimeout.cancel();
    if (figures.panelCreationMilliseconds == 0)
        return {};
    // Let the panel settle (its first frames over) before the press.
    loop.postAfter(std::chrono::milliseconds(200), [&] { loop.stop(); });
    loop.run();

    // Invalid until the press; after it, each synchronisation starts it and each swap invalidates
    // it, so a swap without a matching start is skipped.
    QElapsedTimer frame;
    double totalFrameMs = 0;
    QObject::connect(
        &window, &QQuickWindow::beforeSynchronizing, &window,
        [&] {
            if (pressed)
                frame.start();
        },
        Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
            if (!frame.isValid())
                return;
            const double ms = static_cast<double>(frame.nsecsElapsed()) / 1e6;
            totalFrameMs += ms;
            // For example, frames of 12, 4 and 5 ms give a first frame of 12, a worst later frame
            // of 5, a worst frame of 12 and a mean of 7.
            if (figures.frames == 0)
                figures.firstFrameMilliseconds = ms;
            else
                figures.maxLaterFrameMilliseconds = std::max(figures.maxLaterFrameMilliseconds, ms);
            figures.maxFrameMilliseconds = std::max(figures.maxFrameMilliseconds, ms);
            ++figures.frames;
            frame.invalidate();
        },
        Qt::DirectConnection);

    // Levels as the microphone gives them: a speech-like swell, one every 1/levelsPerSecond s.
    QTimer levels;
    levels.setTimerType(Qt::PreciseTimer);
    // For example, 30 levels a second gives 1000/30 = 33 ms with integer division, slightly over
    // 30 a second; zero or a negative count gives 1000 ms.
    levels.setInterval(std::chrono::milliseconds(1000 / std::max(levelsPerSecond, 1)));
    QObject::connect(&levels, &QTimer::timeout, &window, [&] {
        // The count of updates also drives the phase in steps of 0.21 rad, so a full swell takes
        // about 30 levels, and the level stays between 0.05 and 0.55.
        const double phase = figures.levels++ * 0.21;
        container->recordingLayer().setLevel(static_cast<float>(0.3 + 0.25 * std::sin(phase)));
    });
    // Both clocks start before the press, so the work of showing the recording look counts.
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    // The press: the HUD controller shows the recording look from the hidden phase.
    pressed = true;
    // The recording layer is set before the container shows the phase and before the view model
    // takes it, as the HUD controller does it.
    HUDRecordingLayerModel& layer = container->recordingLayer();
    layer.setLevel(0);
    layer.setPresentation(HUDRecordingLayerModel::Presentation::recording, false);
    container->showPhase(DictationHUDPhase::recording);
    model.setPhase(DictationHUDPhase::recording);
    levels.start();
    loop.postAfter(duration, [&] { loop.stop(); });
    loop.run();
    levels.stop();
    const double wallSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    // For example, 0.3 s of CPU over 2 s of wall time gives 0.15; the share exceeds 1 when threads
    // together use more than one core.
    figures.cpuShareOfOneCore = (processCpuSeconds() - cpuBefore) / wallSeconds;
    // With no frames the mean is 0 rather than a division by zero.
    figures.meanFrameMilliseconds = figures.frames ? totalFrameMs / figures.frames : 0;
    panel.orderOut();
    return figures;
}

} // namespace orvane::ui
