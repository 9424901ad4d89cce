// Dictation on the real X11 desktop into applications the injection knows by their Linux identities: Chromium from
// Debian (a Chromium-family browser, by its desktop entry "chromium") showing a page with a text area, and
// xfce4-terminal (a terminal, by its desktop entry and its category) running bash. The text is read back from the
// applications themselves: the page's field over AT-SPI with libatspi's own client, the command line from the
// shell's history after the test presses Return.
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/session/coordinator/DictationSessionCoordinator.h"
#include "tests/orvane/shell/desktop/DesktopApplicationPeers.h"
#include "tests/orvane/shell/desktop/LinuxDesktopDictationWorld.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testsupport::AtspiTextField;
using testsupport::ChromiumPage;
using testsupport::LinuxDesktopDictationWorld;
using testsupport::TerminalShell;

constexpr auto kHostFamilyStartLimit = 60s;
constexpr auto kHostFamilyLandingLimit = 30s;

bool hostFamilyContainsInOrder(const std::vector<std::string>& names, const std::vector<std::string>& expected) {
    auto next = names.begin();
    for (const auto& name : expected) {
        next = std::find(next, names.end(), name);
        if (next == names.end())
            return false;
        ++next;
    }
    return true;
}

class HostFamiliesDictationEndToEnd : public ::testing::Test {
protected:
    // Starts the world answering `transcript`; false (the test skipped or failed) otherwise.
    bool start(const std::string& transcript, LinuxDesktopDictationWorld::Options options = {}) {
        auto started = LinuxDesktopDictationWorld::start(transcript, std::move(options));
        if (!started) {
            skipReason = started.error();
            return false;
        }
        world = std::move(*started);
        auto launched = world->launch();
        EXPECT_TRUE(launched) << launched.error();
        return launched.has_value();
    }

    // Waits until the window that has the focus belongs to `pid`.
    bool awaitFrontmost(pid_t pid) {
        const auto deadline = std::chrono::steady_clock::now() + kHostFamilyStartLimit;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto active = world->runPeer("xdotool", {"getactivewindow", "getwindowpid"});
            if (active && active->starts_with(std::to_string(pid)))
                return true;
            (void)world->runUntil([] { return false; }, 100ms); // the window manager is still mapping it
        }
        return false;
    }

    void awaitDictationKept() {
        ASSERT_TRUE(
            world->runUntil([&] { return world->sessionIsIdle() && !world->graph().historyStore().catalog().empty(); },
                            kHostFamilyLandingLimit))
            << world->lastSessionStory();
    }

    std::unique_ptr<LinuxDesktopDictationWorld> world;
    std::string skipReason;
};

class ChromiumPageDictation : public HostFamiliesDictationEndToEnd {
protected:
    // Reads the page's fields until one holds `text` with the caret at `caret` (any caret when negative), at most
    // `limit`; the fields last read.
    std::vector<AtspiTextField> awaitField(const std::string& text, int caret, std::chrono::seconds limit) {
        std::vector<AtspiTextField> fields;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto answer = world->runDesktopPeer(page->fieldReader());
            if (answer)
                if (auto parsed = ChromiumPage::parseFields(*answer))
                    fields = std::move(*parsed);
            if (std::ranges::any_of(fields, [&](const AtspiTextField& field) {
                    return field.text == text && (caret < 0 || field.caret == caret);
                }))
                break;
            if (page->process().hasExited())
                break;
        }
        return fields;
    }

    std::unique_ptr<ChromiumPage> page;
};

std::string describedFields(const std::vector<AtspiTextField>& fields) {
    std::string text;
    for (const auto& field : fields)
        text += field.role + " \"" + field.text + "\" caret " + std::to_string(field.caret) + "\n";
    return text;
}

// "Hello | world" in a text area of a page, the caret between the two spaces: the transcript lands once, at the
// caret. Spaces on both sides need no separator, so the text is the same whether the relay formatted it for the
// surroundings the release snapshot read or, when that read ran out of its budget, took it as it is. On the way the
// Chromium family's own branches run: the web-runtime warm-up and the warm keeper at the press and at the final focus,
// the clipboard transport of a Chromium host, and the browser inject-time rescue (armed here), which finds the field
// answering.
TEST_F(ChromiumPageDictation, TheTranscriptLandsOnceAtTheCaretOfAPageTextArea) {
    if (!start("brave new", {.switches = {{"browserInjectTimeRescueEnabled", true}}})) {
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        return;
    }
    auto opened = ChromiumPage::open(world->desktop(), R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Orvane page</title></head>
<body><textarea id="note" rows="4" cols="40">Hello  world</textarea>
<script>const note = document.getElementById("note"); note.focus(); note.setSelectionRange(6, 6);</script>
</body></html>)");
    ASSERT_TRUE(opened) << opened.error();
    page = std::move(*opened);
    const auto ready = awaitField("Hello  world", 6, kHostFamilyStartLimit);
    ASSERT_TRUE(std::ranges::any_of(ready, [](const AtspiTextField& field) { return field.text == "Hello  world"; }))
        << describedFields(ready) << page->process().errors();
    ASSERT_TRUE(awaitFrontmost(page->pid()));

    ASSERT_TRUE(world->dictate());
    const auto landed = awaitField("Hello brave new world", 15, kHostFamilyLandingLimit);
    ASSERT_TRUE(std::ranges::any_of(
        landed, [](const AtspiTextField& field) { return field.text == "Hello brave new world" && field.caret == 15; }))
        << describedFields(landed) << world->lastSessionStory();
    awaitDictationKept();

    // The delivery: the clipboard transport of a Chromium host, a paste that the read-back accepts.
    EXPECT_EQ(world->lastSessionEventValue("planner_metadata", "injection_method"), "clipboardOnly")
        << world->lastSessionStory();
    EXPECT_EQ(world->lastSessionEventValue("injection_timing", "injection_method"), "clipboardPaste")
        << world->lastSessionStory();
    EXPECT_TRUE(hostFamilyContainsInOrder(world->lastSessionTraceEventNames(),
                                          {"hotkey_released", "final_focus_anchor_accepted", "injection_started",
                                           "planner_metadata", "injection_timing"}))
        << world->lastSessionStory();
    // The Chromium family's branches, as the injection logged them.
    const auto captured = world->logLines("Captured focus target");
    ASSERT_FALSE(captured.empty());
    EXPECT_EQ(captured.back().field("bundle"), "chromium");
    EXPECT_EQ(captured.back().field("role"), "AXTextArea");
    const auto warmedUp = world->logLines("AX warmup");
    ASSERT_FALSE(warmedUp.empty());
    EXPECT_EQ(warmedUp.front().field("bundle"), "chromium");
    // The warm keeper reads at the press and at the final focus; the second read may still be running when the
    // dictation is kept, and a loaded machine may cut a read at its deadline.
    ASSERT_TRUE(
        world->runUntil([&] { return world->logLines("Warm-keeper one-shot").size() >= 2; }, kHostFamilyLandingLimit));
    const auto kept = world->logLines("Warm-keeper one-shot");
    EXPECT_EQ(kept.size(), 2u);
    for (const auto& read : kept) {
        EXPECT_EQ(read.field("bundle"), "chromium");
        const auto outcome = read.field("outcome");
        EXPECT_TRUE(outcome == "complete" || outcome == "partial_deadline") << outcome.value_or("<none>");
        if (outcome == "complete") {
            EXPECT_EQ(read.field("reads"), "11/11");
        }
    }
    const auto rescue = world->logLines("browser_inject_rescue_verdict");
    ASSERT_FALSE(rescue.empty());
    EXPECT_EQ(rescue.back().field("bundle"), "chromium");
    EXPECT_EQ(rescue.back().field("verdict"), "notRun_pressTargetResolved");
}

// A command typed by dictation: the transcript appears on the shell's command line, and the shell runs it once the
// test presses Return.
TEST_F(HostFamiliesDictationEndToEnd, TheTranscriptLandsOnTheCommandLineOfATerminal) {
    constexpr const char* kCommand = "echo dictated into the terminal";
    if (!start(kCommand)) {
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        return;
    }
    auto opened = TerminalShell::open(world->desktop(), "dictation shell");
    ASSERT_TRUE(opened) << opened.error();
    auto shell = std::move(*opened);
    ASSERT_TRUE(world->runUntil([&] { return shell->promptsShown() >= 1; }, kHostFamilyStartLimit))
        << shell->process().errors();
    ASSERT_TRUE(awaitFrontmost(shell->process().pid()));

    ASSERT_TRUE(world->dictate());
    awaitDictationKept();
    // The terminal route: the terminal-style paste (Control+Shift+V), its transcript verbatim.
    EXPECT_EQ(world->lastSessionEventValue("injection_timing", "injection_method"), "terminalElectronChatBlindPaste")
        << world->lastSessionStory();
    const auto captured = world->logLines("Captured focus target");
    ASSERT_FALSE(captured.empty());
    EXPECT_EQ(captured.back().field("bundle"), "xfce4-terminal");
    ASSERT_TRUE(world->runPeer("xdotool", {"key", "Return"}));
    ASSERT_TRUE(world->runUntil([&] { return shell->promptsShown() >= 2; }, kHostFamilyLandingLimit))
        << world->lastSessionStory();
    const auto history = shell->history();
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history.back(), kCommand) << world->lastSessionStory();
    EXPECT_TRUE(hostFamilyContainsInOrder(world->lastSessionTraceEventNames(),
                                          {"hotkey_released", "final_focus_anchor_accepted", "injection_started"}))
        << world->lastSessionStory();
}

} // namespace
} // namespace orvane
