/*
 * Derives an account principal from a bearer token's subject claim, or from a subject string, by
 * trimming it and bounding its length in user-perceived characters.
 */
#include "orvane/records/FeedbackPrincipal.h"

#include "orvane/foundation/AccessTokenClaims.h"
#include "orvane/foundation/TextChecks.h"
#include "orvane/records/UnicodeText.h"

namespace orvane {

std::optional<FeedbackPrincipal> FeedbackPrincipal::fromAccessToken(std::string_view token) {
    const std::optional<AccessTokenClaims> claims = AccessTokenClaims::read(token);
    if (!claims || !claims->subject) {
        return std::nullopt;
    }
    return authenticatedSubject(*claims->subject);
}

std::optional<FeedbackPrincipal> FeedbackPrincipal::authenticatedSubject(std::string_view subject) {
    // Trimming happens before counting. For example, "  abc\n" becomes "abc", which is 3
    // characters and kept.
    const std::string trimmed(trimmedWhitespaceAndNewlines(subject));
    // Skips counting an empty trimmed string, so a subject that is all white space gives none.
    const std::size_t characters = trimmed.empty() ? 0 : unicode::graphemeCount(trimmed);
    if (characters == 0 || characters > kMaximumIdentifierCharacters) {
        return std::nullopt;
    }
    return FeedbackPrincipal{Kind::authenticatedSubject, trimmed};
}

} // namespace orvane
