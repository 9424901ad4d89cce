#pragma once

#include "concurrency/Task.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// Fresh bearer tokens for backend calls, from the account session service. Resolving throws when no usable token can
// be had (a failed refresh, no session); the token comes back trimmed.
class BackendBearerResolving {
public:
    virtual ~BackendBearerResolving() = default;
    virtual concurrency::Task<std::string> resolve() = 0;
};

// The routing authorization as the account session service publishes it: a generation that grows whenever it changes,
// and that generation's bearer token. A token is usable when present and not empty.
struct RoutingAuthorizationSnapshot {
    std::uint64_t generation = 0;
    std::optional<std::string> token;

    bool isUsable() const { return token && !token->empty(); }
    friend bool operator==(const RoutingAuthorizationSnapshot&, const RoutingAuthorizationSnapshot&) = default;
};

} // namespace orvane
