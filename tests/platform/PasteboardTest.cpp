/*
 * Tests PasteboardItem's list of typed representations: a new type is appended in order, setting a
 * type again replaces its data where it stands, and asking for a type with no entry, or for an
 * entry with no data, gives nullopt.
 */
#include "platform/Pasteboard.h"

#include <gtest/gtest.h>

namespace orvane::platform {
namespace {

TEST(Pasteboard, ItemKeepsTypeOrderAndReplacesDataOfTheSameType) {
    PasteboardItem item;
    item.setData(pasteboard_type::transient, {});
    item.setData(pasteboard_type::concealed, {});
    item.setString(pasteboard_type::string, "первое");
    // The same type again replaces the text in place, so the count stays 3 and string stays last.
    item.setString(pasteboard_type::string, "второе");
    ASSERT_EQ(item.representations.size(), 3u);
    EXPECT_EQ(item.representations[0].type, pasteboard_type::transient);
    EXPECT_EQ(item.representations[2].type, pasteboard_type::string);
    EXPECT_EQ(item.stringForType(pasteboard_type::string), "второе");
    EXPECT_EQ(item.dataForType(pasteboard_type::transient), PasteboardData{});
    EXPECT_EQ(item.dataForType("public.png"), std::nullopt);
}

TEST(Pasteboard, LazyRepresentationHasTheTypeButNoData) {
    PasteboardItem item;
    // A representation with a type but nullopt data is in the list yet gives neither data nor a
    // string.
    item.representations.push_back({"public.tiff", std::nullopt});
    EXPECT_EQ(item.dataForType("public.tiff"), std::nullopt);
    EXPECT_EQ(item.stringForType("public.tiff"), std::nullopt);
}

} // namespace
} // namespace orvane::platform
