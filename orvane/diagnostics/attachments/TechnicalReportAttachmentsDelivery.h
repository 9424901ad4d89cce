#pragma once

namespace orvane {
class DiagnosticHistoryAttachmentUploader;
class TechnicalDiagnosticUploader;

// The report sheet went away. Before any delivery started both its uploaders are closed (an attempt or a run in
// progress ends); once a delivery has started nothing is cancelled and both run to their end without the sheet.
void abandonTechnicalReportDelivery(bool deliveryStarted, TechnicalDiagnosticUploader& reportUploader,
                                    DiagnosticHistoryAttachmentUploader& attachmentUploader);

// Whether the sheet still has attachments to offer a retry for.
bool hasUndeliveredItems(const DiagnosticHistoryAttachmentUploader& attachmentUploader);

} // namespace orvane
