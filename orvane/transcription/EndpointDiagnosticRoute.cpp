/*
 * Maps an endpoint label to its diagnostic route by exact text comparison; any label other than
 * the three known ones yields unknown.
 */
#include "orvane/transcription/EndpointDiagnosticRoute.h"

namespace orvane {

FriendFlowDiagnostic::Route endpointDiagnosticRoute(std::string_view label) {
    if (label == "hetzner" || label == "hetzner-direct") {
        return FriendFlowDiagnostic::Route::hetznerDirect;
    }
    if (label == "cloud-run") {
        return FriendFlowDiagnostic::Route::cloudRun;
    }
    return FriendFlowDiagnostic::Route::unknown;
}

} // namespace orvane
