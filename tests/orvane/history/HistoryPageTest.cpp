#include "orvane/history/HistoryPage.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(HistoryPage, PreviewIsTheFirst512BytesCutBackToWholeCharacters) {
    EXPECT_EQ(HistoryPageRow::previewOf("короткий"), "короткий");
    const std::string ascii(600, 'a');
    EXPECT_EQ(HistoryPageRow::previewOf(ascii), std::string(512, 'a'));
    // 511 ASCII bytes then a two-byte letter: the letter would straddle the cut, so it goes.
    const std::string straddling = std::string(511, 'a') + "ж" + "tail";
    EXPECT_EQ(HistoryPageRow::previewOf(straddling), std::string(511, 'a'));
    std::string cyrillic;
    for (int i = 0; i < 300; ++i) {
        cyrillic += "я";
    }
    EXPECT_EQ(HistoryPageRow::previewOf(cyrillic).size(), 512u);
}

TEST(HistoryPage, AnEmptyPageHasNoMore) {
    const HistoryPage page;
    EXPECT_TRUE(page.rows.empty());
    EXPECT_FALSE(page.hasMore);
}

} // namespace
} // namespace orvane
