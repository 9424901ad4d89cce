#pragma once

#include "orvane/injection/targeting/AnchorProviders.h"
#include "orvane/injection/targeting/ReleaseAnchorPolicy.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// Checks a credible move against the live system at the end of recording: the same application must still be
// frontmost, it may not be secure or this application, a terminal needs terminal input to be allowed, and a fresh
// capture of its focused element must belong to that very application. A refusal stops before any later provider is
// asked, so no capture is taken of a target that is refused anyway. Main thread.
class ReleaseAnchorResolver {
public:
    struct Resolution {
        enum class Kind { keepPress, freshBlockedSecure, freshTerminalHUD, freshAccepted };
        Kind kind = Kind::keepPress;
        // keepPress and freshBlockedSecure.
        std::string reason = {};
        // freshTerminalHUD.
        std::optional<std::string> bundleID = std::nullopt;
        // freshAccepted.
        std::optional<FocusedElementCapture> capture = std::nullopt;
        std::int64_t dwellMs = 0;
        std::int64_t captureElapsedMs = 0;
        double captureStartUptimeSeconds = 0;

        friend bool operator==(const Resolution&, const Resolution&) = default;
    };

    explicit ReleaseAnchorResolver(AnchorProviders providers) : providers_(std::move(providers)) {}

    Resolution resolve(const ReleaseAnchorPolicy::Intent& intent) const;

private:
    AnchorProviders providers_;
};

} // namespace orvane
