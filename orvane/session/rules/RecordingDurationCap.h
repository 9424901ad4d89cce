#pragma once

#include <cstdint>
#include <optional>

namespace orvane {

// The longest a recording may run, in seconds: the stored override when there is one, else the configured maximum;
// at least 5 s, and at most the capture ring's length less 5 s. The capture service caps its own captures by the
// same rule.
double recordingDurationCapSeconds(std::optional<std::int64_t> overrideSeconds, double configuredMaximumSeconds,
                                   double ringBufferSeconds);

} // namespace orvane
