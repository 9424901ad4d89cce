#pragma once

#include "orvane/injection/targeting/AnchorProviders.h"
#include "orvane/injection/targeting/InjectionRecords.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// The last decision before a transcript is delivered: the element focused right now, if it can be shown to be a safe
// text target of the frontmost application, or else no automatic delivery (manual paste) with a reason. Stricter than
// the release anchor: it needs a frontmost application with a non-empty bundle identifier and reads the frontmost
// application again after the capture, so that a focus change during the capture is caught. Main thread.
class FinalFocusAnchorResolver {
public:
    struct Resolution {
        enum class Kind { manual, accepted };
        Kind kind = Kind::manual;
        // manual: why, where the text would have gone, and how long the capture took when one was attempted.
        std::string reason = {};
        std::optional<std::string> destinationBundleID = std::nullopt;
        std::optional<std::int64_t> captureElapsedMs = std::nullopt;
        // accepted.
        std::optional<FocusedElementCapture> capture = std::nullopt;
        double captureStartUptimeSeconds = 0;

        friend bool operator==(const Resolution&, const Resolution&) = default;
    };

    explicit FinalFocusAnchorResolver(AnchorProviders providers) : providers_(std::move(providers)) {}

    Resolution resolve() const;

private:
    AnchorProviders providers_;
};

// What the session takes over from a final-focus resolution.
struct FinalFocusAnchorApplication {
    struct State {
        // The delivery target from now on; none: manual delivery.
        std::optional<FocusedElementCapture> target = std::nullopt;
        // Always fresh: the capture's start, or the moment of the manual decision.
        InjectionAnchor anchor = InjectionAnchor::press();
        bool startedWithOwnAppFocus = false;
        std::string decision = {};

        // `nowUptimeSeconds` is read right after resolving. An accepted target clears the own-focus start; a manual
        // decision leaves it as it was.
        static State make(const FinalFocusAnchorResolver::Resolution& resolution, bool startedWithOwnAppFocus,
                          double nowUptimeSeconds);

        friend bool operator==(const State&, const State&) = default;
    };
};

} // namespace orvane
