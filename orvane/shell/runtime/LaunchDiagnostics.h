#pragma once

#include <memory>

namespace orvane {

class AppLifecycleDiagnostics;
class DiagnosticRuntimeEvidence;

// This launch's diagnostic evidence, made once by the process entry before the application object: the lifecycle
// record (whose launch identifier the trace and the evidence carry too) and the runtime evidence. Handed to the
// bootstrap, the graph and, through the graph, the technical report.
// Stops the runtime evidence as it goes: the evidence's queue may keep the object alive a little longer, and the
// private files it writes through are made before this and go right after it.
struct LaunchDiagnostics {
    ~LaunchDiagnostics();

    AppLifecycleDiagnostics& lifecycle;
    std::shared_ptr<DiagnosticRuntimeEvidence> evidence;
};

} // namespace orvane
