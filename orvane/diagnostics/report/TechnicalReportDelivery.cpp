/*
 * Closes a report's uploader when its sheet goes away, but only if no delivery has started.
 */
#include "orvane/diagnostics/report/TechnicalReportDelivery.h"

#include "orvane/diagnostics/report/TechnicalDiagnosticUploader.h"

namespace orvane {

void abandonTechnicalReportDelivery(bool deliveryStarted, TechnicalDiagnosticUploader& reportUploader) {
    if (deliveryStarted) {
        return;
    }
    reportUploader.close();
}

} // namespace orvane
