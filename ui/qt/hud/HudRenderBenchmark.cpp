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
#include "ui/qt/snapshots/SnapshotDefaults.h"

#include <QElapsedTimer>
#include <QQuickWindow>
#include <QTimer>

#include <cmath>
#include <ctime>

namespace orvane::ui {

namespace {

double processCpuSeconds() {
    timespec spent{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &spent);
    return static_cast<double>(spent.tv_sec) + static_cast<double>(spent.tv_nsec) / 1e9;
}

} // namespace

HudRenderFigures measureRecordingLayerUpdates(int levelsPerSecond, std::chrono::milliseconds duration) {
    QtMainLoop loop;
    platform::linux_host::LinuxLog log{platform::LogLevel::fault};
    auto logger = [&log](const char* category) { return platform::Logger(log, "com.varnel.dictation", category); };
    auto defaults = std::make_shared<SnapshotDefaults>();
    ManualPasteToastFlags flags(defaults, logger("app"));
    HUDPreferences preferences(defaults, logger("app"));
    DictationHUDViewModel model;
    auto container = std::make_shared<HUDContainerModel>(
        loop.clocks(), DictationHUDRootModel::Environment{loop, flags, logger("ManualPasteToast")}, model, preferences);
    container->setFrame({{0, 0}, {520, 140}});
    container->layout();
    container->recordingLayer().setPresentation(HUDRecordingLayerModel::Presentation::recording, false);
    model.setPhase(DictationHUDPhase::recording);
    container->showPhase(DictationHUDPhase::recording);

    ViewEngine views;
    registerHostViews(views, loop.clocks());
    QQuickWindow window;
    window.resize(520, 140);
    auto view = views.createView({.viewName = std::string(kHudViewName), .viewModel = container});
    if (!view)
        return {};
    (*view)->setParentItem(window.contentItem());
    (*view)->setSize(QSizeF(520, 140));

    HudRenderFigures figures;
    QElapsedTimer frame;
    double totalFrameMs = 0;
    QObject::connect(
        &window, &QQuickWindow::beforeSynchronizing, &window, [&] { frame.start(); }, Qt::DirectConnection);
    QObject::connect(
        &window, &QQuickWindow::frameSwapped, &window,
        [&] {
            if (!frame.isValid())
                return;
            const double ms = static_cast<double>(frame.nsecsElapsed()) / 1e6;
            totalFrameMs += ms;
            if (figures.frames == 0)
                figures.firstFrameMilliseconds = ms;
            else
                figures.maxLaterFrameMilliseconds = std::max(figures.maxLaterFrameMilliseconds, ms);
            figures.maxFrameMilliseconds = std::max(figures.maxFrameMilliseconds, ms);
            ++figures.frames;
            frame.invalidate();
        },
        Qt::DirectConnection);
    window.show();

    // Levels as the microphone gives them: a speech-like swell, one every 1/levelsPerSecond s.
    QTimer levels;
    levels.setTimerType(Qt::PreciseTimer);
    levels.setInterval(std::chrono::milliseconds(1000 / std::max(levelsPerSecond, 1)));
    QObject::connect(&levels, &QTimer::timeout, &window, [&] {
        const double phase = figures.levels++ * 0.21;
        container->recordingLayer().setLevel(static_cast<float>(0.3 + 0.25 * std::sin(phase)));
    });
    const double cpuBefore = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    levels.start();
    loop.postAfter(duration, [&] { loop.stop(); });
    loop.run();
    levels.stop();
    const double wallSeconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    figures.cpuShareOfOneCore = (processCpuSeconds() - cpuBefore) / wallSeconds;
    figures.meanFrameMilliseconds = figures.frames ? totalFrameMs / figures.frames : 0;
    window.hide();
    return figures;
}

} // namespace orvane::ui
