#pragma once

#include <string>

namespace orvane {
namespace platform {
class Process;
}

// The version the Account page shows: the bundle's "CFBundleShortVersionString", or "Unknown" when it is missing or
// is not text.
struct TavrinSettingsVersionPresentation {
    static constexpr const char* kVersionKey = "CFBundleShortVersionString";
    static constexpr const char* kUnknownVersion = "Unknown";

    std::string shortVersion;

    static TavrinSettingsVersionPresentation of(const platform::Process& process);
};

} // namespace orvane
