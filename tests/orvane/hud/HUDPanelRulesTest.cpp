/*
 * Tests for the hudpanel free functions, which map dictation progress to a HUD phase and set the
 * panel's size, its origin on screen and its copy row. Each rule is checked through a table of
 * cases or explicit screen layouts. Where an expected number follows from the given frames, the
 * comments below work it out.
 */
#include "orvane/hud/HUDPanelRules.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

struct PhaseMapCase {
    DictationProgressPhase progress;
    DictationHUDPhase withReadyBar;
    DictationHUDPhase withoutReadyBar;
};

TEST(HUDPanelRules, ProgressPhaseToHudPhase) {
    using P = DictationProgressPhase;
    using H = DictationHUDPhase;
    // Uploading, transcribing and injecting share the transcribing look, and needsAttention hides
    // in both columns. With the ready bar on, the resting phases idle, completed and cancelled
    // show idle. Without it, they hide the panel.
    const PhaseMapCase cases[] = {
        {P::recording, H::recording, H::recording},
        {P::uploading, H::transcribing, H::transcribing},
        {P::transcribing, H::transcribing, H::transcribing},
        {P::injecting, H::transcribing, H::transcribing},
        {P::manualPaste, H::manualPaste, H::manualPaste},
        {P::needsAttention, H::hidden, H::hidden},
        {P::error, H::error, H::error},
        {P::idle, H::idle, H::hidden},
        {P::completed, H::idle, H::hidden},
        {P::cancelled, H::idle, H::hidden},
    };
    for (const auto& c : cases) {
        // The second argument says whether the ready bar is enabled.
        EXPECT_EQ(hudpanel::hudPhaseFor(c.progress, true), c.withReadyBar) << name(c.progress);
        EXPECT_EQ(hudpanel::hudPhaseFor(c.progress, false), c.withoutReadyBar) << name(c.progress);
    }
}

struct PanelSizeCase {
    DictationHUDPhase phase;
    bool slow;
    bool undo;
    platform::Size size;
};

TEST(HUDPanelRules, PanelSizePerPhase) {
    using H = DictationHUDPhase;
    // In these cases, slow changes only transcribing, to a 360 by 34 strip. Undo changes only
    // manualPaste, to 300 by 50. Error stays 480 by 64 with any flags.
    const PanelSizeCase cases[] = {
        {H::idle, false, false, {520, 140}},         {H::recording, false, false, {520, 140}},
        {H::transcribing, false, false, {520, 140}}, {H::transcribing, true, false, {360, 34}},
        {H::manualPaste, false, false, {300, 102}},  {H::manualPaste, false, true, {300, 50}},
        {H::error, false, false, {480, 64}},         {H::error, true, true, {480, 64}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hudpanel::panelSize(c.phase, c.slow, c.undo), c.size) << name(c.phase);
    }
}

TEST(HUDPanelRules, TheCopyToastsPanelIsAsTallAsItsCardWhereTheCardNeedsMore) {
    using H = DictationHUDPhase;
    // The fourth argument is a card height. manualPaste keeps its 102 minimum and grows beyond it,
    // with 109.5 rounded up to 110.
    EXPECT_EQ(hudpanel::panelSize(H::manualPaste, false, false, 90), (platform::Size{300, 102}));
    EXPECT_EQ(hudpanel::panelSize(H::manualPaste, false, false, 102), (platform::Size{300, 102}));
    EXPECT_EQ(hudpanel::panelSize(H::manualPaste, false, false, 109.5), (platform::Size{300, 110}));
    EXPECT_EQ(hudpanel::panelSize(H::manualPaste, false, true, 130), (platform::Size{300, 50})) << "the undo strip";
    // The error panel ignores the card height, and so does the undo strip above.
    EXPECT_EQ(hudpanel::panelSize(H::error, false, false, 130), (platform::Size{480, 64}));
}

TEST(HUDPanelRules, PanelStandsCentredAtTheBottomOfTheFirstScreen) {
    platform::Screen main;
    main.frame = {{0, 0}, {1440, 900}};
    main.visibleFrame = {{0, 70}, {1440, 805}}; // a Dock 70 points high
    platform::Screen side;
    side.frame = {{1440, 0}, {1920, 1080}};
    side.visibleFrame = side.frame;
    const std::vector<platform::Screen> screens{main, side};

    // x centres the 520-wide panel on the 1440-wide first screen: (1440 − 520) / 2 = 460. The side
    // screen is not used.
    EXPECT_EQ(hudpanel::panelOrigin(screens, {520, 140}, DictationHUDPhase::recording, false),
              (platform::Point{460, 50}));
    EXPECT_EQ(hudpanel::panelOrigin(screens, {300, 102}, DictationHUDPhase::manualPaste, false),
              (platform::Point{570, 95}));
    EXPECT_EQ(hudpanel::panelOrigin(screens, {360, 34}, DictationHUDPhase::transcribing, true),
              (platform::Point{540, 73}));
    // With no screens there is nowhere to place the panel, so there is no origin.
    EXPECT_EQ(hudpanel::panelOrigin({}, {520, 140}, DictationHUDPhase::idle, false), std::nullopt);

    // Without a Dock the panel never drops more than 20 points below the screen's bottom edge.
    platform::Screen bare;
    bare.frame = {{0, 0}, {1440, 900}};
    bare.visibleFrame = {{0, 0}, {1440, 875}};
    // The origin is (1440 − 480) / 2 = 480, and y sits at the floor 20 points below the screen's
    // bottom.
    EXPECT_EQ(hudpanel::panelOrigin({bare}, {480, 64}, DictationHUDPhase::error, false), (platform::Point{480, -20}));
    // A visible frame that lies below the screen (a Dock at the left) still keeps the lower bound.
    bare.visibleFrame = {{80, -50}, {1360, 925}};
    // A visible bottom at −50 would put the panel lower, but it is held at −20, and x is still
    // (1440 − 520) / 2 = 500.
    EXPECT_EQ(hudpanel::panelOrigin({bare}, {520, 140}, DictationHUDPhase::idle, false), (platform::Point{500, -20}));
}

TEST(HUDPanelRules, CopyRowIsTheUndoStripOrTheBottomFortyPoints) {
    // With the undo strip, the copy row is the whole panel. Otherwise it is the full-width bottom
    // 40 points.
    EXPECT_EQ(hudpanel::copyRowRect({300, 50}, true), (platform::Rect{{0, 0}, {300, 50}}));
    EXPECT_EQ(hudpanel::copyRowRect({300, 102}, false), (platform::Rect{{0, 0}, {300, 40}}));
}

} // namespace
} // namespace orvane
