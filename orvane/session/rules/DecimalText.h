#pragma once

#include <string>

namespace orvane {

// `value` with exactly `fractionDigits` digits after the point, as printf's "%.Nf" writes it (halfway cases follow
// the C library's rounding).
std::string fixedDecimalText(double value, int fractionDigits);

// The shortest text that reads back as the same value: "0.005", "0.35", "5" (never an exponent for the magnitudes
// a capture produces, but one when the value needs it).
std::string shortestDecimalText(float value);
std::string shortestDecimalText(double value);

} // namespace orvane
