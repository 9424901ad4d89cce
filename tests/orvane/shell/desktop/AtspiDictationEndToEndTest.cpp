// Dictation on a Linux desktop into a GTK application, whose fields the application reads and writes over AT-SPI: the
// field's text around the caret plans the spacing, the value is written and read back, and what the field holds is
// what the GTK application itself answers.
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/session/coordinator/DictationSessionCoordinator.h"
#include "tests/orvane/shell/desktop/LinuxDesktopDictationWorld.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/GtkFieldsApplication.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testsupport::GtkFieldsApplication;
using testsupport::LinuxDesktopDictationWorld;

constexpr auto kAtspiLandingLimit = 30s;
constexpr const char* kAtspiUsersCopy = "the user's own clipboard";

class AtspiDictationEndToEnd : public ::testing::Test {
protected:
    // Starts the world answering `transcript` and the GTK application; false (the test skipped or failed) otherwise.
    bool start(const std::string& transcript) {
        auto started = LinuxDesktopDictationWorld::start(transcript);
        if (!started) {
            skipReason = started.error();
            return false;
        }
        world = std::move(*started);
        auto launched = world->launch();
        EXPECT_TRUE(launched) << launched.error();
        auto application = GtkFieldsApplication::launch(world->desktop());
        EXPECT_TRUE(application) << application.error();
        if (!launched || !application)
            return false;
        fields = std::move(*application);
        return true;
    }

    // The user has typed `text` into the field and left the caret at its end.
    void userTyped(const std::string& field, const std::string& text, int caret) {
        ASSERT_TRUE(fields->focus(field));
        ASSERT_TRUE(fields->setText(field, text));
        ASSERT_TRUE(fields->select(field, caret, caret));
    }

    // Runs the application until the field holds `expected` (as the GTK application answers); what it last held.
    std::string awaitField(const std::string& field, const std::string& expected) {
        std::string held;
        const bool landed = world->runUntil(
            [&] {
                auto state = fields->field(field);
                held = state ? state->text : "<" + state.error() + ">";
                return held == expected;
            },
            kAtspiLandingLimit);
        if (landed) {
            const auto elapsed = std::chrono::steady_clock::now() - world->releasedAt();
            std::printf("release to text in the GTK field: %lld ms\n",
                        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
        }
        return held;
    }

    void awaitDictationKept() {
        ASSERT_TRUE(
            world->runUntil([&] { return world->sessionIsIdle() && !world->graph().historyStore().catalog().empty(); },
                            kAtspiLandingLimit))
            << world->lastSessionStory();
    }

    std::unique_ptr<LinuxDesktopDictationWorld> world;
    std::unique_ptr<GtkFieldsApplication> fields;
    std::string skipReason;
};

// "Hello|" and "world": the field's text before the caret asks for a space, the value is written over AT-SPI, read
// back, and the caret placed after it. The clipboard is never touched.
TEST_F(AtspiDictationEndToEnd, TheTranscriptJoinsTheTextBeforeTheCaretWithASpaceThroughTheVerifiedValueWrite) {
    if (!start("world")) {
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        return;
    }
    userTyped("plain", "Hello", 5);
    ASSERT_TRUE(world->anotherApplicationCopies(kAtspiUsersCopy));

    ASSERT_TRUE(world->dictate());
    EXPECT_EQ(awaitField("plain", "Hello world"), "Hello world") << world->lastSessionStory();
    awaitDictationKept();
    std::printf(
        "transcript ready %s ms after the release\n",
        world->lastSessionEventValue("finalization_succeeded", "release_to_result_ready_ms").value_or("?").c_str());

    // The road: the accessibility value write, verified by reading the value back.
    EXPECT_EQ(world->lastSessionEventValue("injection_timing", "injection_method"), "accessibilityValue")
        << world->lastSessionStory();
    EXPECT_EQ(world->session().published().lastInjectionDebugMessage.get().rfind(
                  "AXUIElementSetAttributeValue succeeded on the captured target.", 0),
              0u)
        << world->lastSessionStory();
    auto& history = world->graph().historyStore();
    ASSERT_EQ(history.catalog().size(), 1u);
    ASSERT_TRUE(history.directory());
    EXPECT_NE(testsupport::readWholeFile(*history.directory() / (history.catalog().front().id.upperString() + ".json"))
                  .find("world"),
              std::string::npos);

    auto state = fields->field("plain");
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(state->selectionStart, 11);
    EXPECT_EQ(state->selectionEnd, 11);
    const auto clipboard = world->clipboardAsOthersSeeIt();
    ASSERT_TRUE(clipboard) << clipboard.error();
    EXPECT_EQ(*clipboard, kAtspiUsersCopy);

    auto quit = fields->quit();
    ASSERT_TRUE(quit) << quit.error();
    EXPECT_EQ(quit->at("plain"), "Hello world");
    EXPECT_EQ(quit->at("notes"), "");
}

// "Начало| конец": the caret right after a word in the middle of the line. The relay answers with the separator that
// joins the dictation to that word, and the application inserts its answer as it is: the text lands spaced, between
// the two words.
TEST_F(AtspiDictationEndToEnd, ADictationRightAfterAWordInMidLineLandsSpacedFromIt) {
    if (!start("вставка")) {
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        return;
    }
    userTyped("plain", "Начало конец", 6);

    ASSERT_TRUE(world->dictate());
    EXPECT_EQ(awaitField("plain", "Начало вставка конец"), "Начало вставка конец") << world->lastSessionStory();
    awaitDictationKept();

    auto state = fields->field("plain");
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ(state->selectionStart, 14);
    EXPECT_EQ(state->selectionEnd, 14);
    auto quit = fields->quit();
    ASSERT_TRUE(quit) << quit.error();
    EXPECT_EQ(quit->at("plain"), "Начало вставка конец");
}

// A password field reads as secure over AT-SPI: the press is refused before anything is recorded, although the
// hotkey's own keyboard grab makes GTK report no focus while the key is down, so nothing is uploaded, kept or typed.
TEST_F(AtspiDictationEndToEnd, APressInAPasswordFieldRecordsNothing) {
    if (!start("secret words")) {
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        return;
    }
    ASSERT_TRUE(fields->focus("password"));
    std::string focused;
    ASSERT_TRUE(world->runUntil(
        [&] { return (focused = world->focusedElementAsTheApplicationSeesIt()) == "AXTextField AXSecureTextField"; },
        kAtspiLandingLimit))
        << focused;

    ASSERT_TRUE(world->pressHotkey());
    ASSERT_TRUE(world->runUntil(
        [&] { return world->session().published().lastErrorMessage.get() == "Secure field - dictation disabled."; },
        kAtspiLandingLimit))
        << world->lastSessionStory();
    ASSERT_TRUE(world->releaseHotkey());
    ASSERT_TRUE(world->runUntil([&] { return world->sessionIsIdle(); }, kAtspiLandingLimit))
        << world->lastSessionStory();

    const auto events = world->lastSessionTraceEventNames();
    EXPECT_EQ(std::ranges::find(events, "capture_started"), events.end()) << world->lastSessionStory();
    EXPECT_EQ(std::ranges::find(events, "finalization_requested"), events.end()) << world->lastSessionStory();
    EXPECT_TRUE(world->graph().historyStore().catalog().empty());
    auto quit = fields->quit();
    ASSERT_TRUE(quit) << quit.error();
    EXPECT_EQ(quit->at("password"), "");
}

} // namespace
} // namespace orvane
