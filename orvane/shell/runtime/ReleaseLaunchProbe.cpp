/*
 * Checks the environment for the probe request. When asked, it answers on standard output or
 * refuses on standard error, and exits before the normal launch.
 */
#include "orvane/shell/runtime/ReleaseLaunchProbe.h"

#include "platform/Process.h"
#include "platform/Uuid.h"

#include <string>

namespace orvane {

namespace {

bool isCanonicalNonce(const std::string& value) {
    const auto parsed = platform::Uuid::parse(value);
    // Comparing the input with its upper-case canonical form rejects lower-case or other spellings
    // that still parse.
    return parsed && parsed->upperString() == value;
}

} // namespace

ReleaseLaunchProbeOutcome runReleaseLaunchProbe(platform::Process& process) {
    // With no environment at all, no variable can be set, so the lookups are skipped.
    if (process.environment().empty())
        return ReleaseLaunchProbeOutcome::normalStart;
    const auto asked = process.environmentValue(kReleaseLaunchProbeVariable);
    if (!asked || *asked != "1")
        return ReleaseLaunchProbeOutcome::normalStart;

    const auto nonce = process.environmentValue(kReleaseLaunchProbeNonceVariable);
    if (!nonce || !isCanonicalNonce(*nonce)) {
        process.writeStandardError(kReleaseLaunchProbeFailureMessage);
        process.exit(1);
        return ReleaseLaunchProbeOutcome::refused;
    }
    std::string line(kReleaseLaunchProbeAnswerPrefix);
    line += *nonce;
    line += '\n';
    process.writeStandardOutput(line);
    process.exit(0);
    return ReleaseLaunchProbeOutcome::answered;
}

} // namespace orvane
