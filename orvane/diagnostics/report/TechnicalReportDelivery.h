#pragma once

namespace orvane {
class TechnicalDiagnosticUploader;

// The report sheet went away. Before any delivery started its uploader is closed, ending an attempt in progress;
// once a delivery has started nothing is cancelled and it runs to its end without the sheet.
void abandonTechnicalReportDelivery(bool deliveryStarted, TechnicalDiagnosticUploader& reportUploader);

} // namespace orvane
