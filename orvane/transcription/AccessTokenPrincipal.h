#pragma once

#include "orvane/records/FeedbackPrincipal.h"

#include <optional>
#include <string_view>

namespace orvane {

// The authenticated subject of a JSON Web Token: its payload's non-empty "sub" text. Nothing else of the token is
// checked here (not the signature, not the expiry): the principal only names whose credential a lease carries. None
// for anything that is not such a token.
std::optional<FeedbackPrincipal> principalFromAccessToken(std::string_view token);

// The "exp" claim (seconds since 1970) of a JSON Web Token's payload, when it is a number.
std::optional<double> accessTokenExpiry(std::string_view token);

} // namespace orvane
