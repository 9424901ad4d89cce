/*
 * Tests cover UnknownHostBlindFloor, the gate that decides whether a blind paste may go to an
 * application with no registered handling. It starts from one fully eligible snapshot and changes
 * one fact per case, so the expected reason string shows the order of the checks and proves that
 * only the first failing check is reported. Separate tests cover the registered-bundle tables, the
 * remote-session host list, and how a simulated pasteboard is classified and then resolved once
 * its snapshot is known. The last test reads the feature switches from a simulated preferences
 * suite and shows that an absent value and a wrongly typed value are read differently.
 */
#include "orvane/injection/targeting/UnknownHostBlindFloor.h"

#include "orvane/injection/targeting/InjectionFlags.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Metadata = UnknownHostClipboardMetadata;

// Every test passes: a refused plan into an unknown, stable, trusted application with an empty pasteboard.
UnknownHostBlindFloorSnapshot eligibleFloorSnapshot() {
    UnknownHostBlindFloorSnapshot snapshot;
    snapshot.planIsAbortNoClipboard = true;
    snapshot.anchorIsPress = true;
    snapshot.hostIsUnknown = true;
    snapshot.bundleIdentifier = "com.example.drawing";
    snapshot.applicationName = "Drawing";
    snapshot.bundleIsRegistered = false;
    // A text-area press role. The cases show that a static-text role blocks, while a group role or
    // no role at all stays eligible.
    snapshot.pressRole = "AXTextArea";
    snapshot.hasFrozenWindowIdentity = true;
    snapshot.frozenWindowStable = true;
    snapshot.axTrusted = true;
    snapshot.secureInputActive = false;
    snapshot.transportSafetyDenied = false;
    // An empty pasteboard is eligible because a paste would overwrite nothing of the user's.
    snapshot.clipboard = Metadata::empty;
    return snapshot;
}

// The reason strings are listed in check order. Each row fails at its own check while every
// earlier check still passes.
TEST(UnknownHostBlindFloor, ReportsOnlyTheFirstReasonAgainstABlindPaste) {
    const struct {
        const char* reason;
        void (*change)(UnknownHostBlindFloorSnapshot&);
    } cases[] = {
        {"blocked_plan",
         [](UnknownHostBlindFloorSnapshot& s) {
             // Three checks fail at once here, yet only the plan check is reported, because it
             // runs first.
             s.planIsAbortNoClipboard = false;
             s.axTrusted = false;
             s.bundleIdentifier.reset();
         }},
        {"blocked_anchor", [](UnknownHostBlindFloorSnapshot& s) { s.anchorIsPress = false; }},
        {"blocked_host", [](UnknownHostBlindFloorSnapshot& s) { s.hostIsUnknown = false; }},
        {"blocked_bundle_missing",
         [](UnknownHostBlindFloorSnapshot& s) {
             // A missing bundle identifier is reported before the registered flag is considered,
             // even though that flag is also set.
             s.bundleIdentifier.reset();
             s.bundleIsRegistered = true;
         }},
        {"blocked_registered_bundle", [](UnknownHostBlindFloorSnapshot& s) { s.bundleIsRegistered = true; }},
        {"blocked_finder", [](UnknownHostBlindFloorSnapshot& s) { s.bundleIdentifier = "com.apple.finder"; }},
        {"blocked_remote_host",
         [](UnknownHostBlindFloorSnapshot& s) { s.bundleIdentifier = "com.philandro.anydesk-beta"; }},
        {"blocked_press_role", [](UnknownHostBlindFloorSnapshot& s) { s.pressRole = "AXStaticText"; }},
        {"blocked_window_unreadable", [](UnknownHostBlindFloorSnapshot& s) { s.hasFrozenWindowIdentity = false; }},
        {"blocked_window_unstable", [](UnknownHostBlindFloorSnapshot& s) { s.frozenWindowStable = false; }},
        {"blocked_ax_untrusted", [](UnknownHostBlindFloorSnapshot& s) { s.axTrusted = false; }},
        {"blocked_secure_input", [](UnknownHostBlindFloorSnapshot& s) { s.secureInputActive = true; }},
        {"blocked_transport_deny", [](UnknownHostBlindFloorSnapshot& s) { s.transportSafetyDenied = true; }},
        {"clipboard_metadata_unknown",
         [](UnknownHostBlindFloorSnapshot& s) { s.clipboard = Metadata::textUndecidable; }},
        {"blocked_clipboard_content",
         [](UnknownHostBlindFloorSnapshot& s) { s.clipboard = Metadata::nonTextOrMultipleItems; }},
        {"blocked_clipboard_lazy_provider",
         [](UnknownHostBlindFloorSnapshot& s) { s.clipboard = Metadata::unsafeLazyProvider; }},
        {"eligible", [](UnknownHostBlindFloorSnapshot& s) { s.pressRole.reset(); }},
        {"eligible", [](UnknownHostBlindFloorSnapshot& s) { s.clipboard = Metadata::dictationTransientText; }},
        {"eligible", [](UnknownHostBlindFloorSnapshot& s) { s.clipboard = Metadata::restorableContent; }},
        {"eligible", [](UnknownHostBlindFloorSnapshot& s) { s.pressRole = "AXGroup"; }},
    };
    // Every row starts from a fresh eligible snapshot, so the changes never carry over from one
    // row to the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        auto snapshot = eligibleFloorSnapshot();
        c.change(snapshot);
        // The undecidable clipboard row reports "clipboard_metadata_unknown", which lacks the
        // "blocked_" prefix. The dictation-marked and restorable clipboards and the group or
        // missing press role all report "eligible".
        EXPECT_EQ(UnknownHostBlindFloor::decide(snapshot), c.reason);
    }
    // Checked last, the untouched baseline must itself be eligible, or every row above would prove
    // nothing.
    EXPECT_EQ(UnknownHostBlindFloor::decide(eligibleFloorSnapshot()), "eligible");
}

// A missing bundle identifier counts as registered. An application name matches only in its exact
// case, so the same wrapper bundle counts under one spelling and not under the lowercase one. The
// bundle excluded by its own check in decide is not counted as registered here.
TEST(UnknownHostBlindFloor, CountsEveryTableOfTheSystemAsRegistered) {
    const struct {
        std::optional<std::string> bundle;
        const char* name;
        bool registered;
    } cases[] = {
        {std::nullopt, "Anything", true},
        {"com.apple.Terminal", "Terminal", true},
        {"com.jetbrains.rider", "Rider", true},
        {"com.brave.Browser", "Brave", true},
        {"notion.id", "Notion", true},
        {"com.apple.Safari", "Safari", true},
        {"com.hnc.Discord", "Discord", true},
        {"com.microsoft.VSCodeInsiders", "Code", true},
        {"com.example.wrapper", "ChatGPT", true},
        {"com.example.wrapper", "chatgpt", false},
        {"com.apple.finder", "Finder", false},
        {"com.example.drawing", "Drawing", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundle.value_or("(none)"));
        // The name is passed alongside the bundle because some rows register an application by
        // name rather than by identifier.
        EXPECT_EQ(UnknownHostBlindFloor::bundleIsRegistered(c.bundle, c.name), c.registered);
    }
}

TEST(UnknownHostBlindFloor, KnowsRemoteSessionsByTableAndPrefix) {
    EXPECT_TRUE(UnknownHostBlindFloor::isRemoteSessionHost("com.philandro.anydesk"));
    // An identifier in the table followed by a hyphen suffix still matches a remote session.
    // Letters glued directly onto it do not.
    EXPECT_TRUE(UnknownHostBlindFloor::isRemoteSessionHost("com.philandro.anydesk-7.1"));
    EXPECT_TRUE(UnknownHostBlindFloor::isRemoteSessionHost("com.apple.ScreenSharing"));
    EXPECT_FALSE(UnknownHostBlindFloor::isRemoteSessionHost("com.philandro.anydeskx"));
    // Only identifiers in the table or its prefix form match. Other remote-desktop identifiers are
    // not recognised.
    EXPECT_FALSE(UnknownHostBlindFloor::isRemoteSessionHost("com.microsoft.rdc"));
}

// Virtual time drives the simulated desktop, and the pasteboard reference is the desktop's own.
// Writes in a test therefore reach the same pasteboard that classifyClipboard reads.
class UnknownHostClipboardTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimPasteboard& pasteboard = desktop.pasteboard();

    // Builds a single item that declares each listed type with empty data, because the
    // classification depends on which types are declared and not on their contents.
    static platform::PasteboardItem itemWith(std::initializer_list<std::string_view> types) {
        platform::PasteboardItem item;
        for (const auto type : types) {
            item.setData(type, {});
        }
        return item;
    }
};

// Only an item carrying all three of the string, transient and concealed types counts as the
// dictation's own write. With one marker missing, it falls to non-text, as do images and multiple
// items. A lone plain-text item cannot be decided from its types alone.
TEST_F(UnknownHostClipboardTest, ClassifiesWhatAPasteWouldOverwrite) {
    namespace type = platform::pasteboard_type;
    const struct {
        const char* name;
        std::vector<platform::PasteboardItem> items;
        Metadata metadata;
    } cases[] = {
        {"nothing", {}, Metadata::empty},
        {"our own marked write",
         {itemWith({type::string, type::transient, type::concealed})},
         Metadata::dictationTransientText},
        {"the user's plain text", {platform::PasteboardItem::text("notes")}, Metadata::textUndecidable},
        {"plain text with one marker", {itemWith({type::string, type::transient})}, Metadata::nonTextOrMultipleItems},
        {"an image", {itemWith({"public.png"})}, Metadata::nonTextOrMultipleItems},
        {"two texts",
         {platform::PasteboardItem::text("a"), platform::PasteboardItem::text("b")},
         Metadata::nonTextOrMultipleItems},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pasteboard.writeFromOtherApplication(c.items);
        EXPECT_EQ(classifyClipboard(pasteboard), c.metadata);
    }
}

TEST_F(UnknownHostClipboardTest, TreatsAnUnreadablePasteboardAsUnsafeNotEmpty) {
    pasteboard.writeTextFromOtherApplication("the user's only copy");
    // With the item list unreadable, the text written just before no longer makes the pasteboard
    // look empty. It becomes an unsafe lazy provider, so decide refuses to overwrite it.
    pasteboard.setItemListMissing(true);
    EXPECT_EQ(classifyClipboard(pasteboard), Metadata::unsafeLazyProvider);

    auto snapshot = eligibleFloorSnapshot();
    snapshot.clipboard = classifyClipboard(pasteboard);
    EXPECT_EQ(UnknownHostBlindFloor::decide(snapshot), "blocked_clipboard_lazy_provider");
}

// The first argument says whether a safe snapshot of the pasteboard was taken. With one, both
// undecidable and non-text content become restorable. Without one, undecidable content becomes
// unsafe. Empty and dictation-marked content pass through unchanged.
TEST_F(UnknownHostClipboardTest, ResolvesUndecidableContentByTheSafetyOfItsSnapshot) {
    EXPECT_EQ(resolvedForSnapshot(true, Metadata::textUndecidable), Metadata::restorableContent);
    EXPECT_EQ(resolvedForSnapshot(true, Metadata::nonTextOrMultipleItems), Metadata::restorableContent);
    EXPECT_EQ(resolvedForSnapshot(false, Metadata::textUndecidable), Metadata::unsafeLazyProvider);
    EXPECT_EQ(resolvedForSnapshot(false, Metadata::empty), Metadata::empty);
    EXPECT_EQ(resolvedForSnapshot(true, Metadata::dictationTransientText), Metadata::dictationTransientText);
    EXPECT_TRUE(isUndecidable(Metadata::textUndecidable));
    EXPECT_FALSE(isUndecidable(Metadata::restorableContent));

    // This runs end to end: a user's plain text first classifies as undecidable, which decide
    // reports as "clipboard_metadata_unknown". It becomes eligible only after being resolved
    // against a safe snapshot.
    pasteboard.writeTextFromOtherApplication("notes");
    auto snapshot = eligibleFloorSnapshot();
    snapshot.clipboard = classifyClipboard(pasteboard);
    EXPECT_EQ(UnknownHostBlindFloor::decide(snapshot), "clipboard_metadata_unknown");
    snapshot.clipboard = resolvedForSnapshot(true, snapshot.clipboard);
    EXPECT_EQ(UnknownHostBlindFloor::decide(snapshot), "eligible");
}

// Both switches are on while nothing is stored under their keys.
TEST(UnknownHostBlindFloorFlags, AreOnUnlessStoredOff) {
    platform::sim::SimPreferencesSuite defaults{"channel"};
    EXPECT_TRUE(unknownHostBlindFloorEnabled(defaults));
    EXPECT_TRUE(unknownHostBlindFloorCounterfactualEnabled(defaults));
    // A stored false turns the main switch off.
    ASSERT_TRUE(defaults.set("unknownHostBlindFloorEnabled", platform::PropertyValue(false)));
    EXPECT_FALSE(unknownHostBlindFloorEnabled(defaults));
    // A stored string is not read as absent: the counterfactual switch goes off, even though an
    // absent value leaves it on.
    ASSERT_TRUE(defaults.set("unknownHostBlindFloorCounterfactualEnabled", platform::PropertyValue("yes")));
    EXPECT_FALSE(unknownHostBlindFloorCounterfactualEnabled(defaults)); // only a stored Boolean switches it on
}

} // namespace
} // namespace orvane
