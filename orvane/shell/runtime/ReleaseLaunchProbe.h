#pragma once

#include <string_view>

namespace orvane {
namespace platform {
class Process;
}

inline constexpr std::string_view kReleaseLaunchProbeVariable = "TAVRIN_RELEASE_LAUNCH_PROBE";
inline constexpr std::string_view kReleaseLaunchProbeNonceVariable = "TAVRIN_RELEASE_LAUNCH_PROBE_NONCE";
inline constexpr std::string_view kReleaseLaunchProbeAnswerPrefix = "TAVRIN_RELEASE_LAUNCH_OK:";
inline constexpr std::string_view kReleaseLaunchProbeFailureMessage =
    "Release launch probe nonce is missing or malformed.\n";

enum class ReleaseLaunchProbeOutcome {
    normalStart, // not asked: the launch goes on
    answered,    // the nonce line is on standard output and the process was asked to exit with 0
    refused,     // the failure line is on standard error and the process was asked to exit with 1
};

// Lets an outside caller check that a build starts at all: asked through the environment, it echoes the caller's
// nonce and ends the process before any window, lease, log line or file exists. It writes nothing else, so it also
// answers while another copy runs. A nonce is accepted only in the canonical upper-case UUID form, so a caller cannot
// smuggle anything but 36 fixed characters onto standard output.
ReleaseLaunchProbeOutcome runReleaseLaunchProbe(platform::Process& process);

} // namespace orvane
