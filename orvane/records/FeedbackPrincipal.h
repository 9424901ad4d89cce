#pragma once

#include <string>

namespace orvane {

// The account principal a bearer token was issued for. A small value owned here because the transcription lease
// carries it; the feedback area derives principals from tokens and keys its queue by them.
struct FeedbackPrincipal {
    enum class Kind { authenticatedSubject, legacyStatic };

    Kind kind = Kind::authenticatedSubject;
    std::string identifier;

    friend bool operator==(const FeedbackPrincipal&, const FeedbackPrincipal&) = default;
};

} // namespace orvane
