#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/Signal.h"
#include "orvane/hud/HUDColor.h"
#include "orvane/hud/HUDLayer.h"
#include "orvane/hud/HUDListeningStyle.h"
#include "platform/Geometry.h"

#include <cstddef>
#include <string_view>
#include <vector>

namespace orvane {

// The recording look and the ready bar, as twelve plain layers: a shape (the 28-point black pill, or the small grey
// ready bar while idle, morphing between the two), and on top of it the content: a pulsing red recording dot with its
// halo and eight level bars that follow the microphone. Layers are made once and never rebuilt; only their properties
// and explicit animations ("pulse", "oscillation", "readyBarMorph.*") change, and nothing else animates.
//
// The HUD controller writes `currentStyle`, `currentAmplitude`, `isLockedRecording` and `audioCaptureLive` directly
// and calls the operations below; a view draws the layers. Main thread only.
class HUDRecordingLayerModel {
public:
    enum class Presentation { idle, recording };

    static constexpr HUDColor kPillFill = HUDColor::black(0.92);
    static constexpr HUDColor kPillBorder = HUDColor::white(0.6);
    static constexpr HUDColor kReadyBarFill = HUDColor::grey(0.32, 0.82); // calibrated white
    static constexpr HUDColor kReadyBarBorder = HUDColor::white(0.22);
    static constexpr HUDColor kBarColor = HUDColor::white(0.92);
    static constexpr HUDColor kDotColor{0.96, 0.30, 0.30, 1};
    static constexpr HUDColor kHaloColor{0.96, 0.30, 0.30, 0.25};
    static constexpr HUDColor kLockedDotColor{0.98, 0.65, 0.10, 1};
    static constexpr HUDColor kLockedHaloColor{0.98, 0.65, 0.10, 0.3};
    static constexpr std::size_t kBarCount = 8;
    static constexpr std::string_view kPulseKey = "pulse";
    static constexpr std::string_view kOscillationKey = "oscillation";

    // The layers are set up for an empty view; the first layout places them.
    explicit HUDRecordingLayerModel(const concurrency::Clocks& clocks);
    HUDRecordingLayerModel(const HUDRecordingLayerModel&) = delete;
    HUDRecordingLayerModel& operator=(const HUDRecordingLayerModel&) = delete;

    const HUDLayer& backgroundLayer() const { return backgroundLayer_; }
    const HUDLayer& recordingContentLayer() const { return recordingContentLayer_; }
    // The content is detached from the view's layer while idle.
    bool recordingContentAttached() const { return recordingContentAttached_; }
    const HUDLayer& dotHaloLayer() const { return dotHaloLayer_; }
    const HUDLayer& dotLayer() const { return dotLayer_; }
    const std::vector<HUDLayer>& barLayers() const { return barLayers_; }

    HUDListeningStyle currentStyle() const { return currentStyle_; }
    void setCurrentStyle(HUDListeningStyle style) { currentStyle_ = style; }
    Presentation presentation() const { return presentation_; }
    double currentAmplitude() const { return currentAmplitude_; }
    void setCurrentAmplitude(double amplitude) { currentAmplitude_ = amplitude; }
    bool isLockedRecording() const { return isLockedRecording_; }
    void setLockedRecording(bool locked) { isLockedRecording_ = locked; }
    bool isOscillating() const { return isOscillating_; }
    bool audioCaptureLive() const { return audioCaptureLive_; }
    void setAudioCaptureLive(bool live) { audioCaptureLive_ = live; }

    platform::Size bounds() const { return bounds_; }
    // The view's size changed: everything is laid out again for it.
    void layout(platform::Size bounds);

    // A microphone level (smoothed by the controller) to the bars' amplitude; starts or stops the oscillation.
    void setLevel(float level);
    // Capture went live or stopped: the bars oscillate while it is live.
    void setCaptureLive(bool live);
    // Switches between the ready bar and the pill; animated, the shape morphs from where it is on screen.
    void setPresentation(Presentation presentation, bool animated);
    // Lays out every layer for the current presentation and style.
    void applyStyle();
    // The bars' height for the current amplitude, on the shape's middle line.
    void refreshBars();
    void startOscillation(std::size_t index);
    void stopOscillation();
    // The amber dot of a locked recording, or the red one.
    void applyLockedRecording();

    // Called after every change of what the view draws.
    concurrency::Subscription onChange(std::function<void()> observer) { return changed_.connect(std::move(observer)); }

private:
    void setupLayers();
    void dropFinishedAnimations(concurrency::ContinuousInstant now);
    concurrency::ContinuousInstant now() const { return clocks_.continuousNow(); }

    const concurrency::Clocks& clocks_;
    HUDLayer backgroundLayer_;
    HUDLayer recordingContentLayer_;
    bool recordingContentAttached_ = true;
    HUDLayer dotHaloLayer_;
    HUDLayer dotLayer_;
    std::vector<HUDLayer> barLayers_;
    HUDListeningStyle currentStyle_ = HUDListeningStyle::wavesOnly;
    Presentation presentation_ = Presentation::recording;
    double currentAmplitude_ = 0;
    bool isLockedRecording_ = false;
    bool isOscillating_ = false;
    bool audioCaptureLive_ = false;
    platform::Size bounds_;
    concurrency::Signal<> changed_;
};

} // namespace orvane
