#pragma once

#include "platform/Uuid.h"

#include <optional>

namespace orvane {

// Whether the capture of a tap-to-lock session is still being brought up, and whether the user already tapped again
// to stop it meanwhile (then the session is finalized as soon as the bring-up completes).
struct TapToggleBringUpState {
    struct Phase {
        enum class Kind { starting, stopRequested, idle };

        static Phase starting(platform::Uuid sessionID) { return {Kind::starting, sessionID}; }
        static Phase stopRequested(platform::Uuid sessionID) { return {Kind::stopRequested, sessionID}; }
        static Phase idle() { return {Kind::idle, std::nullopt}; }

        Kind kind = Kind::idle;
        // The session of `starting` and `stopRequested`; none for `idle`.
        std::optional<platform::Uuid> sessionID;

        friend bool operator==(const Phase&, const Phase&) = default;
    };

    Phase phase = Phase::idle();

    bool isIdle() const { return phase.kind == Phase::Kind::idle; }

    friend bool operator==(const TapToggleBringUpState&, const TapToggleBringUpState&) = default;
};

} // namespace orvane
