#pragma once

#include "concurrency/Error.h"
#include "concurrency/Subscription.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <vector>

namespace orvane::platform {

class CrashPayloadsError : public Error {
public:
    explicit CrashPayloadsError(std::string detail) : Error(std::move(detail)) {}
};

// The platform's crash and hang diagnostics of earlier runs, delivered after the fact as one JSON document each.
class CrashPayloads {
public:
    using Handler = std::function<void(std::vector<std::uint8_t> payloadJson)>;

    virtual ~CrashPayloads() = default;

    // Delivers every payload the platform hands over from now on, each once, on the main executor, until the
    // subscription ends. Fails when the platform offers no such service.
    [[nodiscard]] virtual std::expected<concurrency::Subscription, CrashPayloadsError> subscribe(Handler handler) = 0;
};

} // namespace orvane::platform
