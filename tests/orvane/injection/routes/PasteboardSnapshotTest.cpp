/*
 * Checks that a pasteboard snapshot copies every item and representation, flags clipboards it
 * cannot fully capture as unsafe, and restores byte for byte. A restore happens only while the
 * change count still equals the expected one. The fixture's borrowAndRestore stands in for a
 * delivery: it takes the clipboard over with a transcript, then restores with the current count as
 * expected. Further tests pin how the marked and plain transcript writes lay out their item, where
 * each marker mode puts the restored marker, and how the marker-mode setting is parsed.
 */
#include "orvane/injection/routes/PasteboardSnapshot.h"
#include "concurrency/VirtualTime.h"
#include "orvane/injection/routes/TranscriptPasteboardWrites.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using platform::PasteboardItem;

// Text, plus, when a type is given, a second representation of two bytes.
PasteboardItem snapshotTestItem(std::string_view text, std::string_view extraType = {}) {
    auto item = PasteboardItem::text(text);
    if (!extraType.empty()) {
        item.setData(extraType, {0x7b, 0x7d});
    }
    return item;
}

// An item whose only representation is the empty restored marker. It is the prefix that the
// first-item and all-items modes put in front of an item's own representations.
PasteboardItem snapshotTestMarker() {
    PasteboardItem item;
    item.setData(platform::pasteboard_type::restored, {});
    return item;
}

class PasteboardSnapshotTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimPasteboard& pasteboard = desktop.pasteboard();
    platform::Logger logger{desktop.log(), "com.varnel.dictation", "injection"};

    // Takes the clipboard over as a delivery does, then puts the snapshot back.
    PasteboardRestoreResult borrowAndRestore(const PasteboardSnapshot& snapshot, ClipboardRestoreMarkerMode mode) {
        // The user's content is cleared and the transcript written, as a paste would leave it.
        // Passing the count after that write means the restore is not skipped.
        pasteboard.clearContents();
        EXPECT_TRUE(pasteboard.writeItems({PasteboardItem::text("transcript")}));
        return snapshot.restore(pasteboard, pasteboard.changeCount(), mode, logger);
    }
};

// The hidden transcript is one item that offers the two markers, empty, before its text; the plain write offers the
// text alone.
TEST_F(PasteboardSnapshotTest, TheMarkedTranscriptOffersItsMarkersBeforeItsText) {
    // The two empty markers come first and the string last. The Cyrillic text checks that
    // non-ASCII text survives the write.
    ASSERT_TRUE(writeTranscriptMarked("Привет", desktop.pasteboard()));
    auto items = desktop.pasteboard().items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    const auto& representations = items->front().representations;
    ASSERT_EQ(representations.size(), 3u);
    EXPECT_EQ(representations[0].type, platform::pasteboard_type::transient);
    EXPECT_EQ(representations[0].data, std::optional(platform::PasteboardData{}));
    EXPECT_EQ(representations[1].type, platform::pasteboard_type::concealed);
    EXPECT_EQ(representations[1].data, std::optional(platform::PasteboardData{}));
    EXPECT_EQ(representations[2].type, platform::pasteboard_type::string);
    EXPECT_EQ(items->front().stringForType(platform::pasteboard_type::string), "Привет");

    // The plain write puts only the string on the clipboard.
    ASSERT_TRUE(writeTranscriptPlain("Привет", desktop.pasteboard()));
    items = desktop.pasteboard().items();
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    ASSERT_EQ(items->front().representations.size(), 1u);
    EXPECT_EQ(items->front().representations[0].type, platform::pasteboard_type::string);
}

TEST_F(PasteboardSnapshotTest, CopiesEveryRepresentationAndCountsItsBytes) {
    pasteboard.writeFromOtherApplication({snapshotTestItem("один", "public.rtf"), snapshotTestItem("two")});
    const auto snapshot = PasteboardSnapshot::capture(pasteboard);
    EXPECT_EQ(snapshot.items, (std::vector{snapshotTestItem("один", "public.rtf"), snapshotTestItem("two")}));
    // Four Cyrillic letters take 8 bytes in UTF-8, the extra representation 2, and "two" 3.
    EXPECT_EQ(snapshot.totalBytes, 8 + 2 + 3);
    EXPECT_FALSE(snapshot.isUnsafe());
    EXPECT_EQ(snapshot.capturedChangeCount, pasteboard.changeCount());
}

TEST_F(PasteboardSnapshotTest, APromisedTypeWithoutDataMakesTheSnapshotUnsafe) {
    PasteboardItem onlyPromises;
    onlyPromises.representations.push_back({"com.example.promise", std::nullopt});
    pasteboard.writeFromOtherApplication({onlyPromises, snapshotTestItem("kept")});
    const auto snapshot = PasteboardSnapshot::capture(pasteboard);
    // One representation with no data is enough to make the whole snapshot unsafe.
    EXPECT_TRUE(snapshot.isUnsafe());
    // The item stays, without representations; reading went on with the next one.
    EXPECT_EQ(snapshot.items, (std::vector{PasteboardItem{}, snapshotTestItem("kept")}));
}

TEST_F(PasteboardSnapshotTest, AnEmptyClipboardIsRestoredAsEmpty) {
    pasteboard.writeFromOtherApplication({});
    const auto snapshot = PasteboardSnapshot::capture(pasteboard);
    EXPECT_TRUE(snapshot.items.empty());
    EXPECT_EQ(snapshot.totalBytes, 0);
    EXPECT_FALSE(snapshot.isUnsafe());
    // An empty snapshot still clears the borrowed transcript but reports that it had nothing to
    // put back.
    EXPECT_EQ(borrowAndRestore(snapshot, ClipboardRestoreMarkerMode::restoredAllItems),
              PasteboardRestoreResult::nothingToRestore);
    EXPECT_TRUE(pasteboard.contents().empty());
}

TEST_F(PasteboardSnapshotTest, AnUnreadableItemListIsUnsafeNotEmpty) {
    pasteboard.writeTextFromOtherApplication("what the user copied");
    pasteboard.setItemListMissing(true);
    const auto snapshot = PasteboardSnapshot::capture(pasteboard);
    // A missing item list also yields no items, but unlike an empty clipboard it is unsafe. It is
    // unsafe on its own, since no lazy provider was seen.
    EXPECT_TRUE(snapshot.items.empty());
    EXPECT_TRUE(snapshot.itemListMissing);
    EXPECT_FALSE(snapshot.hadLazyProviders);
    EXPECT_TRUE(snapshot.isUnsafe());
}

TEST_F(PasteboardSnapshotTest, ARefusedRebuildIsReportedAndCarriesNoMarker) {
    for (const auto mode : {ClipboardRestoreMarkerMode::legacy, ClipboardRestoreMarkerMode::restoredAfterWrite,
                            ClipboardRestoreMarkerMode::restoredAllItems}) {
        SCOPED_TRACE(rawValue(mode));
        desktop.log().clear();
        pasteboard.writeFromOtherApplication({snapshotTestItem("earlier", "public.rtf")});
        const auto snapshot = PasteboardSnapshot::capture(pasteboard);
        pasteboard.clearContents();
        ASSERT_TRUE(pasteboard.writeItems({PasteboardItem::text("transcript")}));
        // Only the next write is refused, which is the rebuild in restore.
        pasteboard.refuseWrites(1);
        EXPECT_EQ(snapshot.restore(pasteboard, pasteboard.changeCount(), mode, logger),
                  PasteboardRestoreResult::writeRefused);
        // The clear happens before the refused write, so the clipboard ends up empty, and no
        // marker is written in any mode.
        EXPECT_TRUE(pasteboard.contents().empty());
        const auto line = desktop.log().last("clipboard_restore_write_refused");
        ASSERT_TRUE(line);
        EXPECT_EQ(line->level, platform::LogLevel::error);
    }
    EXPECT_EQ(pasteboardRestoreResultName(PasteboardRestoreResult::writeRefused), "writeRefused");
}

TEST_F(PasteboardSnapshotTest, AUserCopyBetweenCaptureAndRestoreOfALazyClipboardIsKept) {
    // A lazy type makes the snapshot unsafe; should a caller restore it anyway, a newer copy still wins.
    PasteboardItem lazy = PasteboardItem::text("visible");
    lazy.representations.push_back({"com.example.promise", std::nullopt});
    pasteboard.writeFromOtherApplication({lazy});
    const auto snapshot = PasteboardSnapshot::capture(pasteboard);
    EXPECT_TRUE(snapshot.isUnsafe());
    // The expected count is taken before the user's copy, so the restore sees a change.
    const auto expected = pasteboard.changeCount();
    pasteboard.writeTextFromOtherApplication("the user's newer copy");
    // The change-count check is applied even to an unsafe snapshot.
    EXPECT_EQ(snapshot.restore(pasteboard, expected, ClipboardRestoreMarkerMode::legacy, logger),
              PasteboardRestoreResult::skippedBecauseClipboardChanged);
    EXPECT_EQ(pasteboard.contentsString(), "the user's newer copy");
}

TEST_F(PasteboardSnapshotTest, ALargeItemRoundTripsByteExact) {
    // 50 MiB of data.
    platform::PasteboardData large(50u * 1024u * 1024u);
    for (std::size_t i = 0; i < large.size(); ++i) {
        // A pattern that varies with position, so any dropped or shifted byte breaks the equality
        // below.
        large[i] = static_cast<std::uint8_t>((i * 131u) ^ (i >> 11));
    }
    PasteboardItem item;
    item.setData("public.tiff", large);
    pasteboard.writeFromOtherApplication({item});
    const auto snapshot = PasteboardSnapshot::capture(pasteboard);
    // For a single representation, totalBytes equals its data size.
    EXPECT_EQ(snapshot.totalBytes, static_cast<std::int64_t>(large.size()));
    EXPECT_EQ(borrowAndRestore(snapshot, ClipboardRestoreMarkerMode::legacy), PasteboardRestoreResult::restored);
    ASSERT_EQ(pasteboard.contents().size(), 1u);
    EXPECT_TRUE(pasteboard.contents().front().dataForType("public.tiff") == large);
}

TEST_F(PasteboardSnapshotTest, AClipboardChangedSinceIsLeftAlone) {
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "empty snapshot" : "snapshot with items");
        pasteboard.writeFromOtherApplication(empty ? std::vector<PasteboardItem>{}
                                                   : std::vector{snapshotTestItem("earlier")});
        const auto snapshot = PasteboardSnapshot::capture(pasteboard);
        pasteboard.clearContents();
        ASSERT_TRUE(pasteboard.writeItems({PasteboardItem::text("transcript")}));
        const auto expected = pasteboard.changeCount();
        // The user's copy after the transcript moves the count past the expected one.
        pasteboard.writeTextFromOtherApplication("newer");
        const auto countBefore = pasteboard.changeCount();
        EXPECT_EQ(snapshot.restore(pasteboard, expected, ClipboardRestoreMarkerMode::legacy, logger),
                  PasteboardRestoreResult::skippedBecauseClipboardChanged);
        EXPECT_EQ(pasteboard.contentsString(), "newer");
        // The unchanged count shows that restore wrote and cleared nothing, even for an empty
        // snapshot.
        EXPECT_EQ(pasteboard.changeCount(), countBefore);
    }
}

TEST_F(PasteboardSnapshotTest, TheMarkerModePlacesTheRestoredMarker) {
    const std::vector<PasteboardItem> earlier = {snapshotTestItem("a"), snapshotTestItem("b"), snapshotTestItem("c")};
    const auto marked = [](const PasteboardItem& item) {
        auto withMarker = snapshotTestMarker();
        for (const auto& representation : item.representations) {
            withMarker.representations.push_back(representation);
        }
        return withMarker;
    };
    auto afterWriteFirst = earlier[0];
    // restoredAfterWrite adds the marker after the first item's existing representations.
    afterWriteFirst.setData(platform::pasteboard_type::restored, {});
    struct Case {
        ClipboardRestoreMarkerMode mode;
        std::vector<PasteboardItem> expected;
    };
    const std::vector<Case> cases = {
        {ClipboardRestoreMarkerMode::legacy, earlier},
        {ClipboardRestoreMarkerMode::restoredAfterWrite, {afterWriteFirst, earlier[1], earlier[2]}},
        {ClipboardRestoreMarkerMode::restoredFirstItem, {marked(earlier[0]), earlier[1], earlier[2]}},
        {ClipboardRestoreMarkerMode::restoredAllItems, {marked(earlier[0]), marked(earlier[1]), marked(earlier[2])}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(rawValue(testCase.mode));
        pasteboard.writeFromOtherApplication(earlier);
        const auto snapshot = PasteboardSnapshot::capture(pasteboard);
        EXPECT_EQ(borrowAndRestore(snapshot, testCase.mode), PasteboardRestoreResult::restored);
        EXPECT_EQ(pasteboard.contents(), testCase.expected);
    }
}

TEST_F(PasteboardSnapshotTest, AnItemThatAlreadyCarriesTheMarkerGetsNoSecondOne) {
    PasteboardItem alreadyMarked = PasteboardItem::text("put back before");
    alreadyMarked.setData(platform::pasteboard_type::restored, {});
    pasteboard.writeFromOtherApplication({alreadyMarked});
    const auto snapshot = PasteboardSnapshot::capture(pasteboard);
    EXPECT_EQ(borrowAndRestore(snapshot, ClipboardRestoreMarkerMode::restoredFirstItem),
              PasteboardRestoreResult::restored);
    // The marker already on the item counts, so restore leaves the item exactly as captured.
    EXPECT_EQ(pasteboard.contents(), std::vector{alreadyMarked});
}

TEST_F(PasteboardSnapshotTest, TheMarkerModeSettingIsReadExactly) {
    platform::sim::SimPreferencesSuite defaults{"channel"};
    // With nothing stored, the mode is legacy.
    EXPECT_EQ(currentClipboardRestoreMarkerMode(defaults), ClipboardRestoreMarkerMode::legacy);
    const std::vector<std::pair<platform::PropertyValue, ClipboardRestoreMarkerMode>> stored = {
        {platform::PropertyValue("restoredAllItems"), ClipboardRestoreMarkerMode::restoredAllItems},
        {platform::PropertyValue("restoredAfterWrite"), ClipboardRestoreMarkerMode::restoredAfterWrite},
        {platform::PropertyValue("RestoredAllItems"), ClipboardRestoreMarkerMode::legacy},
        {platform::PropertyValue(true), ClipboardRestoreMarkerMode::legacy},
    };
    for (const auto& [value, expected] : stored) {
        ASSERT_TRUE(defaults.set(kClipboardRestoreMarkerModeKey, value));
        EXPECT_EQ(currentClipboardRestoreMarkerMode(defaults), expected);
    }
}

} // namespace
} // namespace orvane
