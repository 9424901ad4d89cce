#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class FileSystem;
class Process;
class Workspace;
} // namespace platform

// Whether the running bundle sits where it may run from: not under App Translocation (the system's randomised
// read-only copy of a downloaded application) and not on a read-only volume; and where an installed copy already
// is, so that installation help can tell "install first" from "open the installed copy". Holds no state, decides
// nothing about the launch, and reports trouble as absent or unknown values, never as an error: an installation
// check must not be the reason an application cannot start.
struct AppInstallationPolicy {
    enum class HelpReason { translocated, readOnly };

    struct Source {
        std::optional<std::string> canonicalPath; // the bundle path with every link resolved
        bool isTranslocated = false;
        std::optional<bool> isReadOnly; // none: the volume's flags could not be read

        friend bool operator==(const Source&, const Source&) = default;
    };

    enum class LeaseDisposition {
        acquired,   // this process holds the single-instance lease
        held,       // another process holds the lock on the lease file
        unavailable // no lease could be used; the launch goes on without single-instance protection
    };

    static constexpr std::string_view kTranslocationComponent = "AppTranslocation";
    static constexpr std::string_view kApplicationsDirectory = "/Applications";

    // Where the main bundle runs from.
    static Source currentSource(const platform::Process& process, const platform::FileSystem& fileSystem);
    // True read-only, false writable, none unknown.
    static std::optional<bool> isReadOnlyVolume(const platform::FileSystem& fileSystem,
                                                const std::filesystem::path& path);
    // The copy of this application in `applicationsDirectory` under the running bundle's current name, when it is a
    // valid copy other than the running one: the same bundle identifier and an executable that stays inside the
    // copy's executable folder.
    static std::optional<std::filesystem::path> installedCopyURL(const platform::Workspace& workspace,
                                                                 const platform::FileSystem& fileSystem,
                                                                 const std::filesystem::path& bundleURL,
                                                                 std::optional<std::string_view> bundleIdentifier,
                                                                 const std::filesystem::path& applicationsDirectory);
    // Translocation wins over a read-only volume; an unknown read-only state is no reason.
    static std::optional<HelpReason> helpReason(const Source& source);
    // Any component of the standardised path is the translocation folder.
    static bool isTranslocatedPath(const std::filesystem::path& path);
};

std::string_view rawValue(AppInstallationPolicy::LeaseDisposition disposition);

} // namespace orvane
