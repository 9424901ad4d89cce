#pragma once

#include "orvane/injection/rescues/SafariColdInjectResolution.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/TimedAXRead.h"
#include "platform/Log.h"

#include <optional>
#include <set>
#include <string>

namespace orvane {

// When Safari's captured focus is a cold container, looks under `root` (the captured element when absent) for the
// page's one obvious composer: only a walk that finished within its limits and found exactly one settable text area
// inside the main landmark resolves. Every outcome is logged at error level; timeouts end at 1.0 s. Main thread.
struct SafariColdInjectSubstitute {
    static const HostFamilySet& safariBundleIDs();
    // The captured roles of the cold-container preflight: "AXGroup" and "AXWebArea".
    static const std::set<std::string, std::less<>>& containerRoles();

    static std::optional<SafariColdInjectResolution> resolve(const AXReadContext& context,
                                                             const FocusedElementCapture& capture,
                                                             const std::optional<platform::AXElement>& root,
                                                             std::int32_t ownPid, const platform::Logger& logger);
};

} // namespace orvane
