/*
 * Tests how synthetic key presses are posted through the simulated keyboard and what they leave
 * behind. Each press posts a key-down and then a key-up, and the tests read them back from the
 * keyboard's posted-event list by comparing its size before and after a call. The delivery's
 * Command-V carries the event tag only when one is passed, refuses cancelled tokens and some
 * frontmost hosts, and marks the token dispatched only when the post goes through. The replay
 * paste and the selection probe, which also post keys, are checked to leave their events untagged.
 */
#include "orvane/injection/routes/SyntheticKeystrokes.h"
#include "DeliveryTestSupport.h"
#include "concurrency/TaskLocal.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/injection/routes/SyntheticEventTag.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InjectionMeasurement.h"
#include "orvane/injection/targeting/SelectionProbeService.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace fixtures = platform::sim::fixtures;
constexpr std::uint16_t kKeystrokeTestV = platform::key_code::v;
constexpr std::uint16_t kKeystrokeTestSpace = platform::key_code::space;

// Each test gets its own cancellation token; the refusal table replaces it per row so that a
// cancelled row does not carry over.
class SyntheticKeystrokesTest : public testsupport::DeliveryTestBase {
protected:
    std::shared_ptr<InjectionCancellationToken> token = std::make_shared<InjectionCancellationToken>();

    // Both events of every press, with their flags and tags.
    std::vector<platform::KeyEvent> posted() { return desktop.keyboard().postedEvents(); }
};

TEST_F(SyntheticKeystrokesTest, TheTagTravelsInBothEventsOfATaggedCommandVAndNowhereElse) {
    fixtures::nativeTextEditor(desktop);
    struct Case {
        std::string name;
        std::function<bool()> post;
        std::uint16_t key;
        std::uint64_t flags;
        std::optional<std::int64_t> tag;
    };
    const std::vector<Case> cases = {
        {"tagged Command-V",
         [&] {
             return delivery.sendSyntheticCommandV(kSyntheticEventTag, token, KeystrokeReceiver::application)
                 .has_value();
         },
         kKeystrokeTestV, platform::modifier_flag::command, kSyntheticEventTag},
        {"untagged Command-V",
         [&] {
             return delivery.sendSyntheticCommandV(std::nullopt, token, KeystrokeReceiver::application).has_value();
         },
         kKeystrokeTestV, platform::modifier_flag::command, std::nullopt},
        {"Space", [&] { return sendSyntheticSpace(desktop.keyboard()); }, kKeystrokeTestSpace, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Earlier rows leave their events in the list, so the count is taken before each post, and
        // each call must add exactly two events.
        const auto before = posted().size();
        ASSERT_TRUE(c.post());
        const auto events = posted();
        ASSERT_EQ(events.size(), before + 2);
        EXPECT_EQ(events[before].type, platform::KeyEventType::keyDown);
        EXPECT_EQ(events[before + 1].type, platform::KeyEventType::keyUp);
        // Both halves of a press carry the same key, modifiers and tag. Only the tagged Command-V
        // has a tag, and the Space press has no modifiers.
        for (std::size_t i = before; i < events.size(); ++i) {
            EXPECT_EQ(events[i].keyCode, c.key);
            EXPECT_EQ(events[i].modifierFlags, c.flags);
            EXPECT_EQ(events[i].sourceUserData, c.tag);
        }
    }
    // After scheduled work drains, the token shows that a Command-V went out.
    time.runUntilIdle();
    EXPECT_TRUE(token->deliveryDispatched);
}

TEST_F(SyntheticKeystrokesTest, TheReplayPasteAndTheSelectionProbeNeverTag) {
    auto editor = fixtures::nativeTextEditor(desktop, "Привет");
    // The selected-range attribute is made unsupported while a selection covering all six
    // characters of the text is set.
    editor.field.failAttribute("AXSelectedTextRange", platform::AXError::attributeUnsupported);
    editor.field.setSelection({0, 6});
    testsupport::FakeInjectionPipeline pipeline;
    // The service is built with stubs that return a fixed value for any element and true for any
    // menu-owner proof.
    auto service = std::make_shared<TextInjectionService>(
        ports, TextInjectionService::Collaborators{defaults, rescues, pipeline, delivery, {}, {}},
        [](const platform::AXElement&) { return std::optional<std::string>("field"); },
        [](const BrowserMenuOwnerProof&, const FocusedElementCapture&) { return true; });
    const auto target = targetOf(editor.app, editor.field);
    EXPECT_EQ(run(service->replayPaste("again", target)), ReplayPasteOutcome::pasted());

    auto probe = std::make_shared<SelectionProbeService>(
        SelectionProbeService::Ports{time, desktop.accessibility(), desktop.keyboard(), desktop.crypto(), desktop.log(),
                                     "com.varnel.dictation"},
        defaults, SelectionProbeService::CommandCPoster{});
    // The probe's result is discarded; only the keys it posts matter here.
    static_cast<void>(run(probe->probe(target, desktop.pasteboard(), 180ms)));

    // Exactly two key-downs: V from the replay paste, then C from the probe, both without a tag.
    const auto downs = postedKeyDowns();
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0], std::pair(kKeystrokeTestV, std::optional<std::int64_t>()));
    EXPECT_EQ(downs[1], std::pair(platform::key_code::c, std::optional<std::int64_t>()));
    for (const auto& event : posted()) {
        EXPECT_FALSE(event.sourceUserData);
    }
}

TEST_F(SyntheticKeystrokesTest, CommandVIsRefusedForACancelledTokenAndTheTwoHosts) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        bool posted;
        std::optional<std::string> logged;
    };
    // A cancelled token refuses without logging. The native chat bundle and the file manager
    // refuse with an error line. The same chat bundle, once listed as a web-runtime build, is
    // posted to while auto-detection is on but refused when detection is off. With no frontmost
    // application at all the press still goes out.
    const std::vector<Case> cases = {
        {"cancelled token",
         [&] {
             fixtures::nativeTextEditor(desktop);
             token->isCancelled = true;
         },
         false, std::nullopt},
        {"native chat application",
         [&] { desktop.launchFrontmost({.bundleIdentifier = "com.openai.chat", .name = "ChatGPT"}); }, false,
         "Synthetic Cmd-V refused for native ChatGPT Classic"},
        {"web-runtime build while detection is on",
         [&] {
             rescues.electronBundles.insert("com.openai.chat");
             desktop.launchFrontmost({.bundleIdentifier = "com.openai.chat", .name = "ChatGPT"});
         },
         true, std::nullopt},
        {"web-runtime build while detection is off",
         [&] {
             rescues.electronBundles.insert("com.openai.chat");
             setFlag(injection_flag_key::electronAutoDetect, false);
             desktop.launchFrontmost({.bundleIdentifier = "com.openai.chat", .name = "ChatGPT"});
         },
         false, "Synthetic Cmd-V refused for native ChatGPT Classic"},
        {"file manager", [&] { fixtures::fileManager(desktop); }, false, "Synthetic Cmd-V refused for Finder"},
        {"no frontmost application", [&] { desktop.workspace().clearFrontmost(); }, true, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row resets the token, the known web-runtime bundles, the auto-detect flag and the
        // log before arranging.
        token = std::make_shared<InjectionCancellationToken>();
        rescues.electronBundles.clear();
        ASSERT_TRUE(defaults.remove(injection_flag_key::electronAutoDetect));
        desktop.log().clear();
        c.arrange();
        const auto before = posted().size();
        EXPECT_EQ(delivery.sendSyntheticCommandV(kSyntheticEventTag, token, KeystrokeReceiver::application).has_value(),
                  c.posted);
        // A post adds two events and a refusal adds none, and the token's dispatch flag follows
        // the same answer.
        EXPECT_EQ(posted().size(), before + (c.posted ? 2 : 0));
        EXPECT_EQ(token->deliveryDispatched, c.posted);
        const auto errors = desktop.log().records();
        // A refusal for a named host leaves an error-level line with that text; every other row
        // leaves the log empty.
        if (c.logged) {
            const auto line = desktop.log().last(*c.logged);
            ASSERT_TRUE(line);
            EXPECT_EQ(line->level, platform::LogLevel::error);
        } else {
            EXPECT_TRUE(errors.empty());
        }
    }
}

TEST_F(SyntheticKeystrokesTest, AFailedPostLeavesTheTokenUndispatched) {
    fixtures::nativeTextEditor(desktop);
    // One failed post makes Command-V return nothing and leaves the token undispatched. The next
    // failure is used up by the Space press, so the following Command-V goes through.
    desktop.keyboard().failPosts(1);
    EXPECT_FALSE(delivery.sendSyntheticCommandV(kSyntheticEventTag, token, KeystrokeReceiver::application));
    EXPECT_FALSE(token->deliveryDispatched);
    desktop.keyboard().failPosts(1);
    EXPECT_FALSE(sendSyntheticSpace(desktop.keyboard()));
    EXPECT_TRUE(delivery.sendSyntheticCommandV(kSyntheticEventTag, token, KeystrokeReceiver::application));
    EXPECT_TRUE(token->deliveryDispatched);
}

TEST_F(SyntheticKeystrokesTest, CommandVStopsTheReadCountAndRecordsTheDispatchInTheBoundLedger) {
    fixtures::nativeTextEditor(desktop);
    const InjectionMeasurement measurement(time);
    // Command-V is posted inside the measured task. Afterwards the recorder no longer accepts
    // reads, and the ledger holds a dispatch time of 0 and a completion entry.
    const auto work = [this]() -> concurrency::Task<bool> {
        co_return delivery.sendSyntheticCommandV(kSyntheticEventTag, token, KeystrokeReceiver::application).has_value();
    };
    EXPECT_TRUE(run(measurement.measure(work())));
    EXPECT_FALSE(measurement.recorder()->totals().acceptingReads);
    const auto ledger = measurement.finish();
    ASSERT_TRUE(ledger);
    EXPECT_EQ(ledger->at("dispatch_ms"), "0");
    EXPECT_TRUE(ledger->contains("dispatch_completed_ms"));
}

} // namespace
} // namespace orvane
