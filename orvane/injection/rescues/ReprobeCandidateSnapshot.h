#pragma once

#include "platform/Accessibility.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane {

// A text input under a paste target as it read before the paste, so that afterwards the element the text landed in
// can be told from the others.
struct ReprobeCandidateSnapshot {
    platform::AXElement element;
    std::string role;
    std::optional<std::string> preValue = std::nullopt;
    std::optional<std::int64_t> preNumChars = std::nullopt;

    friend bool operator==(const ReprobeCandidateSnapshot&, const ReprobeCandidateSnapshot&) = default;
};

} // namespace orvane
