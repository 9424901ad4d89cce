#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/Signal.h"
#include "orvane/hud/DictationHUDRootModel.h"
#include "orvane/hud/DictationHUDViewModel.h"
#include "orvane/hud/HUDPreferences.h"
#include "orvane/hud/HUDRecordingLayerModel.h"
#include "platform/Geometry.h"

#include <string_view>

namespace orvane {

// The name of the HUD panel's view, whose model is a std::shared_ptr<HUDContainerModel>.
inline constexpr std::string_view kHudViewName = "hud";

// The HUD panel's one content: the recording layer (recording look and ready bar) and, above it, the host of the root
// view (everything after recording), both as large as the container. Exactly one of the two shows per phase. Both
// take the first click into the inactive, non-activating panel, so the toast's action and the notice's close button
// act at once. Made once with the panel; main thread only.
class HUDContainerModel {
public:
    HUDContainerModel(const concurrency::Clocks& clocks, DictationHUDRootModel::Environment rootEnvironment,
                      DictationHUDViewModel& model, const HUDPreferences& preferences);
    HUDContainerModel(const HUDContainerModel&) = delete;
    HUDContainerModel& operator=(const HUDContainerModel&) = delete;

    HUDRecordingLayerModel& recordingLayer() { return recordingLayer_; }
    const HUDRecordingLayerModel& recordingLayer() const { return recordingLayer_; }
    DictationHUDRootModel& root() { return root_; }
    const DictationHUDRootModel& root() const { return root_; }

    platform::Rect frame() const { return frame_; }
    void setFrame(platform::Rect frame);
    // Both subviews take the container's bounds.
    void layout();
    platform::Rect subviewFrame() const { return {{0, 0}, frame_.size}; }

    bool recordingLayerHidden() const { return recordingLayerHidden_; }
    bool hostingHidden() const { return hostingHidden_; }
    bool acceptsFirstMouse() const { return true; }

    // idle and recording: the recording layer; transcribing, manual paste and error: the root view, the recording
    // layer reset; hidden: neither, the recording layer reset.
    void showPhase(DictationHUDPhase phase);

    // Called after every change of which subview shows or of the frame.
    concurrency::Subscription onChange(std::function<void()> observer) { return changed_.connect(std::move(observer)); }

private:
    // The next recording starts with resting bars, no oscillation and the red dot; the presentation stays.
    void resetRecordingLayer();

    HUDRecordingLayerModel recordingLayer_;
    DictationHUDRootModel root_;
    platform::Rect frame_;
    bool recordingLayerHidden_ = true;
    bool hostingHidden_ = true;
    concurrency::Signal<> changed_;
};

} // namespace orvane
