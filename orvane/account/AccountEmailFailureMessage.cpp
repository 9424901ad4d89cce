/*
 * Maps a failure held in an exception_ptr to the Russian text the sign-in sheet shows, and
 * separately tells whether it is the backend's address-conflict refusal. Both functions rethrow
 * the pointer and dispatch on the caught type. Types they do not know fall to a catch-all: false
 * for the conflict test and the connection text for the message.
 */
#include "orvane/account/AccountEmailFailureMessage.h"

#include "orvane/account/AccountEmailChangeTransport.h"
#include "orvane/account/AnonymousIdentityLinkError.h"
#include "orvane/account/HostedBackendAuthError.h"
#include "orvane/foundation/OutsideJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace orvane {
namespace {

constexpr int kConflictStatus = 422;
constexpr std::size_t kConflictBodyLimit = 16'384;
constexpr std::string_view kEmailExistsCode = "email_exists";

constexpr std::string_view kCodeRejectedText = "Код не подошёл. Проверьте его и попробуйте снова.";
constexpr std::string_view kChangeUncertainText = "Не удалось подтвердить смену почты. Проверьте состояние аккаунта.";
constexpr std::string_view kSessionMissingText = "Не удалось завершить вход. Запросите новый код и попробуйте снова.";
constexpr std::string_view kLinkFailedText = "Не удалось сохранить текущий аккаунт. Запросите новый код.";
constexpr std::string_view kCodeExpiredText = "Код неверный или уже истёк. Запросите новый.";
constexpr std::string_view kConnectionText = "Не удалось подтвердить почту. Проверьте соединение и попробуйте снова.";
constexpr std::string_view kConflictTextPrefix =
    "Эта почта уже связана с другим аккаунтом. Текущий аккаунт сохранён; для переноса напишите";

// The 422 status is required first. A matching backend code answers at once; only otherwise is the
// body parsed.
bool isConflictRefusal(const HostedBackendAuthError& error) {
    if (error.httpStatus() != kConflictStatus) {
        return false;
    }
    if (error.backendCode() == kEmailExistsCode) {
        return true;
    }
    // A body over 16 KiB is never parsed and reads as no conflict.
    if (error.responseBody().size() > kConflictBodyLimit) {
        return false;
    }
    const auto document = parseOutsideJson(error.responseBody(), {kConflictBodyLimit, 64});
    if (!document || !document->is_object()) {
        return false;
    }
    // Only string members are collected. {"error_code":"email_exists"} is a conflict.
    // {"code":"email_exists","error_code":"other"} is not, and neither is a body with no string
    // code at all.
    std::vector<std::string> codes;
    for (const char* name : {"code", "error_code"}) {
        const auto found = document->find(name);
        if (found != document->end() && found->is_string()) {
            codes.push_back(found->get<std::string>());
        }
    }
    return !codes.empty() &&
           std::ranges::all_of(codes, [](const std::string& code) { return code == kEmailExistsCode; });
}

// ASCII lower-casing is enough: the words looked for are English.
std::string lowercasedDescription(std::string_view text) {
    std::string lowered(text);
    // Taking unsigned char keeps bytes above 127 from being negative. Every non-ASCII byte passes
    // through unchanged.
    std::ranges::transform(lowered, lowered.begin(), [](unsigned char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c);
    });
    return lowered;
}

std::string conflictText(std::string_view supportEmail) {
    // Prefix, a space, the support address, then a full stop.
    return std::string(kConflictTextPrefix) + " " + std::string(supportEmail) + ".";
}

} // namespace

bool isAccountEmailConflict(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const HostedBackendAuthError& refusal) {
        return isConflictRefusal(refusal);
    } catch (...) {
        return false;
    }
}

std::string accountEmailFailureMessage(const std::exception_ptr& error, std::string_view supportEmail) {
    try {
        std::rethrow_exception(error);
    } catch (const AccountEmailChangeTransport::Failure& failure) {
        // Only rejected gets the code text. invalidConfiguration and outcomeUncertain both read as
        // an uncertain change.
        return std::string(failure.code() == AccountEmailChangeTransport::FailureCode::rejected ? kCodeRejectedText
                                                                                                : kChangeUncertainText);
    } catch (const OTPVerificationSessionMissingError&) {
        return std::string(kSessionMissingText);
    } catch (const AnonymousIdentityLinkError&) {
        return std::string(kLinkFailedText);
    } catch (const HostedBackendAuthError& clientError) {
        // Unlike isConflictRefusal, this looks only at the backend code and never parses the body.
        if (clientError.httpStatus() == kConflictStatus && clientError.backendCode() == kEmailExistsCode) {
            return conflictText(supportEmail);
        }
        const std::string description = lowercasedDescription(clientError.message());
        // Conflict words are checked before code words. "User already registered" gives the
        // conflict text, and a message holding both "already" and "invalid" does too.
        if (description.find("already") != std::string::npos || description.find("registered") != std::string::npos) {
            return conflictText(supportEmail);
        }
        // "Token has expired or is invalid" gives the expired-code text.
        if (description.find("expired") != std::string::npos || description.find("invalid") != std::string::npos) {
            return std::string(kCodeExpiredText);
        }
        return std::string(kConnectionText);
    } catch (...) {
        return std::string(kConnectionText);
    }
}

} // namespace orvane
