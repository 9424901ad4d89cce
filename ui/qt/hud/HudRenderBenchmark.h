#pragma once

#include <chrono>

namespace orvane::ui {

// What drawing the HUD's recording look costs while the microphone level changes `levelsPerSecond` times a second:
// the process's CPU time per second of wall time, and the time from a frame's start (the scene's synchronisation) to
// its end (the frame shown), over `duration` of real time in an offscreen window with Qt Quick's software renderer.
// The panel is made as the HUD controller makes it at launch (its content set, shown while the HUD shows nothing,
// laid out and drawn); the recording frames are those after the press, as a user sees them.
struct HudRenderFigures {
    double panelCreationMilliseconds = 0; // from making the panel to its first frame shown, before any press
    double cpuShareOfOneCore = 0;
    double meanFrameMilliseconds = 0;
    double maxFrameMilliseconds = 0;
    double firstFrameMilliseconds = 0;    // the first frame after the press, which shows the recording look
    double maxLaterFrameMilliseconds = 0; // the worst frame after the first
    int frames = 0;
    int levels = 0;
};

// Needs the Qt application of an offscreen QtHost; main thread only.
HudRenderFigures measureRecordingLayerUpdates(int levelsPerSecond, std::chrono::milliseconds duration);

} // namespace orvane::ui
