#pragma once

#include "orvane/injection/targeting/TimedAXRead.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// The text facts of an element taken just before an Electron paste, so that the observation afterwards can tell
// whether the pasted text arrived there. A failed or mistyped read leaves its field absent.
struct ElectronLandingBaseline {
    // Length of "AXValue" in UTF-16 units.
    std::optional<std::int64_t> valueLength = std::nullopt;
    std::optional<std::int64_t> numberOfCharacters = std::nullopt;
    std::optional<platform::AXTextRange> selectedRange = std::nullopt;

    // Reads the three attributes through the timed read. Main thread.
    static ElectronLandingBaseline capture(const AXReadContext& context, const platform::AXElement& element);
    // "len=…,num=…,range=location:length", "nil" for what is absent.
    std::string description() const;

    friend bool operator==(const ElectronLandingBaseline&, const ElectronLandingBaseline&) = default;
};

} // namespace orvane
