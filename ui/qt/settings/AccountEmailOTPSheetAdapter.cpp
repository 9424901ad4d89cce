/*
 * Turns the e-mail code sheet's model into QML values. It offers fixed labels and field
 * identifiers in one texts map, the stage as a string, and getters that read the model afresh on
 * every changed. That signal is emitted through the model's onChange subscription. Typed text and
 * button presses go straight to the model, which decides what they do.
 */
#include "ui/qt/settings/AccountEmailOTPSheetAdapter.h"

#include "orvane/settings/AccountEmailOTPSheet.h"

namespace orvane::ui {

namespace {

QString emailSheetText(std::string_view text) {
    // Converts with the view's explicit length, so no terminating null is needed.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

AccountEmailOTPSheetAdapter::AccountEmailOTPSheetAdapter(std::shared_ptr<AccountEmailOTPSheet> model, QObject* parent)
    : QObject(parent), model_(std::move(model)), subscription_(model_->onChange([this] { Q_EMIT changed(); })) {}

AccountEmailOTPSheetAdapter::~AccountEmailOTPSheetAdapter() = default;

QVariantMap AccountEmailOTPSheetAdapter::texts() const {
    return {
        {"emailPlaceholder", emailSheetText(AccountEmailOTPSheet::kEmailPlaceholder)},
        {"codePlaceholder", emailSheetText(AccountEmailOTPSheet::kCodePlaceholder)},
        {"switchWarning", emailSheetText(AccountEmailOTPSheet::kSwitchWarning)},
        {"sendCode", emailSheetText(AccountEmailOTPSheet::kSendCodeTitle)},
        {"confirm", emailSheetText(AccountEmailOTPSheet::kConfirmTitle)},
        {"newCode", emailSheetText(AccountEmailOTPSheet::kNewCodeTitle)},
        {"close", emailSheetText(AccountEmailOTPSheet::kCloseTitle)},
        {"emailFieldIdentifier", emailSheetText(AccountEmailOTPSheet::kEmailFieldIdentifier)},
        {"codeFieldIdentifier", emailSheetText(AccountEmailOTPSheet::kCodeFieldIdentifier)},
    };
}

QString AccountEmailOTPSheetAdapter::stage() const {
    // Each stage maps to a fixed string. Verified breaks out and is returned after the switch,
    // which also covers any value outside the three cases.
    switch (model_->stage()) {
    case AccountEmailOTPSheet::Stage::email:
        return QStringLiteral("email");
    case AccountEmailOTPSheet::Stage::code:
        return QStringLiteral("code");
    case AccountEmailOTPSheet::Stage::verified:
        break;
    }
    return QStringLiteral("verified");
}

QString AccountEmailOTPSheetAdapter::title() const {
    // Model strings are converted from UTF-8 on every read; nothing is cached.
    return QString::fromStdString(model_->title());
}
QString AccountEmailOTPSheetAdapter::subtitle() const {
    return QString::fromStdString(model_->subtitle());
}
QString AccountEmailOTPSheetAdapter::email() const {
    return QString::fromStdString(model_->email());
}
QString AccountEmailOTPSheetAdapter::code() const {
    return QString::fromStdString(model_->code());
}
bool AccountEmailOTPSheetAdapter::showsSwitchWarning() const {
    return model_->showsSwitchWarning();
}
bool AccountEmailOTPSheetAdapter::busy() const {
    return model_->isBusy();
}
bool AccountEmailOTPSheetAdapter::sendCodeEnabled() const {
    return model_->isSendCodeEnabled();
}
bool AccountEmailOTPSheetAdapter::confirmEnabled() const {
    return model_->isConfirmEnabled();
}
bool AccountEmailOTPSheetAdapter::hasError() const {
    // Lets the view test for an error on its own, because errorMessage gives an empty string both
    // for no error and for an empty message.
    return model_->errorMessage().has_value();
}
QString AccountEmailOTPSheetAdapter::errorMessage() const {
    // value_or gives an empty string when there is no error.
    return QString::fromStdString(model_->errorMessage().value_or(""));
}
bool AccountEmailOTPSheetAdapter::showsRequestNewCode() const {
    return model_->showsRequestNewCode();
}

void AccountEmailOTPSheetAdapter::setEmail(const QString& email) {
    // The whole field text is handed over as UTF-8. What email then shows is whatever the model
    // keeps.
    model_->setEmail(email.toStdString());
}
void AccountEmailOTPSheetAdapter::setCode(const QString& code) {
    model_->setCode(code.toStdString());
}
void AccountEmailOTPSheetAdapter::sendCode() {
    model_->sendCode();
}
void AccountEmailOTPSheetAdapter::requestNewCode() {
    model_->requestNewCode();
}
void AccountEmailOTPSheetAdapter::submit() {
    model_->submit();
}
void AccountEmailOTPSheetAdapter::close() {
    // Closing is left to the model. This adapter stays alive until its owner drops it.
    model_->close();
}

} // namespace orvane::ui
