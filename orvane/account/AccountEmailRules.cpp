/*
 * Normalises and validates account e-mail addresses and typed one-time codes, and derives a hashed
 * support subject from an account ID. Text goes from UTF-8 to UTF-16 for ICU and back. Lengths are
 * counted in user-perceived characters (grapheme clusters), not bytes. Bad input makes either
 * validator throw AccountEmailValidationError. A missing ICU break iterator throws
 * std::runtime_error instead.
 */
#include "orvane/account/AccountEmailRules.h"

#include "orvane/records/UnicodeText.h"
#include "platform/Crypto.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace orvane {
namespace {

constexpr std::size_t kMaximumAccountEmailCharacters = 254;
constexpr std::size_t kMinimumOTPCodeCharacters = 6;
constexpr std::size_t kMaximumOTPCodeCharacters = 10;
constexpr std::string_view kSupportSubjectPrefix = "tavrin-support-subject-v1:";

icu::UnicodeString emailRulesUtf16(std::string_view text) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
}

std::string emailRulesUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The user-perceived characters of a text, in order.
std::vector<icu::UnicodeString> graphemeClusters(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    // The root locale gives language-neutral character boundaries. Failing to create the iterator
    // is an internal error, not a validation failure.
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        throw std::runtime_error("ICU character break iterator unavailable");
    }
    it->setText(text);
    std::vector<icu::UnicodeString> clusters;
    std::int32_t start = it->first();
    // Each pair of consecutive boundaries yields one cluster. Empty text yields none, because the
    // first next() is already DONE.
    for (std::int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        clusters.emplace_back(text, start, end - start);
    }
    return clusters;
}

// A character is white space when its first scalar is (a line break of CR and LF counts too).
bool isWhitespaceCharacter(const icu::UnicodeString& cluster) {
    // An empty cluster is never white space.
    return !cluster.isEmpty() && u_isUWhiteSpace(cluster.char32At(0));
}

icu::UnicodeString trimmedUnicodeWhitespace(const icu::UnicodeString& text) {
    std::int32_t start = 0;
    std::int32_t end = text.length();
    // Stepping by code points keeps surrogate pairs whole. All-white-space text trims to empty.
    while (start < end && u_isUWhiteSpace(text.char32At(start))) {
        start = text.moveIndex32(start, 1);
    }
    while (end > start) {
        const std::int32_t previous = text.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(text.char32At(previous))) {
            break;
        }
        end = previous;
    }
    return icu::UnicodeString(text, start, end - start);
}

bool hasAcceptableAddressShape(std::string_view address) {
    const std::size_t at = address.find('@');
    // Exactly one '@' is allowed.
    if (at == std::string_view::npos || address.find('@', at + 1) != std::string_view::npos) {
        return false;
    }
    const std::string_view local = address.substr(0, at);
    const std::string_view domain = address.substr(at + 1);
    return !local.empty() && !domain.empty() && domain.find('.') != std::string_view::npos &&
           !domain.starts_with('.') && !domain.ends_with('.');
}

} // namespace

std::string_view accountEmailOTPModeName(AccountEmailOTPMode mode) {
    switch (mode) {
    case AccountEmailOTPMode::linkAnonymousIdentity:
        return "linkAnonymousIdentity";
    case AccountEmailOTPMode::signIn:
        return "signIn";
    }
    // This return covers values outside the named cases.
    return "signIn";
}

AccountEmailValidationError::AccountEmailValidationError(AccountEmailValidationErrorCode code)
    : CodedError(code, code == AccountEmailValidationErrorCode::invalidEmail ? "Введите корректный адрес почты."
                                                                             : "Введите код из письма.") {}

std::string normalizeAccountEmail(std::string_view email) {
    const std::string normalized =
        unicode::lowercased(emailRulesUtf8(trimmedUnicodeWhitespace(emailRulesUtf16(email))));
    const std::vector<icu::UnicodeString> characters = graphemeClusters(emailRulesUtf16(normalized));
    // The 254 limit is counted in clusters of the lower-cased text, so it can be met by far more
    // than 254 bytes.
    if (characters.size() > kMaximumAccountEmailCharacters ||
        std::any_of(characters.begin(), characters.end(), isWhitespaceCharacter) ||
        !hasAcceptableAddressShape(normalized)) {
        throw AccountEmailValidationError(AccountEmailValidationErrorCode::invalidEmail);
    }
    return normalized;
}

std::string validateAccountEmailOTPCode(std::string_view code) {
    std::string cleaned;
    std::size_t characterCount = 0;
    bool onlyDigits = true;
    for (const icu::UnicodeString& character : graphemeClusters(emailRulesUtf16(code))) {
        // Spaces and hyphens are dropped before counting, so "123-456" and "12 34 56" both become
        // "123456".
        if (isWhitespaceCharacter(character) || character == icu::UnicodeString(u"-")) {
            continue;
        }
        ++characterCount;
        // Whole characters only: a digit with a combining mark is not a digit of the code.
        onlyDigits =
            onlyDigits && character.length() == 1 && character.charAt(0) >= u'0' && character.charAt(0) <= u'9';
        cleaned += emailRulesUtf8(character);
    }
    // Six to ten counted characters, every one an ASCII digit. "12345" fails, and so does any code
    // using digits outside 0-9.
    if (characterCount < kMinimumOTPCodeCharacters || characterCount > kMaximumOTPCodeCharacters || !onlyDigits) {
        throw AccountEmailValidationError(AccountEmailValidationErrorCode::invalidCode);
    }
    return cleaned;
}

std::optional<std::string> supportSubjectDigest(const std::optional<platform::Uuid>& accountID,
                                                platform::Crypto& crypto) {
    if (!accountID) {
        return std::nullopt;
    }
    // The whole SHA-256 digest of the prefix plus the lower-case UUID is returned as hex. No
    // account yields no digest.
    const std::string subject = std::string(kSupportSubjectPrefix) + accountID->lowerString();
    return platform::toLowerHex(crypto.sha256(subject));
}

} // namespace orvane
