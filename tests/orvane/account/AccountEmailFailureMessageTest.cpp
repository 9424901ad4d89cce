/*
 * Tests the two functions that turn a failure, given as an exception_ptr, into a conflict flag and
 * into the Russian text shown to the user. The refusal helper builds a requestRefused
 * HostedBackendAuthError carrying a status, an optional code, a raw body and a message. The first
 * test pins down exactly which 422 refusals mean the email already belongs to another account. The
 * second maps each kind of error, and for refusals the message wording, to its text.
 */
#include "orvane/account/AccountEmailFailureMessage.h"

#include "orvane/account/AccountEmailChangeTransport.h"
#include "orvane/account/AnonymousIdentityLinkError.h"
#include "orvane/account/HostedBackendAuthError.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// This is passed to accountEmailFailureMessage, and the conflict text below ends with the same
// value, so the function inserts the address it is given.
constexpr std::string_view kFailureSupportEmail = "help@maker.example";
const std::string kFailureConflictText =
    "Эта почта уже связана с другим аккаунтом. Текущий аккаунт сохранён; для переноса напишите help@maker.example.";

std::exception_ptr refusal(int status, std::optional<std::string> code, std::string body = {},
                           std::string message = "the auth backend refused the request") {
    return std::make_exception_ptr(
        HostedBackendAuthError(HostedBackendAuthErrorCode::requestRefused, std::move(message),
                               HostedBackendAuthRefusal{status, std::move(code), std::nullopt, std::move(body)}));
}

// Only status 422 can be a conflict. email_exists counts in the refusal's code or in a JSON object
// body's error_code or string code. A string code that disagrees makes it false, a numeric code is
// ignored, and a body that is not an object, not JSON or over the size limit counts as none.
TEST(AccountEmailFailureMessage, TellsAConflictOnlyFromA422ThatSaysEmailExistsEverywhere) {
    struct ConflictCase {
        const char* name;
        std::exception_ptr error;
        bool conflict;
    };
    const ConflictCase cases[] = {
        {"error code", refusal(422, "email_exists"), true},
        {"body error_code", refusal(422, "validation_failed", R"({"error_code":"email_exists"})"), true},
        {"body code", refusal(422, std::nullopt, R"({"code":"email_exists","msg":"taken"})"), true},
        {"body code disagrees", refusal(422, "x", R"({"code":"other","error_code":"email_exists"})"), false},
        {"numeric code ignored", refusal(422, "x", R"({"code":422,"error_code":"email_exists"})"), true},
        {"no codes", refusal(422, "x", R"({"msg":"email_exists"})"), false},
        {"body not an object", refusal(422, "x", R"(["email_exists"])"), false},
        {"body not json", refusal(422, "x", "email_exists"), false},
        {"oversized body", refusal(422, "x", R"({"error_code":"email_exists"})" + std::string(20'000, ' ')), false},
        {"status 400", refusal(400, "email_exists"), false},
        {"other error", std::make_exception_ptr(std::runtime_error("email_exists")), false},
    };
    for (const ConflictCase& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(isAccountEmailConflict(item.error), item.conflict);
    }
}

// Both change-failure codes other than rejected share one text, and both link errors share
// another. For refusals, "already registered" wording gives the conflict text even with status 400
// and "expired" present. "Expired" or "invalid" wording gives the code text. The same wording on a
// non-auth error falls to the generic text, and the mixed-case messages show that case is ignored.
TEST(AccountEmailFailureMessage, ChoosesTheUserFacingTextByKindAndWording) {
    using ChangeFailure = AccountEmailChangeTransport::Failure;
    using ChangeCode = AccountEmailChangeTransport::FailureCode;
    struct MessageCase {
        const char* name;
        std::exception_ptr error;
        std::string text;
    };
    const MessageCase cases[] = {
        {"change rejected", std::make_exception_ptr(ChangeFailure(ChangeCode::rejected)),
         "Код не подошёл. Проверьте его и попробуйте снова."},
        {"change uncertain", std::make_exception_ptr(ChangeFailure(ChangeCode::outcomeUncertain)),
         "Не удалось подтвердить смену почты. Проверьте состояние аккаунта."},
        {"change misconfigured", std::make_exception_ptr(ChangeFailure(ChangeCode::invalidConfiguration)),
         "Не удалось подтвердить смену почты. Проверьте состояние аккаунта."},
        {"session missing", std::make_exception_ptr(OTPVerificationSessionMissingError()),
         "Не удалось завершить вход. Запросите новый код и попробуйте снова."},
        {"subject changed",
         std::make_exception_ptr(AnonymousIdentityLinkError(AnonymousIdentityLinkErrorCode::subjectChanged)),
         "Не удалось сохранить текущий аккаунт. Запросите новый код."},
        {"still anonymous",
         std::make_exception_ptr(AnonymousIdentityLinkError(AnonymousIdentityLinkErrorCode::callbackStillAnonymous)),
         "Не удалось сохранить текущий аккаунт. Запросите новый код."},
        {"email exists", refusal(422, "email_exists"), kFailureConflictText},
        {"registered before expired", refusal(400, std::nullopt, {}, "User already Registered; token EXPIRED"),
         kFailureConflictText},
        {"invalid only", refusal(403, "otp_expired", {}, "Token has expired or is INVALID"),
         "Код неверный или уже истёк. Запросите новый."},
        {"other refusal", refusal(500, std::nullopt, {}, "server fell over"),
         "Не удалось подтвердить почту. Проверьте соединение и попробуйте снова."},
        {"unrelated error", std::make_exception_ptr(std::runtime_error("already expired")),
         "Не удалось подтвердить почту. Проверьте соединение и попробуйте снова."},
    };
    for (const MessageCase& item : cases) {
        SCOPED_TRACE(item.name);
        EXPECT_EQ(accountEmailFailureMessage(item.error, kFailureSupportEmail), item.text);
    }
}

} // namespace
} // namespace orvane
