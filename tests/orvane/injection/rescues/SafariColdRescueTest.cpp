/*
 * Exercises the Safari cold-page probe and substitute on a simulated page from coldSafariPage,
 * through the fixture's timeout ledger. The probe tests check the exact log line and each early
 * stop: the own process, a refused messaging timeout, the node limit and the deadline. The
 * substitute tests check that the one settable text area under the main landmark is chosen and
 * that the window-rooted preflight leaves timeouts at 1.0 s. They also check that ambiguity, a
 * lone text field or an unfinished walk gives no result. Each table case builds its own desktop so
 * one page's edits cannot reach another.
 */
#include "RescueTestSupport.h"
#include "orvane/injection/rescues/SafariColdAXProbe.h"
#include "orvane/injection/rescues/SafariColdInjectSubstitute.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;

class SafariColdRescueTest : public testsupport::RescueTestBase {
protected:
    // Fills element, application, pid, Safari's bundle id and role; every other capture field
    // keeps its default.
    FocusedElementCapture captureOf(const fixtures::SafariColdPage& page, const platform::sim::SimAXNode& element) {
        FocusedElementCapture capture;
        capture.element = elementOf(element);
        capture.application = desktop.accessibility().applicationElement(page.app.pid);
        capture.processIdentifier = page.app.pid;
        capture.bundleIdentifier = "com.apple.Safari";
        capture.role = element.role();
        return capture;
    }
    // The process running the rescue; a capture inside it ends the probe as skipped_pid_self.
    std::int32_t ownPid() { return desktop.process().processId(); }
    SafariColdProbeReport probe(const FocusedElementCapture& capture) {
        return SafariColdAXProbe::probe(read(), capture, ownPid(), logger());
    }
    std::optional<SafariColdInjectResolution> substitute(const FocusedElementCapture& capture,
                                                         std::optional<platform::AXElement> root = std::nullopt) {
        // A test passes the window as root to run the preflight form; otherwise root stays
        // nullopt.
        return SafariColdInjectSubstitute::resolve(read(), capture, root, ownPid(), logger());
    }
    // Adds childless groups, which widen the tree without adding any text input.
    void addGroups(platform::sim::SimAXNode& parent, int count) {
        for (int i = 0; i < count; ++i) {
            parent.addChild("AXGroup");
        }
    }
};

TEST_F(SafariColdRescueTest, TheProbeListsTheTextInputsAndLogsItsExactLine) {
    auto page = fixtures::coldSafariPage(desktop);
    const auto report = probe(captureOf(page, page.webArea));
    // elapsed_ms is taken from the report itself, so only the rest of the line is pinned.
    const auto expected = "safari_cold_probe captured_role=AXWebArea live_focused_role=AXWebArea live_match=true "
                          "eui=false manual_ax=false root_pid_ok=true visited=6 depth=3 elapsed_ms=" +
                          std::to_string(report.elapsedMs) +
                          " term=drained candidates=2 [#0:AXTextArea:d2:ffalse:strue:mfalse:root>AXWebArea>AXGroup>"
                          "AXTextArea #1:AXTextArea:d3:ffalse:strue:mtrue:root>AXWebArea>AXGroup>AXGroup>AXTextArea]";
    EXPECT_EQ(report.logLine(), expected);
    // The same text must also appear in the logged report field, not only in logLine.
    EXPECT_EQ(desktop.log().last("safari_cold_probe")->field("report"), expected);
    // 0.05 s was set on the web area at some point, and the empty unrestored list shows it went
    // back to 1.0 s.
    EXPECT_TRUE(ax.lowered(elementOf(page.webArea), 0.05f));
    EXPECT_TRUE(ax.unrestored().empty());
}

TEST_F(SafariColdRescueTest, TheProbeEndsEarlyForOurselvesARefusedTimeoutAndItsLimits) {
    auto page = fixtures::coldSafariPage(desktop);
    // Launches a frontmost app with this process's pid, so the window added below belongs to
    // ourselves.
    auto& self = desktop.launchFrontmost({.bundleIdentifier = std::string("com.varnel.dictation"), .pid = ownPid()});
    auto& ourWindow = desktop.accessibility().app(self.pid).addWindow("HUD", {{0, 0}, {10, 10}});
    auto ours = captureOf(page, page.webArea);
    // Only the element changes to our own window; pid and application still name the page, so the
    // root pid no longer matches.
    ours.element = elementOf(ourWindow);
    const auto selfReport = probe(ours);
    EXPECT_EQ(selfReport.termination, "skipped_pid_self");
    EXPECT_FALSE(selfReport.rootPidMatchesTarget);
    EXPECT_EQ(selfReport.liveFocusedRole, "n/a");
    // Not a single timeout was attempted, so the self check comes before any timeout call.
    EXPECT_EQ(ax.timeoutCalls, 0);

    // With the timeout refused, the walk visits nothing, yet the root pid check has already
    // passed.
    page.ax.setRefusesMessagingTimeout(true);
    const auto refused = probe(captureOf(page, page.webArea));
    EXPECT_EQ(refused.termination, "skipped_timeout");
    EXPECT_TRUE(refused.rootPidMatchesTarget);
    EXPECT_EQ(refused.visited, 0);
    page.ax.setRefusesMessagingTimeout(false);

    // At 10 µs per call the deadline is not reached, so the walk stops at the 700-node limit with
    // 722 children present.
    page.ax.setCallCost(10us);
    addGroups(page.webArea, 720);
    const auto big = probe(captureOf(page, page.webArea));
    EXPECT_EQ(big.termination, "maxNodes");
    EXPECT_EQ(big.visited, 700);

    // At 20 ms per call, the deadline ends the walk after fewer than ten nodes.
    page.ax.setCallCost(20ms);
    const auto slow = probe(captureOf(page, page.webArea));
    EXPECT_EQ(slow.termination, "deadline");
    EXPECT_LT(slow.visited, 10);
    EXPECT_TRUE(ax.unrestored().empty());
}

TEST_F(SafariColdRescueTest, TheSubstituteTakesTheOneSettableTextAreaOfTheMainLandmark) {
    auto page = fixtures::coldSafariPage(desktop);
    // Giving the composer a subrole shows the resolution reports the chosen element's subrole.
    page.composer.set("AXSubrole", platform::AXValue("AXContentEditable"));
    const auto resolution = substitute(captureOf(page, page.webArea));
    ASSERT_TRUE(resolution);
    EXPECT_EQ(resolution->element, elementOf(page.composer));
    EXPECT_EQ(resolution->subrole, "AXContentEditable");
    // Two editable elements exist, but only one is settable under the main landmark, so the choice
    // is unambiguous.
    EXPECT_EQ(resolution->totalEditable, 2);
    EXPECT_EQ(resolution->underMainSettable, 1);
    EXPECT_EQ(resolution->depth, 3);
    EXPECT_EQ(resolution->termination, "drained");
    const auto line = desktop.log().last("safari_cold_substitute");
    // Even a resolved substitution is logged at error level.
    EXPECT_EQ(line->level, platform::LogLevel::error);
    EXPECT_EQ(line->field("resolved"), "yes");
    EXPECT_TRUE(ax.unrestored().empty());

    // From the window as root (the preflight), both the window and the captured element end at 1.0 s.
    ax.clear();
    ASSERT_TRUE(substitute(captureOf(page, page.webArea), elementOf(page.window)));
    // at() throws if the window never got a timeout, so this also shows the preflight set one on
    // it.
    EXPECT_EQ(ax.lastTimeout.at(elementOf(page.window).node()), 1.0f);
    EXPECT_EQ(ax.lastTimeout.at(elementOf(page.webArea).node()), 1.0f);
    EXPECT_TRUE(ax.unrestored().empty());
}

TEST_F(SafariColdRescueTest, TheSubstituteRefusesAmbiguityTextFieldsAndUnfinishedWalks) {
    struct Case {
        const char* name;
        std::function<void(fixtures::SafariColdPage&)> edit;
        const char* editable;
        const char* underMainSettable;
        const char* term;
    };
    // The expected counts are the strings the log line writes, compared field by field.
    const Case cases[] = {
        {"two text areas in the main landmark", [](auto& p) { p.main.addChild("AXTextArea").makeText(); }, "3", "2",
         "drained"},
        {"a text field only",
         [](auto& p) {
             // Destroying the only text area leaves a text field as the one candidate, and a text
             // field alone is refused.
             p.composer.destroy();
             p.main.addChild("AXTextField").makeText();
         },
         "2", "1", "drained"},
        {"more than 700 elements",
         [](auto& p) {
             // The cheap call cost lets the node limit, not the deadline, end the walk.
             p.ax.setCallCost(10us);
             for (int i = 0; i < 720; ++i) {
                 p.webArea.addChild("AXGroup");
             }
         },
         "0", "0", "maxNodes"}, // the web area's 722 children fill the walk before the landmark is opened
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A separate desktop per case; only the virtual time is shared.
        platform::sim::SimDesktop caseDesktop{time};
        auto page = fixtures::coldSafariPage(caseDesktop);
        c.edit(page);
        FocusedElementCapture capture;
        capture.element = caseDesktop.accessibility().element(page.webArea);
        capture.processIdentifier = page.app.pid;
        // Reads the unwrapped accessibility, so these cases bypass the timeout ledger.
        EXPECT_FALSE(SafariColdInjectSubstitute::resolve({caseDesktop.accessibility(), time}, capture, std::nullopt,
                                                         ownPid(),
                                                         platform::Logger(caseDesktop.log(), "test", "injection")));
        const auto line = caseDesktop.log().last("safari_cold_substitute");
        ASSERT_TRUE(line);
        EXPECT_EQ(line->field("resolved"), "no");
        EXPECT_EQ(line->field("editable"), c.editable);
        EXPECT_EQ(line->field("under_main_settable"), c.underMainSettable);
        EXPECT_EQ(line->field("term"), c.term);
    }
    // A web area counts as a container role; a window does not.
    EXPECT_TRUE(SafariColdInjectSubstitute::containerRoles().contains("AXWebArea"));
    EXPECT_FALSE(SafariColdInjectSubstitute::containerRoles().contains("AXWindow"));
}

} // namespace
} // namespace orvane
