#pragma once

#include <map>
#include <string>

namespace orvane {

// A flat set of diagnostic fields, key to value. Keys iterate in ascending byte order, which is the order in which the
// bounded encoders consider them.
using DiagnosticFields = std::map<std::string, std::string, std::less<>>;

} // namespace orvane
