#pragma once

#include "platform/Uuid.h"

#include <string>

namespace orvane {

// Ties what the capture service reports while it stops a capture to the session that asked for the stop; fixed when
// the stop is requested.
struct AudioCaptureStopTraceBinding {
    platform::Uuid sessionID;
    friend bool operator==(const AudioCaptureStopTraceBinding&, const AudioCaptureStopTraceBinding&) = default;
};

// One stop event on its way from the capture side to the session trace.
struct AudioCaptureStopTraceEvent {
    std::string name;
    platform::Uuid sessionID;
    std::string details;
    friend bool operator==(const AudioCaptureStopTraceEvent&, const AudioCaptureStopTraceEvent&) = default;
};

} // namespace orvane
