#pragma once

#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class Process;
}

// The build number every delivery's timing trace reports under "client_build": the bundle's "CFBundleVersion" Info
// value when it is text, else "n/a". The session reads it once, at construction, and keeps it for the run.
inline constexpr std::string_view kInjectionTimingUnknownBuild = "n/a";
std::string injectionTimingClientBuild(const platform::Process& process);

} // namespace orvane
