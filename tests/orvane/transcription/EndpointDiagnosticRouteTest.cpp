/*
 * Checks how an endpoint label maps to a diagnostic route. The mapping is exact and
 * case-sensitive: a different case, an underscore or an empty label gives unknown.
 */
#include "orvane/transcription/EndpointDiagnosticRoute.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace orvane;
using EndpointRoute = FriendFlowDiagnostic::Route;

namespace {

TEST(EndpointDiagnosticRoute, LabelsNameTheirRouteExactly) {
    const std::vector<std::pair<std::string, EndpointRoute>> cases{
        {"hetzner", EndpointRoute::hetznerDirect},  {"hetzner-direct", EndpointRoute::hetznerDirect},
        {"cloud-run", EndpointRoute::cloudRun},     {"Cloud-Run", EndpointRoute::unknown},
        {"hetzner_direct", EndpointRoute::unknown}, {"", EndpointRoute::unknown},
    };
    for (const auto& [label, route] : cases) {
        // The label is streamed into the failure message, so a failing case names itself.
        EXPECT_EQ(endpointDiagnosticRoute(label), route) << label;
    }
}

} // namespace
