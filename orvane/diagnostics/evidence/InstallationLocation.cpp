/*
 * Converts each installation location to and from the text that lifecycle records store, through
 * one shared table with a row for each of the five enumerators.
 */
#include "orvane/diagnostics/evidence/InstallationLocation.h"

#include "orvane/records/RawValueTable.h"

#include <array>

namespace orvane {
namespace {

// With one distinct text per enumerator, rawValue and installationLocationFromRaw undo each other
// for these five texts.
constexpr std::array<rawvalues::Row<InstallationLocation>, 5> kLocations = {{
    {InstallationLocation::systemApplications, "system_applications"},
    {InstallationLocation::userApplications, "user_applications"},
    {InstallationLocation::mountedVolume, "mounted_volume"},
    {InstallationLocation::appTranslocation, "app_translocation"},
    {InstallationLocation::other, "other"},
}};

} // namespace

std::string_view rawValue(InstallationLocation location) {
    return rawvalues::rawOf(kLocations, location);
}

std::optional<InstallationLocation> installationLocationFromRaw(std::string_view raw) {
    return rawvalues::fromRaw(kLocations, raw);
}

} // namespace orvane
