#pragma once

#include "concurrency/Error.h"
#include "platform/Uuid.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class Crypto;
}

// What a code attempt does: attach the address to the account signed in now, or sign in to the address's owner.
enum class AccountEmailOTPMode { linkAnonymousIdentity, signIn };

std::string_view accountEmailOTPModeName(AccountEmailOTPMode mode);

enum class AccountEmailValidationErrorCode { invalidEmail, invalidCode };

// Its message is the text the sign-in sheet shows as the failure, unchanged.
class AccountEmailValidationError : public CodedError<AccountEmailValidationErrorCode> {
public:
    explicit AccountEmailValidationError(AccountEmailValidationErrorCode code);

    const std::string& localizedDescription() const noexcept { return message(); }
};

// The one canonical form of an account address: trimmed of white space at both ends and lower-cased in full
// Unicode. Throws invalidEmail unless it has at most 254 user-perceived characters, no white space, exactly one "@",
// a non-empty local part and a domain that contains "." but neither begins nor ends with it. Every comparison of
// addresses in the sign-in flow is made on this form.
std::string normalizeAccountEmail(std::string_view email);

// The typed code with white space and hyphens removed; throws invalidCode unless 6 to 10 characters remain, each one
// of the ASCII digits (digits of other scripts and full-width digits are refused).
std::string validateAccountEmailOTPCode(std::string_view code);

// Names an account in a support request without revealing its id: SHA-256 of "tavrin-support-subject-v1:" and the
// lower-case id, as 64 lower-case hexadecimal digits. None without an id.
std::optional<std::string> supportSubjectDigest(const std::optional<platform::Uuid>& accountID,
                                                platform::Crypto& crypto);

} // namespace orvane
