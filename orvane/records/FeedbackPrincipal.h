#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The account principal a bearer token was issued for. A small value owned here because the transcription lease
// carries it; the feedback area derives principals from tokens and keys its queue by them, and the account service
// fences its credential by them.
struct FeedbackPrincipal {
    enum class Kind { authenticatedSubject, legacyStatic };

    static constexpr std::size_t kMaximumIdentifierCharacters = 512;

    Kind kind = Kind::authenticatedSubject;
    std::string identifier;

    // The account an access token was issued for: its "sub" claim (as AccessTokenClaims reads it, the one reader of
    // tokens), trimmed of surrounding white space and line breaks, 1 to 512 characters. The token's signature is not
    // checked: this only names the account for bookkeeping. None for anything else.
    static std::optional<FeedbackPrincipal> fromAccessToken(std::string_view token);
    // A signed-in account by its subject: trimmed of surrounding white space and line breaks, 1 to 512 characters.
    static std::optional<FeedbackPrincipal> authenticatedSubject(std::string_view subject);

    friend bool operator==(const FeedbackPrincipal&, const FeedbackPrincipal&) = default;
};

} // namespace orvane
