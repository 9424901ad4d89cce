/*
 * Presents the technical report sheet to its QML: fixed texts, the status and build lines, the
 * dictations opt-in, errors, the sent report's number and the state of the send, copy and retry
 * buttons. Each getter reads the shared model on each call. The model's change callback emits
 * changed, so after an action is forwarded (set opt-in, send, retry, copy, close, quit), the QML
 * sees its effect once the model reports it.
 */
#include "ui/qt/settings/TechnicalReportSheetAdapter.h"

#include "orvane/settings/TechnicalDiagnosticReportSheet.h"

namespace orvane::ui {

namespace {

// Built from the pointer and an explicit size, since a string_view need not end in a null
// character.
QString reportText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An absent value becomes a null QString, which the QML shows as empty text. The build line,
// selection error, attachment status and report number all rely on this.
QString reportText(const std::optional<std::string>& text) {
    return text ? QString::fromStdString(*text) : QString();
}

} // namespace

TechnicalReportSheetAdapter::TechnicalReportSheetAdapter(std::shared_ptr<TechnicalDiagnosticReportSheet> model,
                                                         QObject* parent)
    : QObject(parent), model_(std::move(model)), subscription_(model_->onChange([this] { Q_EMIT changed(); })) {}

TechnicalReportSheetAdapter::~TechnicalReportSheetAdapter() = default;

QVariantMap TechnicalReportSheetAdapter::texts() const {
    using Sheet = TechnicalDiagnosticReportSheet;
    return {
        {"title", reportText(Sheet::kTitle)},         {"optIn", reportText(Sheet::kOptInLabel)},
        {"consent", reportText(Sheet::kConsentText)}, {"closeSymbol", reportText(Sheet::kCloseSymbol)},
        {"close", reportText(Sheet::kCloseLabel)},    {"quit", reportText(Sheet::kQuitTitle)},
    };
}

QString TechnicalReportSheetAdapter::statusText() const {
    return QString::fromStdString(model_->statusText());
}
QString TechnicalReportSheetAdapter::buildLine() const {
    return reportText(model_->buildLine());
}
bool TechnicalReportSheetAdapter::includeDictations() const {
    return model_->includeDictations();
}
bool TechnicalReportSheetAdapter::optInEnabled() const {
    return model_->optInEnabled();
}
QString TechnicalReportSheetAdapter::selectionError() const {
    return reportText(model_->selectionError());
}
QString TechnicalReportSheetAdapter::attachmentStatus() const {
    return reportText(model_->attachmentStatus());
}
// The sheet counts as sent exactly when the model has a report ID. reportNumber stays empty until
// then.
bool TechnicalReportSheetAdapter::sent() const {
    return model_->sentReportID().has_value();
}
QString TechnicalReportSheetAdapter::reportNumber() const {
    return reportText(model_->sentReportID());
}
QString TechnicalReportSheetAdapter::sendTitle() const {
    return QString::fromStdString(model_->sendButton().title);
}
bool TechnicalReportSheetAdapter::sendDisabled() const {
    return model_->sendButton().disabled;
}
QString TechnicalReportSheetAdapter::copyTitle() const {
    return QString::fromStdString(model_->copyButton().title);
}
bool TechnicalReportSheetAdapter::retryShown() const {
    return model_->retryAttachmentsButton().has_value();
}
// The retry button exists only when the model offers one. When it is absent, the title is empty
// and retryDisabled reports true, so a hidden button also reads as disabled.
QString TechnicalReportSheetAdapter::retryTitle() const {
    const auto button = model_->retryAttachmentsButton();
    return button ? QString::fromStdString(button->title) : QString();
}
bool TechnicalReportSheetAdapter::retryDisabled() const {
    const auto button = model_->retryAttachmentsButton();
    return !button || button->disabled;
}

// The setter only forwards. The QML's checkbox follows the model's value after the change
// notification, not the requested one.
void TechnicalReportSheetAdapter::setIncludeDictations(bool on) {
    model_->setIncludeDictations(on);
}
void TechnicalReportSheetAdapter::send() {
    model_->send();
}
void TechnicalReportSheetAdapter::retryAttachments() {
    model_->retryAttachments();
}
void TechnicalReportSheetAdapter::copyReportNumber() {
    model_->copyReportNumber();
}
void TechnicalReportSheetAdapter::close() {
    model_->close();
}
void TechnicalReportSheetAdapter::quit() {
    model_->quit();
}

} // namespace orvane::ui
