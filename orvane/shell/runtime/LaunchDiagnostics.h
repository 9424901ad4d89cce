#pragma once

#include <memory>

namespace orvane {

class AppLifecycleDiagnostics;
class DiagnosticRuntimeEvidence;

// This launch's diagnostic evidence, made once by the process entry before the application object: the lifecycle
// record (whose launch identifier the trace and the evidence carry too) and the runtime evidence. Handed to the
// bootstrap, the graph and, through the graph, the technical report.
struct LaunchDiagnostics {
    AppLifecycleDiagnostics& lifecycle;
    std::shared_ptr<DiagnosticRuntimeEvidence> evidence;
};

} // namespace orvane
