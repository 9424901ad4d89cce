/*
 * Tests two clipboard helpers. Keep-last retention writes a dictated transcript to the clipboard
 * only when the feature is enabled and the change count still equals the one the caller saw, and
 * it reports disabled, retained, skipped or failed. The running-manager lookup returns clipboard
 * managers in the order of its own table, each listed once and non-managers left out, and joins
 * them with commas.
 */
#include "DeliveryTestSupport.h"
#include "orvane/injection/routes/ClipboardForensicsRuntime.h"
#include "orvane/injection/routes/KeepLastDictationClipboardRuntime.h"

namespace orvane {
namespace {

namespace keepLast = KeepLastDictationClipboardRuntime;

class ClipboardBorrowingTest : public testsupport::DeliveryTestBase {};

TEST_F(ClipboardBorrowingTest, KeepLastPutsTheTranscriptOnAnUntouchedClipboardOnly) {
    auto& pasteboard = desktop.pasteboard();
    pasteboard.writeTextFromOtherApplication("before");
    // The change count the caller observed; retention writes only if the clipboard still shows it.
    const auto before = pasteboard.changeCount();
    EXPECT_EQ(keepLast::retainLastDictation("dictated", pasteboard, false, before),
              keepLast::RetentionResult::disabled);
    EXPECT_EQ(pasteboard.contentsString(), "before");

    // Retention replaces the contents with a single plain-text item.
    EXPECT_EQ(keepLast::retainLastDictation("dictated", pasteboard, true, before), keepLast::RetentionResult::retained);
    ASSERT_EQ(pasteboard.contents().size(), 1u);
    EXPECT_EQ(pasteboard.contents().front(), platform::PasteboardItem::text("dictated"));

    pasteboard.writeTextFromOtherApplication("copied meanwhile");
    // The count passed in is now stale, so the write is skipped and the other application's copy
    // stays.
    EXPECT_EQ(keepLast::retainLastDictation("again", pasteboard, true, before),
              keepLast::RetentionResult::skippedClipboardChanged);
    EXPECT_EQ(pasteboard.contentsString(), "copied meanwhile");

    pasteboard.refuseWrites(1);
    // Passing the current count leaves the refused write as the only reason to fail.
    EXPECT_EQ(keepLast::retainLastDictation("again", pasteboard, true, pasteboard.changeCount()),
              keepLast::RetentionResult::writeFailed);
    EXPECT_EQ(keepLast::caseName(keepLast::RetentionResult::skippedClipboardChanged), "skippedClipboardChanged");

    // The test defaults start with the flag off; setting the key turns the feature on.
    EXPECT_FALSE(keepLast::isEnabled(defaults));
    setFlag("Tavrin.keepLastDictationInClipboard", true);
    EXPECT_TRUE(keepLast::isEnabled(defaults));
}

TEST_F(ClipboardBorrowingTest, RunningManagersFollowTheTableNotTheLaunchOrder) {
    EXPECT_TRUE(ClipboardForensicsRuntime::runningClipboardManagers(desktop.workspace()).empty());
    // One non-manager application is launched among them, and one manager is launched twice.
    desktop.launch({.bundleIdentifier = "com.runningwithcrayons.Alfred", .name = "Alfred"});
    desktop.launch({.bundleIdentifier = "com.apple.TextEdit", .name = "TextEdit"});
    desktop.launch({.bundleIdentifier = "org.p0deje.Maccy", .name = "Maccy"});
    desktop.launch({.bundleIdentifier = "org.p0deje.Maccy", .name = "Maccy"});
    const auto managers = ClipboardForensicsRuntime::runningClipboardManagers(desktop.workspace());
    // The later-launched manager comes first, and the duplicate launch yields one entry.
    EXPECT_EQ(managers, (std::vector<std::string>{"org.p0deje.Maccy", "com.runningwithcrayons.Alfred"}));
    EXPECT_EQ(ClipboardForensicsRuntime::joinedManagerList(managers), "org.p0deje.Maccy,com.runningwithcrayons.Alfred");
    // On Linux the managers are known by their desktop entries' ids and executables, after the original's.
    desktop.launch({.bundleIdentifier = "diodon", .name = "Diodon"});
    // The entry launched last is listed before the one launched just ahead of it, so table order
    // holds for these too.
    desktop.launch({.bundleIdentifier = "com.github.hluk.copyq", .name = "CopyQ"});
    EXPECT_EQ(ClipboardForensicsRuntime::runningClipboardManagers(desktop.workspace()),
              (std::vector<std::string>{"org.p0deje.Maccy", "com.runningwithcrayons.Alfred", "com.github.hluk.copyq",
                                        "diodon"}));
}

} // namespace
} // namespace orvane
