/*
 * Checks the small value records that the rescues report through. These are verdict and reason
 * enums with their raw-string round trips, press-time snapshot copies, warm-stimulus and
 * observation telemetry fields, landing credibility reasons, the direct composer probe's geometry
 * verdict, the Safari probe log line and focus-rescue outcomes. Each test builds records directly
 * and compares their text to exact strings, so a renamed label, key or separator fails here. No
 * simulated desktop or preferences are involved; every check works on plain values.
 */
#include "orvane/injection/rescues/BrowserBlindPasteDecision.h"
#include "orvane/injection/rescues/ChromiumWarmStimulusToken.h"
#include "orvane/injection/rescues/ElectronLandingBaseline.h"
#include "orvane/injection/rescues/ElectronLandingCredibility.h"
#include "orvane/injection/rescues/ElectronLandingObservationBox.h"
#include "orvane/injection/rescues/FocusRescueAttemptOutcome.h"
#include "orvane/injection/rescues/SafariColdProbeReport.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using NotRunReason = BrowserReprobeNotRunReason;

TEST(RescueRecords, VerdictLabelsNameTheCaseAndRawValuesRoundTripExactly) {
    // The not-run label is "notRun_" followed by the reason's raw value, as both reasons here
    // show.
    EXPECT_EQ(BrowserReprobeVerdict::notRun(NotRunReason::windowDrift).telemetryLabel(), "notRun_windowDrift");
    EXPECT_EQ(BrowserReprobeVerdict::notRun(NotRunReason::pressTargetResolved).telemetryLabel(),
              "notRun_pressTargetResolved");
    EXPECT_EQ(BrowserReprobeVerdict::substituted({}).telemetryLabel(), "substituted");
    // Exhausted splits on whether a web area was seen: with one the label ends in webarea, without
    // one it ends in dark.
    EXPECT_EQ(BrowserReprobeVerdict::exhausted({.sawWebArea = true}).telemetryLabel(), "exhausted_webarea");
    EXPECT_EQ(BrowserReprobeVerdict::exhausted({.sawWebArea = false}).telemetryLabel(), "exhausted_dark");
    // An exhausted verdict built from an empty argument reports dark, matching the sawWebArea =
    // false case above.
    EXPECT_TRUE(BrowserReprobeVerdict::exhausted({}).isDark());
    // A default-constructed verdict is a not-run with the notEvaluated reason.
    EXPECT_EQ(BrowserReprobeVerdict().telemetryLabel(), "notRun_notEvaluated");

    // Every listed reason must come back unchanged from its raw value. A reason added to the enum
    // but not to this list goes untested.
    for (const auto reason : {NotRunReason::notEvaluated, NotRunReason::flagOff, NotRunReason::bundleMismatch,
                              NotRunReason::pressTargetResolved, NotRunReason::notFrontmost,
                              NotRunReason::noFocusedWindow, NotRunReason::windowDrift}) {
        EXPECT_EQ(browserReprobeNotRunReasonFromRaw(rawValue(reason)), reason);
    }
    // Parsing is case-sensitive: the capitalised spelling of a valid reason gives nullopt.
    EXPECT_EQ(browserReprobeNotRunReasonFromRaw("WindowDrift"), std::nullopt);
    EXPECT_EQ(browserBlindPasteModeFromRaw("cold_tab_allowlisted"), BrowserBlindPasteMode::coldTabAllowlisted);
    EXPECT_EQ(browserBlindPasteModeFromRaw("dark_tree_fallback"), BrowserBlindPasteMode::darkTreeFallback);
    // A prefix does not match either: "dark_tree" is only the start of a valid mode.
    EXPECT_EQ(browserBlindPasteModeFromRaw("dark_tree"), std::nullopt);
    EXPECT_EQ(chromiumWarmReadOutcomeFromRaw("partial_deadline"), ChromiumWarmReadOutcome::partialDeadline);
    // A string with no matching case gives nullopt rather than some fallback case.
    EXPECT_EQ(chromiumWarmReadOutcomeFromRaw("evicted"), std::nullopt);
    EXPECT_EQ(directComposerProbeStatusFromRaw("skipped_timeout"), DirectComposerProbeResult::Status::skippedTimeout);
    EXPECT_EQ(directComposerProbeStatusFromRaw("skipped"), std::nullopt);
    EXPECT_EQ(directComposerProbeVerdictFromRaw("composer_like"),
              ElectronLandingDirectComposerProbe::Verdict::composerLike);
}

TEST(RescueRecords, SnapshotCopiesReplaceOnlyTheirOneField) {
    PressTimeSnapshot snapshot{.pid = 42,
                               .bundleID = std::string("com.google.Chrome"),
                               .pressRole = std::string("AXWindow"),
                               .windowTitle = std::string("Inbox"),
                               .forcedPasteWindowStable = true,
                               .isFrontmostAtPress = true,
                               .pressWindowTitle = std::string("Inbox")};
    // replacingVerdict returns a new snapshot; the original keeps the verdict it was built with.
    const auto darker = snapshot.replacingVerdict(BrowserReprobeVerdict::exhausted({.sawWebArea = false}));
    EXPECT_TRUE(darker.browserReprobeVerdict.isDark());
    // Putting the old verdict back yields a snapshot equal to the original, which shows that no
    // other field was touched.
    EXPECT_EQ(darker.replacingVerdict(snapshot.browserReprobeVerdict), snapshot);
    const auto retargeted = snapshot.replacingPressRole(std::string("AXTextArea"));
    EXPECT_EQ(retargeted.pressRole, "AXTextArea");
    // Same round trip for the press role: the copy differs only in that field.
    EXPECT_EQ(retargeted.replacingPressRole(std::string("AXWindow")), snapshot);
    // The source snapshot is unchanged after both copies.
    EXPECT_EQ(snapshot.pressRole, "AXWindow");
}

TEST(RescueRecords, WarmStimulusReportBecomesTheSixDeliveryFields) {
    // The positional fields are outcome, elapsed ms, reads completed, reads succeeded,
    // API-disabled reads and failed reads, in the order the expected keys list them.
    const ChromiumWarmStimulusReport report{"complete", 37, 11, 9, 1, 1};
    EXPECT_EQ(report.telemetryFields(), (DiagnosticFields{{"warm_stimulus_outcome", "complete"},
                                                          {"warm_stimulus_elapsed_ms", "37"},
                                                          {"warm_stimulus_reads_completed", "11"},
                                                          {"warm_stimulus_reads_succeeded", "9"},
                                                          {"warm_stimulus_api_disabled_reads", "1"},
                                                          {"warm_stimulus_failed_reads", "1"}}));
    // A default report writes -1 for elapsed time, so an unmeasured stimulus stays distinct from
    // one that took zero milliseconds.
    EXPECT_EQ(ChromiumWarmStimulusReport{}.telemetryFields().at("warm_stimulus_elapsed_ms"), "-1");
}

TEST(RescueRecords, CredibilityListsItsReasonsInTheirFixedOrder) {
    using Input = ElectronLandingCredibility::Input;
    using Reasons = std::optional<std::vector<std::string>>;
    // At 300 wide, the search-subrole case draws no geometry reason; at 200 wide it adds
    // geometry_narrow.
    const platform::Rect wide{{0, 0}, {300, 20}};
    struct Case {
        const char* name;
        Input input;
        Reasons reasons;
    };
    // Each case lists the reasons in evaluate's fixed order: role first, then enabled state,
    // identifier and description, and geometry last. Nullopt means no reason at all, which is not
    // the same as an empty list.
    const Case cases[] = {
        {"plausible composer",
         {.role = "AXTextArea",
          .enabled = AXGeoTri::t,
          .frame = platform::Rect{{0, 0}, {600, 40}},
          .onScreen = AXGeoOnScreen::onscreen},
         std::nullopt},
        {"search subrole only",
         {.role = "AXTextField",
          .subrole = "AXSearchField",
          .enabled = AXGeoTri::t,
          .frame = wide,
          .onScreen = AXGeoOnScreen::onscreen},
         std::vector<std::string>{"subrole_search"}},
        {"search subrole, narrow",
         {.role = "AXTextField",
          .subrole = "AXSearchField",
          .enabled = AXGeoTri::t,
          .frame = platform::Rect{{0, 0}, {200, 20}},
          .onScreen = AXGeoOnScreen::onscreen},
         std::vector<std::string>{"subrole_search", "geometry_narrow"}},
        {"no role, disabled, off every screen",
         {.enabled = AXGeoTri::f, .frame = platform::Rect{{0, 0}, {400, 40}}, .onScreen = AXGeoOnScreen::offscreenBoth},
         std::vector<std::string>{"role_unreadable", "disabled", "geometry_offscreen"}},
        {"Cyrillic search description in capitals counts once",
         {.role = "AXTextArea", .rawRoleDescription = "ПОИСК и найти"},
         std::vector<std::string>{"role_description_deny"}},
        {"CJK identifier",
         {.role = "AXButton", .identifier = "検索-box"},
         std::vector<std::string>{"role_not_editable", "identifier_deny"}},
        {"omnibox identifier and degenerate frame",
         {.role = "AXTextField", .identifier = "main-omnibox-url", .frame = platform::Rect{{0, 0}, {0, 0}}},
         std::vector<std::string>{"identifier_deny", "geometry_degenerate"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the whole optional vector, so both the set of reasons and their order must
        // match.
        EXPECT_EQ(ElectronLandingCredibility::evaluate(c.input), c.reasons);
    }
    // geometry_offscreen counts as a hard veto; geometry_narrow and disabled do not, as the next
    // line shows.
    EXPECT_TRUE(
        ElectronLandingCredibility::hasHardVeto(std::vector<std::string>{"geometry_narrow", "geometry_offscreen"}));
    EXPECT_FALSE(ElectronLandingCredibility::hasHardVeto(std::vector<std::string>{"geometry_narrow", "disabled"}));
    // No reasons means no veto.
    EXPECT_FALSE(ElectronLandingCredibility::hasHardVeto(std::nullopt));
    // Reasons are joined with commas in the given order, with no spaces; nullopt is written as
    // none.
    EXPECT_EQ(ElectronLandingCredibility::reasonsText(std::vector<std::string>{"disabled", "subrole_search"}),
              "disabled,subrole_search");
    EXPECT_EQ(ElectronLandingCredibility::reasonsText(std::nullopt), "none");
}

TEST(RescueRecords, DirectProbeReadsTheComposerFromItsPlaceInTheWindow) {
    using Probe = ElectronLandingDirectComposerProbe;
    const platform::Rect window{{100, 100}, {800, 600}};
    const platform::Rect composer{{200, 560}, {600, 40}}; // bottom edge 600, window bottom 700
    EXPECT_EQ(Probe::verdict(composer, window, AXGeoOnScreen::onscreen), Probe::Verdict::composerLike);
    // The token gives sizes as WxH, the gap from the element's bottom edge to the window's (700 -
    // 600 = 100) and the width ratio 600 / 800 = 0.75.
    EXPECT_EQ(Probe::geoToken(composer, window), "elem=600x40,win=800x600,gap=100,wR=0.75");
    // Being off every screen turns an otherwise composer-like placement into suspectForeign.
    EXPECT_EQ(Probe::verdict(composer, window, AXGeoOnScreen::offscreenBoth), Probe::Verdict::suspectForeign);
    EXPECT_EQ(Probe::verdict(platform::Rect{{200, 300}, {600, 40}}, window, AXGeoOnScreen::onscreen),
              Probe::Verdict::suspectForeign); // 260 above the bottom
    // Width ratio here is 300 / 800 = 0.375.
    EXPECT_EQ(Probe::verdict(platform::Rect{{200, 560}, {300, 40}}, window, AXGeoOnScreen::onscreen),
              Probe::Verdict::suspectForeign); // narrower than half
    // The bottom edge is 684 + 40 = 724, past the window bottom of 700, so the gap is negative and
    // still accepted.
    EXPECT_EQ(Probe::verdict(platform::Rect{{200, 684}, {600, 40}}, window, AXGeoOnScreen::onscreen),
              Probe::Verdict::composerLike); // 24 below the bottom still counts
    const platform::Rect flat{{100, 100}, {800, 0}};
    // A zero-height window gives no placement, so the verdict is unknown and the token writes the
    // whole window part as win=-.
    EXPECT_EQ(Probe::verdict(composer, flat, AXGeoOnScreen::onscreen), Probe::Verdict::unknown);
    EXPECT_EQ(Probe::geoToken(composer, flat), "elem=600x40,win=-");
    // Without an element, both halves are written as dashes.
    EXPECT_EQ(Probe::geoToken(std::nullopt, window), "elem=-,win=-");
}

TEST(RescueRecords, BaselineAndObservationWriteTheirFixedTexts) {
    // Each unset value prints as nil.
    EXPECT_EQ(ElectronLandingBaseline{}.description(), "len=nil,num=nil,range=nil");
    // The 4 and 5 fill len and num in that order, and the range prints its two numbers joined by a
    // colon.
    EXPECT_EQ((ElectronLandingBaseline{4, 5, platform::AXTextRange{3, 0}}.description()), "len=4,num=5,range=3:0");

    ElectronLandingObservationBox box;
    // Before any tick is recorded, the per-tick list is written as none.
    EXPECT_EQ(box.telemetryFields().at("elp_obs_tick_ms"), "none");
    box.ticksRun = 2;
    box.perTickMs = {1, 3};
    box.totalMs = 104;
    box.focusedGrowthAtTick = 1;
    box.candidateReadableTicks = 2;
    // perTickMs is joined with commas. Fields left unset print none for the contains and growth
    // markers, and 0 for the focused readable ticks.
    EXPECT_EQ(box.telemetryFields(), (DiagnosticFields{{"elp_obs", "ran"},
                                                       {"elp_obs_ticks", "2"},
                                                       {"elp_obs_ms", "104"},
                                                       {"elp_obs_tick_ms", "1,3"},
                                                       {"elp_obs_candidate_contains", "none"},
                                                       {"elp_obs_candidate_growth", "none"},
                                                       {"elp_obs_focused_contains", "none"},
                                                       {"elp_obs_focused_growth", "1"},
                                                       {"elp_obs_candidate_readable_ticks", "2"},
                                                       {"elp_obs_focused_readable_ticks", "0"}}));
}

TEST(RescueRecords, SafariProbeLineListsAtMostEightCandidatesButCountsAll) {
    // With no candidates, the line ends at candidates=0 with no bracketed list.
    SafariColdProbeReport report{.capturedRole = "AXWebArea",
                                 .liveFocusedRole = "AXWebArea",
                                 .liveFocusedMatchesCaptured = true,
                                 .euiReadback = "false",
                                 .manualAxReadback = "nil",
                                 .rootPidMatchesTarget = true,
                                 .candidates = {},
                                 .visited = 12,
                                 .maxDepthReached = 3,
                                 .elapsedMs = 4,
                                 .termination = "drained"};
    EXPECT_EQ(report.logLine(), "safari_cold_probe captured_role=AXWebArea live_focused_role=AXWebArea live_match=true "
                                "eui=false manual_ax=nil root_pid_ok=true visited=12 depth=3 elapsed_ms=4 "
                                "term=drained candidates=0");
    // Nine candidates, one more than the line will list.
    for (int i = 0; i < 9; ++i) {
        // The first flag is true only for #0 and the third only for #0 and #1, so #7 shows ffalse
        // and mfalse.
        report.candidates.push_back({"AXTextArea", "root>AXGroup>AXTextArea", 2, i == 0, true, i < 2});
    }
    const auto line = report.logLine();
    // Entries sit in one bracket, separated by single spaces, while the count still reports all
    // nine.
    EXPECT_NE(line.find("candidates=9 [#0:AXTextArea:d2:ftrue:strue:mtrue:root>AXGroup>AXTextArea #1:"),
              std::string::npos);
    EXPECT_NE(line.find("#7:AXTextArea:d2:ffalse:strue:mfalse:root>AXGroup>AXTextArea]"), std::string::npos);
    // The ninth candidate, #8, is counted but not listed.
    EXPECT_EQ(line.find("#8:"), std::string::npos);
}

TEST(RescueRecords, FocusRescueOutcomesCarryTheirAttemptOrReason) {
    // A not-applicable outcome carries only its reason, so asAttempt gives nullptr.
    const auto skipped = FocusRescueAttemptOutcome::notApplicable("captured_role_text");
    ASSERT_NE(skipped.notApplicableReason(), nullptr);
    EXPECT_EQ(*skipped.notApplicableReason(), "captured_role_text");
    EXPECT_EQ(skipped.asAttempt(), nullptr);
    FocusRescueAttempt attempt;
    attempt.strategy = "walk_up";
    // performed(false) records a write that happened but failed: isPerformed is true while
    // succeeded is false.
    attempt.writeDisposition = FocusRescueAttempt::WriteDisposition::performed(false);
    const auto found = FocusRescueAttemptOutcome::attempt(attempt);
    ASSERT_NE(found.asAttempt(), nullptr);
    EXPECT_TRUE(found.asAttempt()->writeDisposition.isPerformed());
    EXPECT_FALSE(found.asAttempt()->writeDisposition.succeeded());
    // The two skipped dispositions are distinct values.
    EXPECT_NE(FocusRescueAttempt::WriteDisposition::skippedVeto(),
              FocusRescueAttempt::WriteDisposition::skippedNoWrite());
}

} // namespace
} // namespace orvane
