/*
 * Tests the input rules for account email: how a typed address is normalised and shape-checked,
 * how a one-time code is cleaned, the texts of the validation errors, the support digest of an
 * account id, and the mode names. emailRulesFailure runs a call and returns the validation code it
 * threw, or none if it returned normally. This lets the refusal cases compare one value, while any
 * other exception type escapes and fails the test.
 */
#include "orvane/account/AccountEmailRules.h"

#include "platform/sim/SimCrypto.h"

#include <gtest/gtest.h>

#include <functional>

namespace orvane {
namespace {

std::optional<AccountEmailValidationErrorCode> emailRulesFailure(const std::function<void()>& call) {
    try {
        call();
    } catch (const AccountEmailValidationError& error) {
        return error.code();
    }
    return std::nullopt;
}

TEST(AccountEmailRules, AddressesAreTrimmedLowerCasedAndCheckedForShape) {
    struct Case {
        std::string typed;
        std::optional<std::string> expected; // none: refused
    };
    // With 242 local characters the address is 254 long and accepted; with 243 it is 255 and
    // refused. The padded case shows that trimming happens before the length is counted.
    const std::string domain = "@example.com"; // 12 characters
    // Unicode no-break and ideographic spaces are trimmed and Cyrillic is lower-cased. Spaces
    // inside the address, including an em space, are refused. The address needs exactly one
    // at-sign and a non-empty local part, and its domain must contain a dot without starting or
    // ending with one.
    const Case cases[] = {
        {"  Anna.Petrova@Example.COM \n", "anna.petrova@example.com"},
        {"\u00A0ЮЛИЯ@Почта.РФ\u3000", "юлия@почта.рф"},
        {"a@b.c", "a@b.c"},
        {std::string(242, 'x') + domain, std::string(242, 'x') + domain},
        {std::string(243, 'x') + domain, std::nullopt},
        {"   " + std::string(242, 'x') + domain + "  ", std::string(242, 'x') + domain},
        {"anna petrova@example.com", std::nullopt},
        {"anna\u2003@example.com", std::nullopt},
        {"anna@@example.com", std::nullopt},
        {"a@b@example.com", std::nullopt},
        {"@example.com", std::nullopt},
        {"anna@", std::nullopt},
        {"anna@localhost", std::nullopt},
        {"anna@.example.com", std::nullopt},
        {"anna@example.com.", std::nullopt},
        {"anna.example.com", std::nullopt},
        {"", std::nullopt},
        {" \n ", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.substr(0, 40));
        if (c.expected) {
            EXPECT_EQ(normalizeAccountEmail(c.typed), *c.expected);
        } else {
            EXPECT_EQ(emailRulesFailure([&] { (void)normalizeAccountEmail(c.typed); }),
                      AccountEmailValidationErrorCode::invalidEmail);
        }
    }
}

// Each pair is two scalars, so this accepted address has 496 scalars but 254 characters. One more
// pair makes 255 and is refused, which shows the limit counts grapheme clusters, not scalars.
TEST(AccountEmailRules, TheLengthLimitCountsUserPerceivedCharacters) {
    // Each "é" written as e + combining acute is one character of two scalars.
    std::string local;
    for (int i = 0; i < 242; ++i) {
        local += "e\u0301";
    }
    EXPECT_NO_THROW((void)normalizeAccountEmail(local + "@example.com"));
    EXPECT_EQ(emailRulesFailure([&] { (void)normalizeAccountEmail(local + "e\u0301@example.com"); }),
              AccountEmailValidationErrorCode::invalidEmail);
}

// Spaces, hyphens and the newline are removed first, and then six to ten ASCII digits must remain.
// "123-45" leaves five digits and is refused. Letters, full-width or Arabic-Indic digits, and a
// combining mark are refused rather than dropped or converted.
TEST(AccountEmailRules, CodesDropSpacesAndHyphensAndKeepSixToTenAsciiDigits) {
    struct Case {
        std::string typed;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"123 456", "123456"},
        {"123-456", "123456"},
        {" 12-34 56\n", "123456"},
        {"1234567890", "1234567890"},
        {"12345", std::nullopt},
        {"12345678901", std::nullopt},
        {"123-45", std::nullopt},
        {"12345a", std::nullopt},
        {"a123456", std::nullopt},
        {"\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16\uFF17\uFF18\uFF19\uFF10", std::nullopt}, // full-width digits
        {"١٢٣٤٥٦", std::nullopt},                                                       // Arabic-Indic digits
        {"12345\u0301"
         "6",
         std::nullopt}, // a digit with a mark
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        if (c.expected) {
            EXPECT_EQ(validateAccountEmailOTPCode(c.typed), *c.expected);
        } else {
            EXPECT_EQ(emailRulesFailure([&] { (void)validateAccountEmailOTPCode(c.typed); }),
                      AccountEmailValidationErrorCode::invalidCode);
        }
    }
}

// The texts are compared verbatim, so any change to the wording must be made here too.
TEST(AccountEmailRules, ValidationErrorsCarryTheTextsTheUserSees) {
    EXPECT_EQ(AccountEmailValidationError(AccountEmailValidationErrorCode::invalidEmail).localizedDescription(),
              "Введите корректный адрес почты.");
    EXPECT_EQ(AccountEmailValidationError(AccountEmailValidationErrorCode::invalidCode).localizedDescription(),
              "Введите код из письма.");
}

TEST(AccountEmailRules, TheSupportDigestHashesTheLowerCaseIdWithItsPrefix) {
    // SimCrypto supplies the hashing, and the expected hex below is a fixed value, so changing the
    // prefix, the lower-casing or the hash changes it.
    platform::sim::SimCrypto crypto;
    // With no account id there is no digest.
    EXPECT_EQ(supportSubjectDigest(std::nullopt, crypto), std::nullopt);
    const auto id = platform::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    ASSERT_TRUE(id);
    const std::optional<std::string> digest = supportSubjectDigest(id, crypto);
    ASSERT_TRUE(digest);
    // SHA-256 of "tavrin-support-subject-v1:e621e1f8-c36c-495a-93fc-0c247a3e6e5f": the id is lower-cased first.
    EXPECT_EQ(*digest, "f2112634af6aba4647551ea90874d884037a32b7d0e92475923f6b95d68bba1d");
}

// The names are the enumerators' own spelling, with no prefix or translation.
TEST(AccountEmailRules, ModesPrintTheirCaseNames) {
    EXPECT_EQ(accountEmailOTPModeName(AccountEmailOTPMode::linkAnonymousIdentity), "linkAnonymousIdentity");
    EXPECT_EQ(accountEmailOTPModeName(AccountEmailOTPMode::signIn), "signIn");
}

} // namespace
} // namespace orvane
