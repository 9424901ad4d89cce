/*
 * Checks bundle identifiers against the supervisor's accepted list and tests UUID text for the
 * canonical form.
 */
#include "shared/MemorySupervisorIdentifiers.h"

#include "platform/Uuid.h"

#include <algorithm>

namespace orvane {

bool isMemorySupervisorAcceptedBundleIdentifier(std::string_view bundleIdentifier) {
    return std::ranges::find(memorySupervisorAcceptedBundleIdentifiers, bundleIdentifier) !=
           memorySupervisorAcceptedBundleIdentifiers.end();
}

bool isCanonicalLowercaseUUID(std::string_view text) {
    if (text.size() != 36)
        return false;
    if (std::ranges::any_of(text, [](char c) { return c >= 'A' && c <= 'Z'; }))
        return false;
    const std::optional<platform::Uuid> parsed = platform::Uuid::parse(text);
    // Parsing and then comparing with the lower-case rendering refuses any text that the parser
    // accepts but would write differently.
    return parsed && parsed->lowerString() == text;
}

} // namespace orvane
