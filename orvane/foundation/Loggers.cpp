/*
 * Builds platform loggers that all share one subsystem: the bundle identifier, or the product
 * identifier when there is none. make creates the fixed set of categories, and makeLogger creates
 * one extra category under the same subsystem.
 */
#include "orvane/foundation/Loggers.h"

#include "platform/Process.h"
#include "shared/BundleIdentifiers.h"

namespace orvane {

std::string loggerSubsystem(const platform::Process& process) {
    return process.bundleIdentifier().value_or(std::string(kProductBundleIdentifier));
}

Loggers Loggers::make(platform::Log& log, const platform::Process& process) {
    // The subsystem is worked out once and passed to each of the eight loggers, so within one make
    // call they cannot differ.
    const std::string subsystem = loggerSubsystem(process);
    return Loggers{
        .app = platform::Logger(log, subsystem, "app"),
        .asr = platform::Logger(log, subsystem, "asr"),
        .auth = platform::Logger(log, subsystem, "auth"),
        .audio = platform::Logger(log, subsystem, "audio"),
        .cloud = platform::Logger(log, subsystem, "cloud"),
        .injection = platform::Logger(log, subsystem, "injection"),
        .hotkey = platform::Logger(log, subsystem, "hotkey"),
        .state = platform::Logger(log, subsystem, "state"),
    };
}

platform::Logger Loggers::makeLogger(platform::Log& log, const platform::Process& process, std::string category) {
    return platform::Logger(log, loggerSubsystem(process), std::move(category));
}

} // namespace orvane
