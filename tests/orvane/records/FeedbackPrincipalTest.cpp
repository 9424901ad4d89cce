/*
 * Tests that FeedbackPrincipal::fromAccessToken builds an authenticated-subject principal from a
 * token's subject claim. It checks the shared table of token cases, plus subjects that need
 * trimming or use multi-byte characters.
 */
#include "orvane/records/FeedbackPrincipal.h"
#include "tests/support/AccessTokenCases.h"
#include "tests/support/AccessTokenWithSubject.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(FeedbackPrincipal, EveryTokenOfTheSharedTableNamesTheAccountItsAreasExpect) {
    for (const auto& c : testsupport::accessTokenCases()) {
        SCOPED_TRACE(c.name);
        const auto principal = FeedbackPrincipal::fromAccessToken(c.token);
        // Whether a principal exists must match the table exactly, so a token the table rejects
        // must give no principal at all, not one with an empty identifier.
        ASSERT_EQ(principal.has_value(), c.principal.has_value());
        if (principal) {
            EXPECT_EQ(principal->kind, FeedbackPrincipal::Kind::authenticatedSubject);
            EXPECT_EQ(principal->identifier, *c.principal);
        }
    }
}

TEST(FeedbackPrincipal, TheSubjectIsTrimmedAndCountedInCharactersAsTheUserSeesThem) {
    // 512 characters of which each is two bytes: within the limit, though 1,024 bytes long.
    const std::string cyrillic = [] {
        std::string text;
        for (int i = 0; i < 512; ++i) {
            text += "ж";
        }
        return text;
    }();
    const auto principal =
        FeedbackPrincipal::fromAccessToken(testsupport::accessTokenWithPayload(R"({"sub":"\n)" + cyrillic + R"( "})"));
    ASSERT_TRUE(principal);
    EXPECT_EQ(principal->identifier, cyrillic);
    // A subject made only of whitespace trims to nothing and gives no principal.
    EXPECT_FALSE(FeedbackPrincipal::fromAccessToken(testsupport::accessTokenWithPayload(R"({"sub":" \t\n"})")));
}

} // namespace
} // namespace orvane
