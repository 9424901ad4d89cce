#pragma once

#include "platform/Accessibility.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// The one settable text area inside the page's main landmark that replaces a cold Safari container as the target,
// with the facts of the walk that found it.
struct SafariColdInjectResolution {
    platform::AXElement element;
    // Always "AXTextArea".
    std::string role = "AXTextArea";
    std::optional<std::string> subrole = std::nullopt;
    bool focused = false;
    int depth = 0;
    // Text inputs of any role the walk found.
    int totalEditable = 0;
    // Qualifying text areas: 1 for every resolution.
    int underMainSettable = 1;
    int visited = 0;
    std::int64_t elapsedMs = 0;
    // Always "drained": only a walk that finished can resolve.
    std::string termination = "drained";

    friend bool operator==(const SafariColdInjectResolution&, const SafariColdInjectResolution&) = default;
};

} // namespace orvane
