#pragma once

#include "platform/Platform.h"

namespace orvane::platform {

// Ports to put in place of a platform's own; none keeps that port.
struct PlatformReplacements {
    HttpSessionFactory* http = nullptr;
    AacFileWriter* aacFileWriter = nullptr;
    // A log that keeps the lines a test reads (it passes them on to the platform's own).
    Log* log = nullptr;
};

// The same ports with some replaced: a tool or test that reroutes the backend's addresses to its own servers, or
// encodes with the real writer on a simulated desktop, keeps every other port as it is.
Platform withReplacedPorts(const Platform& ports, PlatformReplacements replacements);

} // namespace orvane::platform
