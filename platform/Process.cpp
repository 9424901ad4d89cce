/*
 * Typed Info reads built on infoValue: a missing key or a value of another type gives none.
 */
#include "platform/Process.h"

#include "platform/VariantAccess.h"

namespace orvane::platform {

std::optional<std::string> Process::infoString(std::string_view key) const {
    auto value = infoValue(key);
    return value ? optionalCopy(value->asString()) : std::nullopt;
}

std::optional<bool> Process::infoBool(std::string_view key) const {
    auto value = infoValue(key);
    if (!value)
        return std::nullopt;
    return value->asBool();
}

} // namespace orvane::platform
