/*
 * Asserts the main thread, then returns the technical report component's task that prepares a
 * diagnostic report.
 */
#include "orvane/session/coordinator/DictationSessionCoordinator.h"

namespace orvane {

concurrency::Task<std::optional<PreparedDictationTechnicalReport>>
DictationSessionCoordinator::prepareTechnicalDiagnosticReport() {
    assertOnMain();
    return technicalReport_.prepareTechnicalDiagnosticReport();
}

} // namespace orvane
