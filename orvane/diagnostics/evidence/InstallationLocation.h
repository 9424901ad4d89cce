#pragma once

#include <optional>
#include <string_view>

namespace orvane {

// Where the application bundle was launched from, as the lifecycle records store it.
enum class InstallationLocation { systemApplications, userApplications, mountedVolume, appTranslocation, other };

std::string_view rawValue(InstallationLocation location);
// Exact, case-sensitive; none for any other text.
std::optional<InstallationLocation> installationLocationFromRaw(std::string_view raw);

} // namespace orvane
