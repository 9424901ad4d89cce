#include "platform/Process.h"

namespace orvane::platform {

std::optional<std::string> Process::infoString(std::string_view key) const {
    auto value = infoValue(key);
    if (!value || !value->asString())
        return std::nullopt;
    return *value->asString();
}

std::optional<bool> Process::infoBool(std::string_view key) const {
    auto value = infoValue(key);
    if (!value)
        return std::nullopt;
    return value->asBool();
}

} // namespace orvane::platform
