#pragma once

#include <cstdint>

namespace orvane {

// Fixed when the capture service is made; the application uses these values wherever it builds one.
struct AudioCaptureConfiguration {
    // How much audio the ring keeps; older audio gives way to newer.
    double ringBufferDurationSeconds = 660;
    // The longest recording before the owner is told to stop (settings may change it per capture).
    double maxRecordingDurationSeconds = 600;
    // Frames asked for per engine tap buffer.
    std::uint32_t tapBufferSize = 1024;
};

} // namespace orvane
