/*
 * Joins the report sheet's two uploaders: abandoning before a delivery starts reaches both of
 * them, and the retry question is answered by the attachment uploader alone.
 */
#include "orvane/diagnostics/attachments/TechnicalReportAttachmentsDelivery.h"

#include "orvane/diagnostics/attachments/DiagnosticHistoryAttachmentUploader.h"
#include "orvane/diagnostics/report/TechnicalDiagnosticUploader.h"
#include "orvane/diagnostics/report/TechnicalReportDelivery.h"

namespace orvane {

void abandonTechnicalReportDelivery(bool deliveryStarted, TechnicalDiagnosticUploader& reportUploader,
                                    DiagnosticHistoryAttachmentUploader& attachmentUploader) {
    if (deliveryStarted) {
        return;
    }
    // This line runs only when no delivery has started, so false is passed on to the report
    // uploader's own overload.
    abandonTechnicalReportDelivery(false, reportUploader);
    attachmentUploader.close();
}

bool hasUndeliveredItems(const DiagnosticHistoryAttachmentUploader& attachmentUploader) {
    return attachmentUploader.hasPendingItems();
}

} // namespace orvane
