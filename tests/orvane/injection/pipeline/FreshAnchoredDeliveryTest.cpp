// Deliveries as the application makes them: the session's final focus anchors every delivery fresh, at the field
// focused when the transcript is ready. A dark browser page and a window-only unknown host then take neither the
// press-time blind browser decision nor the unknown-host floor (both are press-anchored): the terminal-style final
// paste is their road.

#include "PipelineTestSupport.h"

#include "orvane/injection/routes/SyntheticEventTag.h"

#include <functional>
#include <utility>
#include <vector>

namespace orvane {
namespace {

using namespace testsupport;
namespace fixtures = platform::sim::fixtures;

class FreshAnchoredDeliveryTest : public PipelineTestBase {
protected:
    void SetUp() override { desktop.pasteboard().writeTextFromOtherApplication("user's clipboard"); }

    TextInjectionResult deliver(FocusedElementCapture target) {
        auto request = requestFor("встреча в пять", std::move(target));
        EXPECT_FALSE(request.anchor.isPress());
        request.onPlannerMetadata = [this](const DiagnosticFields& fields) {
            for (const auto& [key, value] : fields) {
                metadata.insert_or_assign(key, value);
            }
        };
        return inject(std::move(request));
    }
    std::string planned(const std::string& key) const {
        const auto found = metadata.find(key);
        return found == metadata.end() ? "<none>" : found->second;
    }

    DiagnosticFields metadata;
};

TEST_F(FreshAnchoredDeliveryTest, ADarkPageAndAWindowOnlyHostTakeTheTerminalStyleFinalPaste) {
    struct Row {
        const char* name;
        std::function<std::pair<FocusedElementCapture, platform::sim::SimAXNode*>()> arrange;
        // What the press-anchored branches would have said, recorded but not taken.
        std::string plannedKey;
        std::string plannedValue;
    };
    const std::vector<Row> rows = {
        {"dark browser page",
         [this] {
             auto page = fixtures::darkBrowserPage(desktop, std::chrono::seconds(10));
             return std::pair{targetOf(page.app, page.window), &page.field};
         },
         "inject_b1_verdict", "exhausted_dark"},
        {"dark page of Debian's Chromium",
         [this] {
             auto page = fixtures::darkBrowserPage(desktop, std::chrono::seconds(10), "chromium");
             return std::pair{targetOf(page.app, page.window), &page.field};
         },
         "inject_b1_verdict", "exhausted_dark"},
        {"window-only unknown host",
         [this] {
             auto editor = fixtures::unregisteredEditor(desktop, false);
             return std::pair{targetOf(editor.app, editor.window), &editor.field};
         },
         "unknown_floor_counterfactual", "blocked_anchor"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        metadata.clear();
        const auto posted = postedEventCount();
        auto [target, field] = row.arrange();

        const auto result = deliver(std::move(target));

        // Neither the blind browser paste nor the unknown-host paste: both need a press anchor.
        EXPECT_EQ(result.method, TextInjectionMethod::terminalElectronChatBlindPaste) << result.debugDescription;
        EXPECT_EQ(result.outcome, TextInjectionOutcome::dispatchedUnverified);
        EXPECT_EQ(result.statusDescription, "Paste dispatched.");
        ASSERT_TRUE(result.verificationTrace);
        EXPECT_EQ(result.verificationTrace->at("terminal_blind_scope_reason"), "final_no_field_selected");
        EXPECT_EQ(result.verificationTrace->at("terminal_blind_decision"), "fired");
        EXPECT_EQ(commandVTags(posted), std::vector<std::optional<std::int64_t>>{kSyntheticEventTag});
        EXPECT_EQ(field->value(), "встреча в пять");
        // The terminal-style paste leaves the transcript on the clipboard for a paste by hand.
        EXPECT_EQ(desktop.pasteboard().string(), "встреча в пять");
        EXPECT_EQ(planned(row.plannedKey), row.plannedValue);
        EXPECT_EQ(planned("press_reprobe"), "none");
    }
}

// Without accessibility trust no synthetic paste can be posted, and every read of the target fails: the plan aborts and
// the terminal-style final paste is not tried. The transcript waits in the HUD at once, saying what is missing, and
// the user's clipboard is never borrowed (the paste's own guard would refuse after the write and put it back).
TEST_F(FreshAnchoredDeliveryTest, WithoutAccessibilityTrustTheTranscriptWaitsWithoutBorrowingTheClipboard) {
    const auto posted = postedEventCount();
    auto editor = fixtures::unregisteredEditor(desktop, false);
    auto target = targetOf(editor.app, editor.window);
    desktop.permissions().setAccessibilityTrusted(false);
    const auto changeCount = desktop.pasteboard().changeCount();

    const auto result = deliver(std::move(target));

    EXPECT_EQ(result.method, TextInjectionMethod::clipboardReady) << result.debugDescription;
    EXPECT_EQ(result.outcome, TextInjectionOutcome::clipboardReady);
    EXPECT_EQ(result.statusDescription, "Accessibility permission is missing \u2014 turn on the Linux desktop's "
                                        "accessibility (AT-SPI) for Tavrin, then try again.");
    EXPECT_TRUE(result.debugDescription.starts_with("Target focus unstable (host=unknown, bundle=" +
                                                    editor.app.bundleIdentifier.value_or("nil")))
        << result.debugDescription;
    ASSERT_TRUE(result.verificationTrace);
    EXPECT_EQ(result.verificationTrace->at("support_insertion_reason"), "unsafe_target");
    EXPECT_EQ(result.verificationTrace->at("accessibility_permission"), "missing");
    EXPECT_FALSE(result.verificationTrace->contains("terminal_blind_decision"));
    EXPECT_FALSE(result.copyOnlyManualRecovery);
    EXPECT_EQ(postedEventCount(), posted);
    EXPECT_EQ(desktop.pasteboard().changeCount(), changeCount);
    EXPECT_EQ(desktop.pasteboard().string(), "user's clipboard");
    EXPECT_EQ(editor.field.value(), "");
}

} // namespace
} // namespace orvane
