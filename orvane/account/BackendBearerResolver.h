#pragma once

#include "concurrency/Clocks.h"
#include "orvane/foundation/BackendBearerResolving.h"
#include "platform/Log.h"

#include <functional>
#include <optional>
#include <string>

namespace orvane {

// The bearer every backend client sends: whatever the token provider (the account session service) hands out,
// trimmed and checked before it leaves the process. A provider failure is a refresh failure; no token, or one that
// fails the check, means no signed-in session.
class BackendBearerResolver final : public BackendBearerResolving {
public:
    using TokenProvider = std::function<concurrency::Task<std::optional<std::string>>()>;

    BackendBearerResolver(TokenProvider jwtProvider, const concurrency::Clocks& clocks, platform::Logger logger);

    // Throws BackendAuthenticationError (refreshFailed or unavailable).
    concurrency::Task<std::string> resolve() override;

private:
    TokenProvider jwtProvider_;
    const concurrency::Clocks& clocks_;
    platform::Logger logger_;
};

} // namespace orvane
