/*
 * Hosts the account sheets for QML. Each time the presenter reports a change, it builds a new
 * sheet adapter and exposes it as emailSheet. It also relays the browser entry's active flag and
 * message through one signal. The presenter and browser entry are held by reference and must
 * outlive this object, whose subscriptions last until it is destroyed.
 */
#include "ui/qt/settings/AccountSheetsHostAdapter.h"

#include "orvane/settings/AccountEmailSheetPresenter.h"
#include "orvane/settings/DirectBrowserAccountEntry.h"
#include "ui/qt/settings/AccountEmailOTPSheetAdapter.h"

#include <QQmlEngine>

namespace orvane::ui {

AccountSheetsHostAdapter::AccountSheetsHostAdapter(AccountEmailSheetPresenter& presenter,
                                                   const DirectBrowserAccountEntry& browserEntry, QObject* parent)
    : QObject(parent), presenter_(presenter), browserEntry_(browserEntry) {
    // Every presenter change rebuilds the sheet adapter, even when the same sheet is still shown.
    subscriptions_.push_back(presenter_.onChange([this] { followPresenter(); }));
    // Both browser-entry observables share one signal. The new values are ignored here, and the
    // getters re-read them.
    subscriptions_.push_back(browserEntry_.isActive().onDidChange([this](bool) { Q_EMIT browserEntryChanged(); }));
    subscriptions_.push_back(
        browserEntry_.message().onDidChange([this](const auto&) { Q_EMIT browserEntryChanged(); }));
    // Called once here, so a sheet already open at construction is exposed.
    followPresenter();
}

AccountSheetsHostAdapter::~AccountSheetsHostAdapter() = default;

void AccountSheetsHostAdapter::followPresenter() {
    // The leaving sheet's adapter may be the caller (its close button): it goes once control is back in the loop.
    if (sheet_)
        sheet_.release()->deleteLater();
    // When there is no sheet, sheet_ stays empty after the release above, so emailSheet reads
    // null.
    if (presenter_.sheet()) {
        sheet_ = std::make_unique<AccountEmailOTPSheetAdapter>(presenter_.sheet());
        // C++ ownership stops QML's garbage collector from deleting the object that sheet_ owns.
        QQmlEngine::setObjectOwnership(sheet_.get(), QQmlEngine::CppOwnership);
    }
    Q_EMIT emailSheetChanged();
}

QObject* AccountSheetsHostAdapter::emailSheet() const {
    return sheet_.get();
}
bool AccountSheetsHostAdapter::browserEntryActive() const {
    return browserEntry_.isActive().get();
}
QString AccountSheetsHostAdapter::browserEntryMessage() const {
    // No message reads as an empty string.
    return QString::fromStdString(browserEntry_.message().get().value_or(""));
}

void AccountSheetsHostAdapter::dismissEmailSheet() {
    // Only asks the presenter. The sheet adapter changes if the presenter then reports a change.
    presenter_.dismiss();
}

} // namespace orvane::ui
