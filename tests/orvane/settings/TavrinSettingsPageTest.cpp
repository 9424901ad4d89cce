/*
 * Checks the fixed layout tables of a settings page, how its column width is capped, the colour
 * and badge of a row marked as coming soon, and the privacy notice texts.
 */
#include "orvane/settings/TavrinSettingsPage.h"
#include "orvane/settings/SettingsRow.h"
#include "orvane/settings/SettingsSection.h"
#include "orvane/settings/TavrinSettingsPrivacyNotice.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(TavrinSettingsPage, RegularAndCompactLayoutsDifferOnlyInTheirTable) {
    // The compact flag alone picks the table. Its last field is the greatest column width, 680 for
    // the regular layout and 760 for the compact one.
    EXPECT_EQ(TavrinSettingsPage::layoutFor(false), (TavrinSettingsPageLayout{20, 30, 16, 28, 680}));
    EXPECT_EQ(TavrinSettingsPage::layoutFor(true), (TavrinSettingsPageLayout{12, 24, 16, 16, 760}));
    EXPECT_EQ((TavrinSettingsPage{"Текст", true}).layout(), TavrinSettingsPage::layoutFor(true));
}

TEST(TavrinSettingsPage, TheColumnTakesThePageWidthUpToItsGreatestWidth) {
    const TavrinSettingsPage regular{"Основное", false};
    const TavrinSettingsPage compact{"Текст", true};
    // The page area of a 1000-point window beside the 216-point sidebar and its hairline.
    EXPECT_EQ(regular.columnWidth(1000 - 216.5), 680);
    EXPECT_EQ(compact.columnWidth(1000 - 216.5), 760);
    EXPECT_EQ(regular.columnWidth(500), 500);
    EXPECT_EQ(compact.columnWidth(700), 700);
}

TEST(SettingsRow, ASoonRowShowsItsLabelInTheCaptionColourWithTheBadge) {
    // The third argument marks the row as coming soon, which switches the label to the caption
    // colour and shows the badge.
    const SettingsRow soon{"Синхронизация", "Между устройствами.", true};
    EXPECT_EQ(soon.labelColor(), "captionText");
    EXPECT_TRUE(soon.showsSoonTag());
    EXPECT_EQ(SettingsRow::kSoonTagText, "Скоро");

    const SettingsRow ordinary{"Горячая клавиша", std::nullopt, false};
    EXPECT_EQ(ordinary.labelColor(), "textPrimary");
    EXPECT_FALSE(ordinary.showsSoonTag());
    EXPECT_EQ(SettingsRow::kMinimumHeight, 46);
}

TEST(TavrinSettingsPrivacyNotice, FixedTexts) {
    EXPECT_EQ(TavrinSettingsPrivacyNotice::kTitle, "История остаётся на этом компьютере");
    EXPECT_EQ(TavrinSettingsPrivacyNotice::kBody,
              "Текст и недавнее аудио хранятся локально в профиле этого компьютера.");
    EXPECT_EQ(TavrinSettingsPrivacyNotice::kFootnote, "Tavrin не сохраняет эти данные на своих серверах.");
}

} // namespace
} // namespace orvane
