/*
 * Closes the report uploader only when delivery never started. Once delivery has started, the
 * uploader is left alone.
 */
#include "orvane/diagnostics/TechnicalReportDelivery.h"

#include "orvane/diagnostics/TechnicalDiagnosticUploader.h"

namespace orvane {

void abandonTechnicalReportDelivery(bool deliveryStarted, TechnicalDiagnosticUploader& reportUploader) {
    if (deliveryStarted) {
        return;
    }
    reportUploader.close();
}

} // namespace orvane
