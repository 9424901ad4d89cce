/*
 * Tests how the root HUD model turns the view model's phase and flags into per-layer opacity,
 * click and padding state, and how it builds the manual-paste toast. The fixture builds one view
 * model, the HUD preferences and the toast flags over a single simulated preferences suite, and
 * hands them to the root model on the virtual main queue. The slow-processing notice depends on a
 * timer started by the transcribing phase, so tests move it forward only with time.advance. The
 * two callback counters show how often the notice was shown and dismissed.
 */
#include "orvane/hud/DictationHUDRootModel.h"

#include "concurrency/VirtualTime.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;

class DictationHUDRootModelTest : public ::testing::Test {
protected:
    // Counters let tests check that each notice callback fires exactly once even when time runs on
    // or the close action repeats.
    DictationHUDRootModelTest() {
        model.onSlowProcessingShown = [this] { ++slowShown; };
        model.onSlowProcessingDismissed = [this] { ++slowDismissed; };
    }
    // Loggers write into the fixture's SimLog under the given category, so log lines can be
    // inspected instead of going to the platform log.
    platform::Logger logger(std::string category) { return platform::Logger(log, "com.varnel.dictation", category); }
    double opacity(HUDRootLayer layer) const { return root.layer(layer).opacity; }

    concurrency::VirtualTime time;
    platform::sim::SimLog log;
    // Preferences and toast flags are both built on this one suite object.
    std::shared_ptr<platform::sim::SimPreferencesSuite> defaults =
        std::make_shared<platform::sim::SimPreferencesSuite>("channel");
    HUDPreferences preferences{defaults, logger("app")};
    ManualPasteToastFlags flags{defaults, logger("ManualPasteToast")};
    DictationHUDViewModel model;
    // Members initialise in declaration order, so root comes after the time, flags, model and
    // preferences it is built from; its timers run only when the test advances virtual time.
    DictationHUDRootModel root{{time.main(), flags, logger("ManualPasteToast")}, model, preferences};
    int slowShown = 0;
    int slowDismissed = 0;
};

// Needs no fixture: a fresh view model starts hidden, with no slow or dismissed flag, activity
// dots visible and the default error and manual-paste texts.
TEST(DictationHUDViewModel, StartsHiddenWithItsInitialTexts) {
    DictationHUDViewModel model;
    EXPECT_EQ(model.phase().get(), DictationHUDPhase::hidden);
    EXPECT_FALSE(model.processingIsSlow().get());
    EXPECT_FALSE(model.processingDismissed().get());
    EXPECT_TRUE(model.processingActivityVisible.get());
    EXPECT_EQ(model.errorTitle.get(), "Не удалось вставить текст");
    EXPECT_EQ(model.errorSubtitle.get(), "");
    EXPECT_EQ(model.manualPasteTitle.get(), "Поле ввода не выбрано");
    EXPECT_EQ(model.manualPasteSubtitle.get(), "Перед диктовкой нажмите на поле ввода.");
    EXPECT_FALSE(model.manualPastePersistent.get());
    EXPECT_FALSE(model.manualPasteIsUndo.get());
    EXPECT_FALSE(model.autoStoppedAtLimit.get());
}

// Leaving transcribing at 4.9 s must cancel the pending 5 s timer; the extra 10 s proves it never
// fires later.
TEST_F(DictationHUDRootModelTest, NoNoticeAfterFourPointNineSeconds) {
    model.setPhase(DictationHUDPhase::transcribing);
    time.advance(4900ms);
    model.setPhase(DictationHUDPhase::error);
    time.advance(10s);
    EXPECT_FALSE(model.processingIsSlow().get());
    EXPECT_EQ(slowShown, 0);
}

// The notice appears at exactly 5 s and takes the pill's place; the stack then aligns to the
// bottom, and an hour more shows the notice fires only once per phase.
TEST_F(DictationHUDRootModelTest, AfterFiveSecondsTheNoticeReplacesThePillOnce) {
    model.setPhase(DictationHUDPhase::transcribing);
    EXPECT_EQ(opacity(HUDRootLayer::processingPill), 1.0);
    EXPECT_EQ(opacity(HUDRootLayer::slowProcessingNotice), 0.0);
    EXPECT_FALSE(root.stackAlignedToBottom());
    time.advance(5s);
    EXPECT_TRUE(model.processingIsSlow().get());
    EXPECT_EQ(slowShown, 1);
    EXPECT_EQ(opacity(HUDRootLayer::processingPill), 0.0);
    EXPECT_EQ(root.layer(HUDRootLayer::slowProcessingNotice), (HUDRootLayerState{1.0, 0.0, true, true}));
    EXPECT_TRUE(root.stackAlignedToBottom());
    time.advance(1h);
    EXPECT_EQ(slowShown, 1);
}

// Setting the same phase again is not a new phase: 3 s plus 2 s still reaches the 5 s mark, and a
// dismissed notice stays dismissed. Only leaving transcribing clears both flags.
TEST_F(DictationHUDRootModelTest, WritingTranscribingAgainKeepsTheFlagsAndTheTimer) {
    model.setPhase(DictationHUDPhase::transcribing);
    time.advance(3s);
    model.setPhase(DictationHUDPhase::transcribing);
    time.advance(2s);
    EXPECT_EQ(slowShown, 1) << "the timer was not restarted";
    root.closeSlowProcessingNotice();
    model.setPhase(DictationHUDPhase::transcribing);
    EXPECT_TRUE(model.processingIsSlow().get());
    EXPECT_TRUE(model.processingDismissed().get());
    model.setPhase(DictationHUDPhase::error);
    EXPECT_FALSE(model.processingIsSlow().get());
    EXPECT_FALSE(model.processingDismissed().get());
}

// An auto-stopped recording shows the auto-stop pill instead of the processing pill and starts no
// slow timer, so 5 s later there is still no notice.
TEST_F(DictationHUDRootModelTest, AnAutoStoppedRecordingShowsOnlyItsPill) {
    model.autoStoppedAtLimit = true;
    model.setPhase(DictationHUDPhase::transcribing);
    EXPECT_EQ(opacity(HUDRootLayer::autoStopPill), 1.0);
    EXPECT_EQ(opacity(HUDRootLayer::processingPill), 0.0);
    time.advance(5s);
    EXPECT_FALSE(model.processingIsSlow().get());
    EXPECT_EQ(slowShown, 0);
    EXPECT_EQ(opacity(HUDRootLayer::slowProcessingNotice), 0.0);

    // Stopped at the limit after the notice came up: the auto-stop pill wins, the notice keeps its click spot.
    model.autoStoppedAtLimit = false;
    // Marking slow by hand while not auto-stopped sets the notice, and then switching auto-stop on
    // hides it visually only.
    model.markProcessingSlow();
    model.autoStoppedAtLimit = true;
    EXPECT_EQ(opacity(HUDRootLayer::slowProcessingNotice), 0.0);
    EXPECT_TRUE(root.layer(HUDRootLayer::slowProcessingNotice).takesClicks);
    EXPECT_EQ(opacity(HUDRootLayer::autoStopPill), 1.0);
}

// Closing the notice sets the dismissed flag and fires its callback once, and it leaves no layer
// visible for the rest of the phase.
TEST_F(DictationHUDRootModelTest, ClosingTheNoticeHidesItForTheRestOfThePhase) {
    model.setPhase(DictationHUDPhase::transcribing);
    time.advance(5s);
    root.closeSlowProcessingNotice();
    EXPECT_TRUE(model.processingDismissed().get());
    EXPECT_EQ(slowDismissed, 1);
    EXPECT_EQ(root.layer(HUDRootLayer::slowProcessingNotice).opacity, 0.0);
    EXPECT_FALSE(root.layer(HUDRootLayer::slowProcessingNotice).takesClicks);
    for (const HUDRootLayer layer :
         {HUDRootLayer::processingPill, HUDRootLayer::autoStopPill, HUDRootLayer::errorPill, HUDRootLayer::toast}) {
        EXPECT_EQ(opacity(layer), 0.0) << "nothing is left to show";
    }
    // A second close and a second slow mark must not fire either callback again.
    root.closeSlowProcessingNotice();
    model.markProcessingSlow();
    EXPECT_EQ(slowDismissed, 1);
    EXPECT_EQ(slowShown, 1);
}

// One row per phase with the opacity each layer is expected to have; slow asks the loop to mark
// processing slow after entering the phase.
struct RootLayerCase {
    DictationHUDPhase phase;
    bool slow;
    double processing, notice, autoStop, error;
};

TEST_F(DictationHUDRootModelTest, LayerOpacitiesPerPhase) {
    const RootLayerCase cases[] = {
        {DictationHUDPhase::hidden, false, 0, 0, 0, 0},      {DictationHUDPhase::idle, false, 0, 0, 0, 0},
        {DictationHUDPhase::recording, false, 0, 0, 0, 0},   {DictationHUDPhase::transcribing, false, 1, 0, 0, 0},
        {DictationHUDPhase::transcribing, true, 0, 1, 0, 0}, {DictationHUDPhase::manualPaste, false, 0, 0, 0, 0},
        {DictationHUDPhase::error, false, 0, 0, 0, 1},
    };
    for (const auto& c : cases) {
        // Going through hidden first makes each row a fresh entry into its phase and clears the
        // slow and dismissed flags left by the row before.
        model.setPhase(DictationHUDPhase::hidden);
        model.setPhase(c.phase);
        if (c.slow) {
            model.markProcessingSlow();
        }
        const std::string label(name(c.phase));
        // The clear fill stays opaque in every phase, hidden included; only the stack opacity
        // makes the hidden phase transparent.
        EXPECT_EQ(opacity(HUDRootLayer::clearFill), 1.0) << label;
        EXPECT_EQ(opacity(HUDRootLayer::processingPill), c.processing) << label;
        EXPECT_EQ(opacity(HUDRootLayer::slowProcessingNotice), c.notice) << label;
        EXPECT_EQ(opacity(HUDRootLayer::autoStopPill), c.autoStop) << label;
        EXPECT_EQ(opacity(HUDRootLayer::errorPill), c.error) << label;
        // The toast is checked by presence rather than opacity: it exists only during manualPaste.
        EXPECT_EQ(root.layer(HUDRootLayer::toast).present, c.phase == DictationHUDPhase::manualPaste) << label;
        EXPECT_EQ(root.stackOpacity(), c.phase == DictationHUDPhase::hidden ? 0.0 : 1.0) << label;
    }
    // Bottom paddings are fixed values, the same after the loop whatever phase was last; the error
    // pill never takes clicks.
    EXPECT_EQ(root.layer(HUDRootLayer::processingPill).bottomPadding, 26.0);
    EXPECT_EQ(root.layer(HUDRootLayer::errorPill).bottomPadding, 23.0);
    EXPECT_EQ(root.layer(HUDRootLayer::autoStopPill).bottomPadding, 23.0);
    EXPECT_FALSE(root.layer(HUDRootLayer::errorPill).takesClicks);
}

// Hidden wins over an auto-stop flag and an error subtitle: the stack is transparent and no toast
// exists.
TEST_F(DictationHUDRootModelTest, HiddenMakesEverythingTransparentWhateverTheRestSays) {
    model.autoStoppedAtLimit = true;
    model.errorSubtitle = std::string("Повторите.");
    model.setPhase(DictationHUDPhase::hidden);
    EXPECT_EQ(root.stackOpacity(), 0.0);
    EXPECT_EQ(root.toast(), nullptr);
}

// The processing pill takes the recording pill's width for the listening style, 58 by default and
// 74 with dot and waves, and hiding the activity dots does not shrink it.
TEST_F(DictationHUDRootModelTest, ProcessingPillMatchesTheRecordingPillAndKeepsItsSizeWithoutDots) {
    EXPECT_EQ(root.processingPillWidth(), 58.0);
    preferences.setListeningStyle(HUDListeningStyle::dotAndWaves);
    EXPECT_EQ(root.processingPillWidth(), 74.0);
    EXPECT_EQ(DictationHUDRootModel::processingPillSpec(root.processingPillWidth()), (HUDPillSpec{28, 74.0, 14, 8}));
    model.processingActivityVisible = false;
    EXPECT_FALSE(root.processingActivityVisible());
    EXPECT_EQ(root.processingPillWidth(), 74.0);
}

// The separator and subtitle show only once the error subtitle is non-empty; the initial subtitle
// is an empty string.
TEST_F(DictationHUDRootModelTest, TheErrorPillShowsItsSeparatorOnlyWithASubtitle) {
    EXPECT_FALSE(root.errorPillShowsSubtitle());
    model.errorSubtitle = std::string("Повторите.");
    EXPECT_TRUE(root.errorPillShowsSubtitle());
}

// The toast is built when manualPaste starts, reads its texts from the model live, survives a
// repeated phase write and is destroyed when the phase ends.
TEST_F(DictationHUDRootModelTest, TheToastLivesForOneManualPastePhaseAndIsBuiltFromTheModel) {
    int copyTaps = 0;
    int dismissTaps = 0;
    model.onCopyTap = [&] {
        ++copyTaps;
        return true;
    };
    model.onDismissTap = [&] { ++dismissTaps; };
    model.manualPasteIsUndo = true;
    model.manualPasteTitle = std::string("Диктовка отменена");
    model.setPhase(DictationHUDPhase::manualPaste);
    ManualPasteToastModel* toast = root.toast();
    ASSERT_NE(toast, nullptr);
    // The first field is autoDismissSeconds: 5 for the undo layout here, 10 for the copy layout
    // later in this test.
    EXPECT_EQ(toast->inputs(), (ManualPasteToastInputs{5.0, false, "Диктовка отменена",
                                                       "Перед диктовкой нажмите на поле ввода.", true}));
    model.setPhase(DictationHUDPhase::manualPaste);
    EXPECT_EQ(root.toast(), toast) << "a re-render keeps the toast and its state";
    model.manualPasteTitle = std::string("Новый заголовок");
    EXPECT_EQ(toast->inputs().title, "Новый заголовок");

    // The external trigger goes through the toast to onCopyTap; since that returns true in the
    // undo layout, the 5 s auto-dismiss does not call onDismissTap.
    model.externalCopyTrigger.emit();
    EXPECT_EQ(copyTaps, 1);
    time.advance(5s);
    EXPECT_EQ(dismissTaps, 0) << "after the undo action the owner takes the toast away";

    model.setPhase(DictationHUDPhase::idle);
    EXPECT_EQ(root.toast(), nullptr);
    model.manualPasteIsUndo = false;
    model.setPhase(DictationHUDPhase::manualPaste);
    ASSERT_NE(root.toast(), nullptr);
    EXPECT_FALSE(root.toast()->copyClicked()) << "a new phase builds the toast afresh";
    EXPECT_EQ(root.toast()->inputs().autoDismissSeconds, 10.0);
    // The identity is stable between calls for the same toast.
    EXPECT_EQ(root.toastIdentity(), root.toastIdentity());
    EXPECT_TRUE(root.toastIdentity().starts_with("manual-paste-toast-"));
}

// With no onCopyTap set the copy action fails, and the toast records the failure by moving its
// shake nonce to 1.
TEST_F(DictationHUDRootModelTest, WithoutACopyCallbackTheToastsActionFails) {
    flags.markManualPasteToastSeen();
    model.setPhase(DictationHUDPhase::manualPaste);
    model.externalCopyTrigger.emit();
    EXPECT_EQ(root.toast()->shakeNonce(), 1.0);
}

} // namespace
} // namespace orvane
