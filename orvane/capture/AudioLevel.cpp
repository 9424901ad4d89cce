/*
 * Computes a sample block's level as its root mean square, summing the squares in float.
 */
#include "orvane/capture/AudioLevel.h"

#include <cmath>

namespace orvane {

float rootMeanSquare(std::span<const float> samples) {
    if (samples.empty())
        return 0;
    float sum = 0;
    for (float sample : samples)
        sum += sample * sample;
    return std::sqrt(sum / static_cast<float>(samples.size()));
}

} // namespace orvane
