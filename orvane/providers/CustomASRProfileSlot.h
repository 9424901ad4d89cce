#pragma once

#include <compare>
#include <cstdint>
#include <string>

namespace orvane {

// One numbered custom speech-to-text profile. Slot numbers are positive; slot 1 always exists.
struct CustomASRProfileSlot {
    std::int64_t rawValue = 1;

    // The name the settings show: "Custom " and the number.
    std::string screenName() const { return "Custom " + std::to_string(rawValue); }

    friend auto operator<=>(const CustomASRProfileSlot&, const CustomASRProfileSlot&) = default;
};

} // namespace orvane
