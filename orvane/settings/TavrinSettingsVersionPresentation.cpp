/*
 * Reads the bundle's short version from the process info, falling back to "Unknown" when the key
 * is absent or not a string.
 */
#include "orvane/settings/TavrinSettingsVersionPresentation.h"

#include "platform/Process.h"

namespace orvane {

TavrinSettingsVersionPresentation TavrinSettingsVersionPresentation::of(const platform::Process& process) {
    const std::optional<platform::PropertyValue> value = process.infoValue(kVersionKey);
    const std::string* text = value ? value->asString() : nullptr;
    return {text ? *text : std::string(kUnknownVersion)};
}

} // namespace orvane
