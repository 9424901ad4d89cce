#pragma once

#include "platform/PropertyValue.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace orvane::platform {
class Workspace;
}

namespace orvane {

// The short version of the application that received a delivery, for its telemetry: "CFBundleShortVersionString"
// of the bundle's Info file, or "nil". Answers are kept per process identifier for as long as the running
// application is demonstrably the same (same bundle location and launch date), so the Info file is read once per
// launch. One per process run, owned by its caller; main thread.
class HostAppVersionLookup {
public:
    static constexpr std::size_t kCapacity = 64;

    struct CacheEntry {
        std::optional<std::filesystem::path> bundleURL;
        std::optional<std::chrono::system_clock::time_point> launchDate;
        std::string token;

        // Same launch date (an unknown one never matches) and the same bundle location or none on both sides.
        bool matches(const std::optional<std::filesystem::path>& currentBundleURL,
                     const std::optional<std::chrono::system_clock::time_point>& currentLaunchDate) const;
    };

    explicit HostAppVersionLookup(const platform::Workspace& workspace) : workspace_(workspace) {}

    // "nil" for no process, a process identifier below 1, an application that is gone or one without a usable
    // short version.
    std::string versionToken(std::optional<std::int32_t> processIdentifier);

    // The dictionary of the bundle's "Contents/Info.plist"; none when the file is missing, unreadable or no
    // dictionary.
    std::optional<platform::PropertyValue::Dictionary> readInfoPlist(const std::filesystem::path& bundleURL) const;
    // The non-empty short version string of the dictionary, else "nil".
    static std::string shortVersionToken(const std::optional<platform::PropertyValue::Dictionary>& info);

    std::size_t cacheSize() const { return cache_.size(); }

private:
    const platform::Workspace& workspace_;
    std::map<std::int32_t, CacheEntry> cache_;
};

} // namespace orvane
