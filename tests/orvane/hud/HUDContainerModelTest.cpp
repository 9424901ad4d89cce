/*
 * Tests for HUDContainerModel, which holds a recording layer and a hosting view and decides which
 * of them is hidden for each DictationHUDPhase. The fixture builds the container from a virtual
 * clock, a simulated preference suite shared by HUDPreferences and ManualPasteToastFlags, and a
 * view model. Members are initialised in declaration order, so every member that feeds another is
 * declared above it. The tests check the per-phase visibility table, the reset of the recording
 * layer on leaving recording, and the geometry that layout hands to both subviews.
 */
#include "orvane/hud/HUDContainerModel.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

class HUDContainerModelTest : public ::testing::Test {
protected:
    // Builds a logger on the simulated log with the given category. It reads log, so any member
    // initialised through it must be declared after log.
    platform::Logger logger(std::string category) { return platform::Logger(log, "com.varnel.dictation", category); }

    concurrency::VirtualTime time;
    platform::sim::SimLog log;
    std::shared_ptr<platform::sim::SimPreferencesSuite> defaults =
        std::make_shared<platform::sim::SimPreferencesSuite>("channel");
    HUDPreferences preferences{defaults, logger("app")};
    ManualPasteToastFlags flags{defaults, logger("ManualPasteToast")};
    DictationHUDViewModel model;
    // The middle brace list gives the toast its parts: the virtual clock's main executor, the
    // shared flags and a logger. The container comes last because it is built from the members
    // above it.
    HUDContainerModel container{time, {time.main(), flags, logger("ManualPasteToast")}, model, preferences};
};

TEST_F(HUDContainerModelTest, ShowsExactlyOneContentPerPhase) {
    // Before any showPhase call, both contents are hidden and the container accepts a first mouse
    // click.
    EXPECT_TRUE(container.recordingLayerHidden());
    EXPECT_TRUE(container.hostingHidden());
    EXPECT_TRUE(container.acceptsFirstMouse());
    struct Case {
        DictationHUDPhase phase;
        bool recordingHidden;
        bool hostingHidden;
    };
    // Idle and recording show only the recording layer. Transcribing, manualPaste and error show
    // only the hosting view. Hidden shows neither.
    const Case cases[] = {
        {DictationHUDPhase::idle, false, true},         {DictationHUDPhase::recording, false, true},
        {DictationHUDPhase::transcribing, true, false}, {DictationHUDPhase::manualPaste, true, false},
        {DictationHUDPhase::error, true, false},        {DictationHUDPhase::hidden, true, true},
    };
    for (const auto& c : cases) {
        container.showPhase(c.phase);
        // The phase name is streamed into the failure message so that a mismatch names its case.
        EXPECT_EQ(container.recordingLayerHidden(), c.recordingHidden) << name(c.phase);
        EXPECT_EQ(container.hostingHidden(), c.hostingHidden) << name(c.phase);
    }
}

TEST_F(HUDContainerModelTest, LeavingTheRecordingLookResetsItForTheNextRecording) {
    HUDRecordingLayerModel& layer = container.recordingLayer();
    // Laying out first gives the bars their resting geometry, which the 3.6 height check below
    // relies on.
    container.setFrame({{0, 0}, {520, 140}});
    container.layout();
    container.showPhase(DictationHUDPhase::recording);
    // This puts the layer into live capture at a nonzero level with the locked look, so that
    // switching to error has state to reset.
    layer.setCaptureLive(true);
    layer.setLevel(0.01f);
    layer.setLockedRecording(true);
    layer.applyLockedRecording();
    container.showPhase(DictationHUDPhase::error);
    EXPECT_TRUE(container.recordingLayerHidden());
    EXPECT_EQ(layer.currentAmplitude(), 0.0);
    EXPECT_FALSE(layer.audioCaptureLive());
    EXPECT_FALSE(layer.isOscillating());
    EXPECT_FALSE(layer.isLockedRecording());
    EXPECT_EQ(layer.dotLayer().backgroundColor, HUDRecordingLayerModel::kDotColor) << "red again";
    // 3.6 is the resting bar height: 18 times the 0.2 floor, as the level tests show.
    EXPECT_DOUBLE_EQ(layer.barLayers()[0].bounds.size.height, 3.6);
    // The reset clears capture, level, oscillation and lock, but it does not touch the
    // presentation.
    EXPECT_EQ(layer.presentation(), HUDRecordingLayerModel::Presentation::recording) << "left to the controller";
}

TEST_F(HUDContainerModelTest, LayoutGivesBothSubviewsTheBounds) {
    container.setFrame({{0, 0}, {300, 102}});
    container.layout();
    // The hosting view's frame and the recording layer's bounds both equal the container's full
    // bounds.
    EXPECT_EQ(container.subviewFrame(), (platform::Rect{{0, 0}, {300, 102}}));
    EXPECT_EQ(container.recordingLayer().bounds(), (platform::Size{300, 102}));
}

} // namespace
} // namespace orvane
