#pragma once

#include <span>

namespace orvane {

// The root mean square of the samples, in single precision throughout; 0 for no samples.
float rootMeanSquare(std::span<const float> samples);

} // namespace orvane
