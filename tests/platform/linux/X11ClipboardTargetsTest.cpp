/*
 * Checks how a pasteboard item becomes the X11 selection targets offered for it, and how read
 * targets become an item again. Plain text is offered under several text targets, with a Latin-1
 * STRING form where one exists. Marker types bring along the marks clipboard managers read, and a
 * representation already named like a target replaces the derived one. When reading, protocol
 * targets are skipped, plain text is read once from the best offered name, and the chosen targets
 * are rebuilt into one item.
 */
#include "platform/linux/x11/X11ClipboardTargets.h"

#include <gtest/gtest.h>

namespace orvane::platform::linux_host {
namespace {

PasteboardData targetsTestBytes(std::string_view text) {
    return PasteboardData(text.begin(), text.end());
}

// Collects target names in offered order, so whole lists can be compared at once.
std::vector<std::string> targetsTestNames(const std::vector<X11ClipboardTarget>& targets) {
    std::vector<std::string> names;
    for (const auto& target : targets)
        names.push_back(target.name);
    return names;
}

TEST(X11ClipboardTargets, PlainTextIsOfferedUnderEveryNameApplicationsAskForAndOtherTypesUnderTheirOwn) {
    auto item = PasteboardItem::text("café");
    item.setData(pasteboard_type::concealed, {});
    item.representations.push_back({"image/png", std::nullopt});
    const auto targets = clipboardTargetsForItem(item);
    EXPECT_EQ(targetsTestNames(targets),
              (std::vector<std::string>{"UTF8_STRING", "text/plain;charset=utf-8", "TEXT", "STRING",
                                        "org.nspasteboard.ConcealedType", "application/x-copyq-hidden",
                                        "x-kde-passwordManagerHint", "image/png"}));
    // TEXT is offered with UTF8_STRING as its type.
    EXPECT_EQ(targets[2].type, "UTF8_STRING");
    // STRING carries Latin-1: é, two bytes in UTF-8, becomes the single byte 0xE9.
    EXPECT_EQ(targets[3].data, (PasteboardData{'c', 'a', 'f', 0xE9}));
    EXPECT_EQ(targets[4].data, PasteboardData{});
    // A representation with no bytes stays without bytes as a target.
    EXPECT_EQ(targets[7].data, std::nullopt);
}

TEST(X11ClipboardTargets, ARepresentationNamedAfterATargetWinsOverTheDerivedForm) {
    auto item = PasteboardItem::text("ёж");
    item.setData("text/plain;charset=utf-8", targetsTestBytes("own bytes"));
    const auto targets = clipboardTargetsForItem(item);
    // Ё has no Latin-1 form: no STRING target rather than a wrong one.
    EXPECT_EQ(targetsTestNames(targets), (std::vector<std::string>{"UTF8_STRING", "TEXT", "text/plain;charset=utf-8"}));
    // The item's own bytes replace the UTF-8 text that would be derived for that name.
    EXPECT_EQ(targets[2].data, targetsTestBytes("own bytes"));
}

TEST(X11ClipboardTargets, OnlyTargetsThatCarryContentAreReadAndPlainTextComesBackOnce) {
    // Protocol targets are dropped, the text names collapse to UTF8_STRING, and the repeated
    // text/html is read once.
    EXPECT_EQ(clipboardTargetsToRead({"TARGETS", "TIMESTAMP", "MULTIPLE", "INCR", "DELETE", "UTF8_STRING", "STRING",
                                      "TEXT", "COMPOUND_TEXT", "text/plain;charset=utf-8", "text/html", "text/html"}),
              (std::vector<std::string>{"UTF8_STRING", "text/html"}));
    // Without UTF8_STRING on offer, STRING is read instead.
    EXPECT_EQ(clipboardTargetsToRead({"STRING", "image/png"}), (std::vector<std::string>{"STRING", "image/png"}));

    // The Latin-1 STRING comes back as UTF-8 under the string type and is placed ahead of
    // image/png, though offered after it.
    const auto fromLatin1 = itemFromClipboardTargets(
        {{"image/png", targetsTestBytes("png")}, {"STRING", PasteboardData{'c', 'a', 'f', 0xE9}}});
    EXPECT_EQ(fromLatin1.representations,
              (std::vector<PasteboardRepresentation>{{std::string(pasteboard_type::string), targetsTestBytes("café")},
                                                     {"image/png", targetsTestBytes("png")}}));
    // A text read that brought no bytes still leaves a string representation with no data.
    const auto failed = itemFromClipboardTargets({{"UTF8_STRING", std::nullopt}});
    EXPECT_EQ(failed.representations,
              (std::vector<PasteboardRepresentation>{{std::string(pasteboard_type::string), std::nullopt}}));
}

// Clipboard managers on X11 read none of our markers: what is marked concealed also carries KDE's password-manager
// hint and CopyQ's hidden mark, what is marked transient CopyQ's mark, each right after its marker. A representation
// of the item named like a mark wins (a password manager's own hint, copied and put back, stays as it was).
TEST(X11ClipboardTargets, MarkedContentCarriesTheMarksClipboardManagersRead) {
    PasteboardItem transcript;
    // The markers are set before the string, so in this item the marks lead the targets.
    transcript.setData(pasteboard_type::transient, {});
    transcript.setData(pasteboard_type::concealed, {});
    transcript.setString(pasteboard_type::string, "transcript");
    auto transientOnly = PasteboardItem::text("transient");
    transientOnly.setData(pasteboard_type::transient, {});
    auto ownHint = PasteboardItem::text("from a password manager");
    ownHint.setData(pasteboard_type::concealed, {});
    ownHint.setData("x-kde-passwordManagerHint", targetsTestBytes("own"));
    struct MarkCase {
        const char* name;
        PasteboardItem item;
        std::vector<std::string> targets;
    };
    // Each marker is followed by its marks, and CopyQ's hidden mark appears only once even when
    // both markers call for it.
    const MarkCase cases[] = {
        {"transient and concealed",
         transcript,
         {"org.nspasteboard.TransientType", "application/x-copyq-hidden", "org.nspasteboard.ConcealedType",
          "x-kde-passwordManagerHint", "UTF8_STRING", "text/plain;charset=utf-8", "TEXT", "STRING"}},
        {"transient",
         transientOnly,
         {"UTF8_STRING", "text/plain;charset=utf-8", "TEXT", "STRING", "org.nspasteboard.TransientType",
          "application/x-copyq-hidden"}},
        {"its own hint",
         ownHint,
         {"UTF8_STRING", "text/plain;charset=utf-8", "TEXT", "STRING", "org.nspasteboard.ConcealedType",
          "application/x-copyq-hidden", "x-kde-passwordManagerHint"}},
        {"unmarked", PasteboardItem::text("copy"), {"UTF8_STRING", "text/plain;charset=utf-8", "TEXT", "STRING"}},
    };
    for (const auto& markCase : cases) {
        SCOPED_TRACE(markCase.name);
        const auto targets = clipboardTargetsForItem(markCase.item);
        EXPECT_EQ(targetsTestNames(targets), markCase.targets);
        for (const auto& target : targets) {
            if (target.name == "x-kde-passwordManagerHint") {
                // The KDE hint carries the item's own bytes where it has them, otherwise the bytes
                // "secret".
                EXPECT_EQ(target.data, targetsTestBytes(markCase.item.dataForType(target.name) ? "own" : "secret"));
            }
            if (target.name == "application/x-copyq-hidden") {
                EXPECT_EQ(target.data, targetsTestBytes("1"));
            }
        }
    }
}

// The marks come back with the marker they stand for, so reading them again would only duplicate it; a hint offered
// without our marker (a password manager's) is content of its own.
TEST(X11ClipboardTargets, MarksThatAMarkerStandsForAreNotReadBesideIt) {
    // Both marks are dropped because a marker they stand for is on offer.
    EXPECT_EQ(
        clipboardTargetsToRead({"TARGETS", "org.nspasteboard.TransientType", "application/x-copyq-hidden",
                                "org.nspasteboard.ConcealedType", "x-kde-passwordManagerHint", "UTF8_STRING"}),
        (std::vector<std::string>{"org.nspasteboard.TransientType", "org.nspasteboard.ConcealedType", "UTF8_STRING"}));
    // With no marker offered, the hint and CopyQ's mark are read as content.
    EXPECT_EQ(clipboardTargetsToRead({"UTF8_STRING", "x-kde-passwordManagerHint", "application/x-copyq-hidden"}),
              (std::vector<std::string>{"UTF8_STRING", "x-kde-passwordManagerHint", "application/x-copyq-hidden"}));
}

TEST(X11ClipboardTargets, Latin1ConversionRefusesWhatLatin1CannotHoldAndBrokenUtf8) {
    // ÿ is U+00FF, the top of Latin-1, and maps to the byte 0xFF.
    EXPECT_EQ(latin1FromUtf8(targetsTestBytes("ÿ plain")), (PasteboardData{0xFF, ' ', 'p', 'l', 'a', 'i', 'n'}));
    EXPECT_EQ(latin1FromUtf8(targetsTestBytes("€")), std::nullopt);
    // 0xC3 opens a two-byte UTF-8 sequence that never finishes.
    EXPECT_EQ(latin1FromUtf8(PasteboardData{0xC3}), std::nullopt);
    EXPECT_EQ(utf8FromLatin1(PasteboardData{0xE9}), targetsTestBytes("é"));
}

} // namespace
} // namespace orvane::platform::linux_host
