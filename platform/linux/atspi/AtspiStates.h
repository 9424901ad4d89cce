#pragma once

#include <atspi/atspi-constants.h>

#include <cstdint>
#include <initializer_list>

namespace orvane::platform::linux_host {

// An element's AT-SPI state set as the bus sends it: two 32-bit words, state n being bit n.
class AtspiStates {
public:
    AtspiStates() = default;
    AtspiStates(std::initializer_list<AtspiStateType> states) {
        for (auto state : states)
            bits_ |= bit(state);
    }
    static AtspiStates fromWords(std::uint32_t low, std::uint32_t high) {
        AtspiStates states;
        states.bits_ = (std::uint64_t{high} << 32) | low;
        return states;
    }

    bool has(AtspiStateType state) const { return (bits_ & bit(state)) != 0; }

private:
    static std::uint64_t bit(AtspiStateType state) {
        const auto index = static_cast<unsigned>(state);
        return index < 64 ? std::uint64_t{1} << index : 0;
    }

    std::uint64_t bits_ = 0;
};

} // namespace orvane::platform::linux_host
