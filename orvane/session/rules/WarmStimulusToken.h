#pragma once

#include <cstdint>
#include <string>

namespace orvane {

// What the accessibility warm-up fired at a press reported: its generation, the process it stimulated and the outcome
// at press ("off", "blocked_" followed by the reason, or "fired"). Carried unchanged from the press to the delivery.
struct WarmStimulusToken {
    std::uint64_t generation = 0;
    std::int32_t pid = 0;
    std::string pressOutcome;

    friend bool operator==(const WarmStimulusToken&, const WarmStimulusToken&) = default;
};

} // namespace orvane
