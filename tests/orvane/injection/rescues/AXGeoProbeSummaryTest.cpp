/*
 * Tests the AX geometry probe summary helpers. It places frames on screens under two coordinate
 * conventions, renders candidates and screens as compact text and builds the telemetry field map.
 * It also parses the rendered tokens back into enum values. The tests need no fixture, only fixed
 * screen rectangles and literal expectations.
 */
#include "orvane/injection/rescues/AXGeoProbeSummary.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

using platform::Rect;

// One 1440×900 screen at the origin, shared by the placement and summary tests.
const std::vector<Rect> kGeoScreens = {{{0, 0}, {1440, 900}}};

// Each case passes a margin of 2 points. Placement is "na" when there is no frame, no screens, no
// primary height, or a screen union with zero width.
TEST(AXGeoProbeSummary, PlacesFramesAgainstTheScreensInBothConventions) {
    const struct {
        const char* name;
        std::optional<Rect> frame;
        std::vector<Rect> screens;
        double primaryHeight;
        AXGeoOnScreen expected;
    } cases[] = {
        {"no frame", std::nullopt, kGeoScreens, 900, AXGeoOnScreen::na},
        {"no screens", Rect{{10, 10}, {10, 10}}, {}, 900, AXGeoOnScreen::na},
        {"no primary height", Rect{{10, 10}, {10, 10}}, kGeoScreens, 0, AXGeoOnScreen::na},
        {"degenerate union", Rect{{10, 10}, {10, 10}}, {{{0, 0}, {0, 900}}}, 900, AXGeoOnScreen::na},
        {"on screen", Rect{{100, 100}, {200, 50}}, kGeoScreens, 900, AXGeoOnScreen::onscreen},
        {"far away", Rect{{5000, 5000}, {10, 10}}, kGeoScreens, 900, AXGeoOnScreen::offscreenBoth},
        // On the upper screen in one convention, far below everything in the other.
        {"only one convention",
         Rect{{100, 1500}, {100, 100}},
         {{{0, 0}, {1440, 1800}}},
         900,
         AXGeoOnScreen::offscreenOne},
        {"within the margin", Rect{{1441.5, 100}, {10, 10}}, kGeoScreens, 900, AXGeoOnScreen::onscreen},
        {"beyond the margin", Rect{{1442.5, 100}, {10, 10}}, kGeoScreens, 900, AXGeoOnScreen::offscreenBoth},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(axGeoOnScreen(c.frame, c.screens, c.primaryHeight, 2), c.expected);
    }
}

// Frame values are rounded half away from zero, so 10.5 gives 11, -3.5 gives -4, 0.5 gives 1 and
// 20.4 gives 20. The chain is cut to 128 characters, and an unknown window relation renders as
// "nil".
TEST(AXGeoProbeSummary, RendersCandidatesAndSummariesAsCompactTexts) {
    AXGeoCandidate candidate;
    candidate.role = "AXTextArea";
    candidate.depth = 7;
    candidate.frame = Rect{{10.5, -3.5}, {0.5, 20.4}};
    candidate.onScreen = AXGeoOnScreen::onscreen;
    candidate.vis = AXGeoVis::member;
    candidate.focused = AXGeoTri::t;
    candidate.enabled = AXGeoTri::n;
    candidate.hidden = AXGeoHidden::unsup;
    candidate.window = AXGeoWindowRel::unknown;
    candidate.chain = std::string(300, 'g');
    EXPECT_EQ(AXGeoProbeSummary::candidateText(candidate),
              "AXTextArea@d7:11,-4,1x20|src=ok|scr=onscreen|vis=member|foc=t|en=n|hid=unsup|win=nil|chain=" +
                  std::string(128, 'g'));
    // A frame under one point wide makes the candidate anomalous.
    EXPECT_TRUE(axGeoIsAnomalous(candidate)); // half a point wide

    AXGeoCandidate frameless;
    frameless.vis = AXGeoVis::member;
    // Defaults render as role "unknown", depth 0, "na" geometry, "src=nil" and "hid=not_probed".
    EXPECT_EQ(AXGeoProbeSummary::candidateText(frameless),
              "unknown@d0:na,na,naxna|src=nil|scr=na|vis=member|foc=n|en=n|hid=not_probed|win=nil|chain=");
    EXPECT_FALSE(axGeoIsAnomalous(frameless));
    frameless.vis = AXGeoVis::absent;
    // Without a frame, only an absent visibility makes the candidate anomalous.
    EXPECT_TRUE(axGeoIsAnomalous(frameless));

    // A default summary always emits these nine fields, with the probe and gate reported as off.
    const AXGeoProbeSummary empty;
    EXPECT_EQ(AXGeoProbeSummary::telemetryFields(empty), (DiagnosticFields{{"axgeo_path", "dfs"},
                                                                           {"axgeo_probe", "off"},
                                                                           {"axgeo_gate", "off"},
                                                                           {"axgeo_alt_status", "not_run"},
                                                                           {"axgeo_n_writable", "0"},
                                                                           {"axgeo_n_degen", "0"},
                                                                           {"axgeo_n_anom", "0"},
                                                                           {"axgeo_visited", "0"},
                                                                           {"axgeo_ms", "0"}}));
    AXGeoProbeSummary full;
    full.path = AXGeoProbeSummary::Path::bfsB1;
    full.probeOn = true;
    full.selected = frameless;
    full.screens = axGeoScreensDescription(kGeoScreens);
    full.fastpath = "window_focused";
    full.rootChildren = 3;
    full.rootVisChildren = 2;
    const auto fields = AXGeoProbeSummary::telemetryFields(full);
    EXPECT_EQ(fields.at("axgeo_path"), "bfs_b1");
    EXPECT_EQ(fields.at("axgeo_probe"), "on");
    EXPECT_EQ(fields.at("axgeo_sel"), AXGeoProbeSummary::candidateText(frameless));
    // A field whose value was never set is left out, so there is no first-candidate entry here.
    EXPECT_FALSE(fields.contains("axgeo_first"));
    EXPECT_EQ(fields.at("axgeo_scr"), "1440x900@0,0");
    EXPECT_EQ(fields.at("axgeo_fastpath"), "window_focused");
    EXPECT_EQ(fields.at("axgeo_root_children"), "3");
    EXPECT_EQ(fields.at("axgeo_root_vis_children"), "2");
}

TEST(AXGeoProbeSummary, DescribesAtMostFourScreensAndReadsItsTextsBack) {
    std::vector<Rect> screens;
    for (int i = 0; i < 5; ++i) {
        // The origins and heights have half points, so rounding away from zero gives -1 for y and
        // 900 for height in the expected text.
        screens.push_back({{1440.0 * i, -0.5}, {1440, 899.5}});
    }
    // Only the first four of the five screens are described, joined by semicolons.
    EXPECT_EQ(axGeoScreensDescription(screens), "1440x900@0,-1;1440x900@1440,-1;1440x900@2880,-1;1440x900@4320,-1");
    EXPECT_EQ(axGeoScreensDescription({}), "");
    EXPECT_EQ(axGeoHiddenFromRaw("unsup"), AXGeoHidden::unsup);
    EXPECT_EQ(axGeoHiddenFromRaw("x"), std::nullopt);
    // Parsers accept the rendered tokens: the window relation "unknown" is written as "nil", so
    // "nil" parses back and "unknown" does not.
    EXPECT_EQ(axGeoWindowRelFromRaw("nil"), AXGeoWindowRel::unknown);
    EXPECT_EQ(axGeoWindowRelFromRaw("unknown"), std::nullopt);
    EXPECT_EQ(axGeoAltStatusFromRaw("budget"), AXGeoProbeSummary::AltStatus::budget);
    EXPECT_EQ(axGeoPathFromRaw("reprobe_accept"), AXGeoProbeSummary::Path::reprobeAccept);
    EXPECT_EQ(axGeoOnScreenFromRaw("offscreen_one"), AXGeoOnScreen::offscreenOne);
    EXPECT_EQ(axGeoVisFromRaw("not_probed"), AXGeoVis::notProbed);
    EXPECT_EQ(axGeoTriFromRaw("f"), AXGeoTri::f);
}

} // namespace
} // namespace orvane
