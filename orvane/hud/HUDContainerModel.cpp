/*
 * Keeps the HUD container's frame and which of its two subviews shows, and emits changed_ after
 * each such change. showPhase chooses the subview for a phase and, whenever the recording layer
 * goes out of view, puts it back to rest; layout hands the frame's size to the recording layer.
 */
#include "orvane/hud/HUDContainerModel.h"

namespace orvane {

HUDContainerModel::HUDContainerModel(const concurrency::Clocks& clocks,
                                     DictationHUDRootModel::Environment rootEnvironment, DictationHUDViewModel& model,
                                     const HUDPreferences& preferences)
    : recordingLayer_(clocks), root_(std::move(rootEnvironment), model, preferences) {}

void HUDContainerModel::setFrame(platform::Rect frame) {
    frame_ = frame;
    changed_.emit();
}

void HUDContainerModel::layout() {
    recordingLayer_.layout(frame_.size);
}

// Emits even when the phase leaves both flags as they were.
void HUDContainerModel::showPhase(DictationHUDPhase phase) {
    switch (phase) {
    case DictationHUDPhase::idle:
    case DictationHUDPhase::recording:
        recordingLayerHidden_ = false;
        hostingHidden_ = true;
        break;
    case DictationHUDPhase::transcribing:
    case DictationHUDPhase::manualPaste:
    case DictationHUDPhase::error:
        // The reset also sets recordingLayerHidden_, so only the host's flag is set here.
        resetRecordingLayer();
        hostingHidden_ = false;
        break;
    case DictationHUDPhase::hidden:
        resetRecordingLayer();
        hostingHidden_ = true;
        break;
    }
    changed_.emit();
}

// Emits nothing itself; showPhase, its only caller here, emits once after it. Oscillation and the
// locked state are touched only when set, and refreshBars redraws the bars at the zero amplitude
// just set.
void HUDContainerModel::resetRecordingLayer() {
    recordingLayerHidden_ = true;
    recordingLayer_.setCurrentAmplitude(0);
    recordingLayer_.setAudioCaptureLive(false);
    if (recordingLayer_.isOscillating()) {
        recordingLayer_.stopOscillation();
    }
    recordingLayer_.refreshBars();
    if (recordingLayer_.isLockedRecording()) {
        recordingLayer_.setLockedRecording(false);
        recordingLayer_.applyLockedRecording();
    }
}

} // namespace orvane
