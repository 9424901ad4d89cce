#pragma once

#include "orvane/diagnostics/journal/FriendFlowDiagnostic.h"

#include <string_view>

namespace orvane {

// The route a feature-flow diagnostic names for an endpoint label: "hetzner" and "hetzner-direct" are the direct
// server, "cloud-run" the managed proxy, anything else unknown. Labels compare exactly, letter case included.
FriendFlowDiagnostic::Route endpointDiagnosticRoute(std::string_view label);

} // namespace orvane
