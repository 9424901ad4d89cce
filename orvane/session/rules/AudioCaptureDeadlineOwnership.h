#pragma once

#include "platform/Uuid.h"

#include <optional>

namespace orvane {

// The session that owns the armed wall-clock recording deadline; a deadline that fires for another session does
// nothing.
struct AudioCaptureDeadlineOwnership {
    std::optional<platform::Uuid> sessionID;

    friend bool operator==(const AudioCaptureDeadlineOwnership&, const AudioCaptureDeadlineOwnership&) = default;
};

} // namespace orvane
