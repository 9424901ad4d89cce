// The support sheet with and without a signed-in account: what it shows, the identifier it is given, and its close.
#include "orvane/settings/SupportContactSheet.h"

#include "platform/Uuid.h"
#include "platform/sim/SimCrypto.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(SupportContactSheetTest, WithAnAccountItShowsTheDigestThatNamesIt) {
    platform::sim::SimCrypto crypto;
    const auto account = platform::Uuid::parse("0B2A0C6E-3B1F-4D5E-9A7C-121212121212");
    // With an account id and no retirement, `identifierFor` returns a digest 64 characters long.
    const auto identifier = SupportContactSheet::identifierFor(account, false, crypto);
    ASSERT_TRUE(identifier);
    EXPECT_EQ(identifier->size(), 64u);
    // Checks that the raw account id, even its first block in lower case, does not appear inside
    // the digest.
    EXPECT_EQ(identifier->find("0b2a0c6e"), std::string::npos) << "the account's id itself is not shown";

    int closes = 0;
    SupportContactSheet sheet("help@tavrin.example", identifier, [&] { ++closes; });
    EXPECT_TRUE(sheet.showsIdentifier());
    EXPECT_EQ(sheet.supportIdentifier(), identifier);
    EXPECT_EQ(sheet.supportAddress(), "help@tavrin.example");
    EXPECT_EQ(SupportContactSheet::kTitle, "Написать в поддержку");
    EXPECT_EQ(SupportContactSheet::kIdentifierHint,
              "Добавьте ID к письму — так мы быстрее найдём ваш аккаунт. Кнопка копирует его целиком.");

    // The close callback fires only once, so a second `done()` while the sheet is closing does
    // nothing.
    sheet.done();
    sheet.done(); // Escape after "Готово" while the sheet is still on its way out
    EXPECT_EQ(closes, 1);
}

TEST(SupportContactSheetTest, WithoutAnAccountOrWithARetiredSignInThereIsNoIdentifier) {
    platform::sim::SimCrypto crypto;
    // There is no identifier without an account, nor when the retired flag is true, even with a
    // valid id.
    EXPECT_EQ(SupportContactSheet::identifierFor(std::nullopt, false, crypto), std::nullopt);
    EXPECT_EQ(
        SupportContactSheet::identifierFor(platform::Uuid::parse("0b2a0c6e-3b1f-4d5e-9a7c-121212121212"), true, crypto),
        std::nullopt);

    bool dropped = false;
    // A sheet without an identifier hides it, yet `done()` still calls its close callback.
    auto sheet = std::make_unique<SupportContactSheet>("help@tavrin.example", std::nullopt, [&] { dropped = true; });
    EXPECT_FALSE(sheet->showsIdentifier());
    sheet->done();
    EXPECT_TRUE(dropped);
}

} // namespace
} // namespace orvane
