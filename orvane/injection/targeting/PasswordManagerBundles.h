#pragma once

#include "orvane/injection/targeting/HostFamilies.h"

namespace orvane {

// Password managers: their fields never receive dictation.
const HostFamilySet& passwordManagerBundleIDs();

} // namespace orvane
