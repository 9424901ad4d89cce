/*
 * Drives the technical-report sheet. It folds the report uploader's published state, the optional
 * attachment uploader's state and its own flags into one change signal, and derives the status
 * text and button titles and enabled states from them. Sending freezes the opt-in and the
 * dictation selection, then spawns a coroutine on the service scope that uploads attachments only
 * once the report has an ID. Once disappeared runs, directly or from the destructor, the sheet
 * drops its observations and stops sending or retrying, and whether a delivery had started is
 * passed to abandonTechnicalReportDelivery.
 */
#include "orvane/settings/TechnicalDiagnosticReportSheet.h"

#include "concurrency/Executor.h"
#include "concurrency/ServiceScope.h"
#include "orvane/diagnostics/attachments/DiagnosticHistoryAttachmentUploader.h"
#include "orvane/diagnostics/attachments/TechnicalReportAttachmentsDelivery.h"
#include "orvane/diagnostics/report/TechnicalDiagnosticUploader.h"
#include "orvane/diagnostics/report/TechnicalReportDelivery.h"
#include "platform/Pasteboard.h"

namespace orvane {
namespace {

// The deliveries hold the uploaders and the history themselves, so they run on after the sheet is gone.
concurrency::Task<void> deliverReport(std::shared_ptr<TechnicalDiagnosticUploader> uploader,
                                      std::shared_ptr<DiagnosticHistoryAttachmentUploader> attachments,
                                      std::string body, std::shared_ptr<DiagnosticAttachmentHistory> history,
                                      bool includeDictations) {
    // The report ID is read only after this send completes.
    co_await uploader->send(std::move(body));
    // Attachments follow only an acknowledged report.
    const auto reportID = *uploader->sentReportID();
    // For example, with the opt-in off, or without an attachment uploader or history, only the
    // report is sent.
    if (includeDictations && reportID && attachments && history)
        co_await attachments->send(*reportID, std::move(history));
}

// Used by retryAttachments; it receives a copy of the already-sent report ID.
concurrency::Task<void> deliverAttachments(std::shared_ptr<DiagnosticHistoryAttachmentUploader> attachments,
                                           std::string reportID, std::shared_ptr<DiagnosticAttachmentHistory> history) {
    co_await attachments->send(std::move(reportID), std::move(history));
}

} // namespace

TechnicalDiagnosticReportSheet::TechnicalDiagnosticReportSheet(Dependencies dependencies, std::function<void()> onClose)
    : deps_(std::move(dependencies)), onClose_(std::move(onClose)) {
    // deps_.uploader is dereferenced here unconditionally, so the sheet needs a report uploader
    // from its construction.
    observeUploaders();
}

TechnicalDiagnosticReportSheet::~TechnicalDiagnosticReportSheet() {
    // disappeared returns at once once closed_ is set, so an explicit earlier call is not repeated
    // here.
    disappeared();
}

void TechnicalDiagnosticReportSheet::observeUploaders() {
    // The changed value is ignored; every observed change becomes one notify.
    const auto any = [this](const auto&) { notify(); };
    const auto& report = *deps_.uploader;
    observations_.push_back(report.isSending().onDidChange(any));
    observations_.push_back(report.sentReportID().onDidChange(any));
    observations_.push_back(report.message().onDidChange(any));
    observations_.push_back(report.canRetry().onDidChange(any));
    observations_.push_back(report.isResolvingCredentials().onDidChange(any));
    // The attachment uploader is optional; its three values are observed only when it exists.
    if (const auto* attachments = deps_.attachments.get()) {
        observations_.push_back(attachments->isSending().onDidChange(any));
        observations_.push_back(attachments->message().onDidChange(any));
        observations_.push_back(attachments->hasFrozenSelection().onDidChange(any));
    }
    observations_.push_back(includeDictations_.onDidChange(any));
    observations_.push_back(selectionError_.onDidChange(any));
    observations_.push_back(selectionFrozen_.onDidChange(any));
    observations_.push_back(deliveryStarted_.onDidChange(any));
    observations_.push_back(copied_.onDidChange(any));
}

void TechnicalDiagnosticReportSheet::notify() const {
    // Once closed, no change is emitted, even from observations still being torn down.
    if (!closed_)
        changed_.emit();
}

std::string TechnicalDiagnosticReportSheet::statusText() const {
    std::string text = *deps_.uploader->message();
    if (*deps_.uploader->isSending())
        text += kCanCloseSuffix;
    return text;
}

std::optional<std::string> TechnicalDiagnosticReportSheet::buildLine() const {
    const auto& client = deps_.prepared.report.client;
    // Without a system version no build line is shown at all.
    if (!client.macOSVersion)
        return std::nullopt;
    return "Linux " + *client.macOSVersion + " · Tavrin " + client.appVersion + " (" + client.appBuild + ")";
}

std::optional<std::string> TechnicalDiagnosticReportSheet::attachmentStatus() const {
    if (!deps_.attachments)
        return std::nullopt;
    const std::string& message = *deps_.attachments->message();
    // An empty attachment message counts as none, so no status row appears.
    return message.empty() ? std::nullopt : std::optional(message);
}

std::optional<std::string> TechnicalDiagnosticReportSheet::sentReportID() const {
    return *deps_.uploader->sentReportID();
}

TechnicalDiagnosticReportSheet::Button TechnicalDiagnosticReportSheet::sendButton() const {
    const auto& report = *deps_.uploader;
    const bool sending = *report.isSending();
    return {std::string(sending ? kSendingTitle : kSendTitle),
            sending || *report.isResolvingCredentials() || !*report.canRetry()};
}

TechnicalDiagnosticReportSheet::Button TechnicalDiagnosticReportSheet::copyButton() const {
    return {std::string(*copied_ ? kNumberCopiedTitle : kCopyNumberTitle), false};
}

std::optional<TechnicalDiagnosticReportSheet::Button> TechnicalDiagnosticReportSheet::retryAttachmentsButton() const {
    // Offered only after the report has an ID, with the opt-in on, an attachment uploader present
    // and undelivered items left.
    if (!sentReportID() || !*includeDictations_ || !deps_.attachments || !hasUndeliveredItems(*deps_.attachments))
        return std::nullopt;
    if (*deps_.attachments->isSending())
        return Button{std::string(kSendingAttachmentsTitle), true};
    return Button{std::string(kRetryAttachmentsTitle), false};
}

void TechnicalDiagnosticReportSheet::setIncludeDictations(bool on) {
    // After closing, or while optInEnabled() is false, the toggle keeps its current value.
    if (closed_ || !optInEnabled())
        return;
    includeDictations_ = on;
}

void TechnicalDiagnosticReportSheet::send() {
    // Once the report has an ID, a second send does nothing.
    if (closed_ || sentReportID() || sendButton().disabled)
        return;
    const bool include = *includeDictations_;
    auto body = deps_.prepared.reportData(include);
    if (!body) {
        // When the body cannot be built, only the error is set; the selection stays unfrozen and
        // nothing is sent.
        selectionError_ = std::string(kPreparationFailed);
        return;
    }
    selectionError_ = std::nullopt;
    // The selection is frozen before the coroutine starts, so the attachments match what was
    // chosen at the moment of sending.
    selectionFrozen_ = true;
    if (include && deps_.attachments && deps_.history)
        deps_.attachments->freezeSelection(*deps_.history);
    deliveryStarted_ = true;
    deps_.scope.spawn(deps_.main,
                      deliverReport(deps_.uploader, deps_.attachments, std::move(*body), deps_.history, include));
}

void TechnicalDiagnosticReportSheet::retryAttachments() {
    const auto button = retryAttachmentsButton();
    // The button is derived again here, so a retry is also refused while attachments are still
    // sending.
    if (closed_ || !button || button->disabled || !deps_.history)
        return;
    deliveryStarted_ = true;
    deps_.scope.spawn(deps_.main, deliverAttachments(deps_.attachments, *sentReportID(), deps_.history));
}

void TechnicalDiagnosticReportSheet::copyReportNumber() {
    const auto reportID = sentReportID();
    if (!reportID)
        return;
    // The pasteboard is cleared before the single text item is written; copied_ then keeps the
    // button's title at copied.
    deps_.pasteboard.clearContents();
    deps_.pasteboard.writeItems({platform::PasteboardItem::text(std::string(kPasteboardPrefix) + *reportID)});
    copied_ = true;
}

void TechnicalDiagnosticReportSheet::close() {
    // The host may let go of the sheet inside onClose: nothing of it is touched afterwards.
    const auto onClose = onClose_;
    if (onClose)
        onClose();
}

void TechnicalDiagnosticReportSheet::quit() {
    // The terminate action and the executor are copied before close, which may destroy the sheet;
    // termination is posted, so it runs after close has returned.
    auto terminate = deps_.terminateApplication;
    concurrency::Executor& main = deps_.main;
    close();
    main.post([terminate = std::move(terminate)] {
        if (terminate)
            terminate();
    });
}

void TechnicalDiagnosticReportSheet::disappeared() {
    if (closed_)
        return;
    closed_ = true;
    observations_.clear();
    if (deps_.attachments)
        abandonTechnicalReportDelivery(*deliveryStarted_, *deps_.uploader, *deps_.attachments);
    else
        abandonTechnicalReportDelivery(*deliveryStarted_, *deps_.uploader);
}

} // namespace orvane
