#include "platform/linux/x11/X11ClipboardTargets.h"

#include <gtest/gtest.h>

namespace orvane::platform::linux_host {
namespace {

PasteboardData targetsTestBytes(std::string_view text) {
    return PasteboardData(text.begin(), text.end());
}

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
                                        "org.nspasteboard.ConcealedType", "image/png"}));
    EXPECT_EQ(targets[2].type, "UTF8_STRING");
    EXPECT_EQ(targets[3].data, (PasteboardData{'c', 'a', 'f', 0xE9}));
    EXPECT_EQ(targets[4].data, PasteboardData{});
    EXPECT_EQ(targets[5].data, std::nullopt);
}

TEST(X11ClipboardTargets, ARepresentationNamedAfterATargetWinsOverTheDerivedForm) {
    auto item = PasteboardItem::text("ёж");
    item.setData("text/plain;charset=utf-8", targetsTestBytes("own bytes"));
    const auto targets = clipboardTargetsForItem(item);
    // Ё has no Latin-1 form: no STRING target rather than a wrong one.
    EXPECT_EQ(targetsTestNames(targets), (std::vector<std::string>{"UTF8_STRING", "TEXT", "text/plain;charset=utf-8"}));
    EXPECT_EQ(targets[2].data, targetsTestBytes("own bytes"));
}

TEST(X11ClipboardTargets, OnlyTargetsThatCarryContentAreReadAndPlainTextComesBackOnce) {
    EXPECT_EQ(clipboardTargetsToRead({"TARGETS", "TIMESTAMP", "MULTIPLE", "INCR", "DELETE", "UTF8_STRING", "STRING",
                                      "TEXT", "COMPOUND_TEXT", "text/plain;charset=utf-8", "text/html", "text/html"}),
              (std::vector<std::string>{"UTF8_STRING", "text/html"}));
    EXPECT_EQ(clipboardTargetsToRead({"STRING", "image/png"}), (std::vector<std::string>{"STRING", "image/png"}));

    const auto fromLatin1 = itemFromClipboardTargets(
        {{"image/png", targetsTestBytes("png")}, {"STRING", PasteboardData{'c', 'a', 'f', 0xE9}}});
    EXPECT_EQ(fromLatin1.representations,
              (std::vector<PasteboardRepresentation>{{std::string(pasteboard_type::string), targetsTestBytes("café")},
                                                     {"image/png", targetsTestBytes("png")}}));
    const auto failed = itemFromClipboardTargets({{"UTF8_STRING", std::nullopt}});
    EXPECT_EQ(failed.representations,
              (std::vector<PasteboardRepresentation>{{std::string(pasteboard_type::string), std::nullopt}}));
}

TEST(X11ClipboardTargets, Latin1ConversionRefusesWhatLatin1CannotHoldAndBrokenUtf8) {
    EXPECT_EQ(latin1FromUtf8(targetsTestBytes("ÿ plain")), (PasteboardData{0xFF, ' ', 'p', 'l', 'a', 'i', 'n'}));
    EXPECT_EQ(latin1FromUtf8(targetsTestBytes("€")), std::nullopt);
    EXPECT_EQ(latin1FromUtf8(PasteboardData{0xC3}), std::nullopt);
    EXPECT_EQ(utf8FromLatin1(PasteboardData{0xE9}), targetsTestBytes("é"));
}

} // namespace
} // namespace orvane::platform::linux_host
