#pragma once

#include "orvane/diagnostics/evidence/InstallationLocation.h"
#include "platform/PropertyValue.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class FileSystem;
class Process;
} // namespace platform

// Who the running application is, in content-free form, for the lifecycle records and the technical report.
struct AppProcessIdentity {
    std::optional<int> processIdentifier;
    std::optional<std::string> appVersion;
    std::optional<std::string> appBuild;
    InstallationLocation installationLocation = InstallationLocation::other;

    friend bool operator==(const AppProcessIdentity&, const AppProcessIdentity&) = default;
};

// The text itself when it is 1 to 64 bytes of ASCII letters, digits, ".", "_", "+" and "-"; none otherwise.
std::optional<std::string> boundedVersionString(std::optional<std::string_view> text);

// The bundle version ("CFBundleVersion", a version text), followed by "-" and the first 12 digits of the source
// revision ("TavrinSourceGitSHA") when that is 40 lower-case hexadecimal digits and the whole stays a version text.
std::optional<std::string> appBuildIdentifier(const std::optional<platform::PropertyValue::Dictionary>& info);

// Where a bundle path (symbolic links already resolved) lies: in a translocation folder, under "/Applications/",
// under the user's own Applications folder, on a mounted volume, or elsewhere. The home folder is resolved here when
// that succeeds.
InstallationLocation classifyInstallationLocation(const std::filesystem::path& bundlePath,
                                                  const std::filesystem::path& homeDirectory,
                                                  const platform::FileSystem& fileSystem);

// The running process's identifier, version, build and installation location.
AppProcessIdentity currentAppProcessIdentity(const platform::Process& process, const platform::FileSystem& fileSystem);

} // namespace orvane
