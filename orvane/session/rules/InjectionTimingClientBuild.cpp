/*
 * Reads the process's CFBundleVersion Info string for timing traces, falling back to the
 * unknown-build marker.
 */
#include "orvane/session/rules/InjectionTimingClientBuild.h"

#include "platform/Process.h"

namespace orvane {

std::string injectionTimingClientBuild(const platform::Process& process) {
    return process.infoString("CFBundleVersion").value_or(std::string(kInjectionTimingUnknownBuild));
}

} // namespace orvane
