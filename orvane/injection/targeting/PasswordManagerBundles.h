#pragma once

#include <set>
#include <string>

namespace orvane {

// Password managers: their fields never receive dictation.
const std::set<std::string, std::less<>>& passwordManagerBundleIDs();

} // namespace orvane
