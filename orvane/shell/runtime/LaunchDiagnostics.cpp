/*
 * Stopping needs the evidence's full type, which only this file includes.
 */
#include "orvane/shell/runtime/LaunchDiagnostics.h"

#include "orvane/diagnostics/evidence/DiagnosticRuntimeEvidence.h"

namespace orvane {

LaunchDiagnostics::~LaunchDiagnostics() {
    if (evidence) {
        evidence->stop();
    }
}

} // namespace orvane
