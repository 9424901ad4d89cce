/*
 * Exposes the account settings host to QML as a Qt object. texts() gathers the page's fixed
 * strings, the property getters read card and page state from the host on each call, and the
 * action slots forward straight to the host or its page. No page state is cached: changed() is
 * emitted whenever the host reports a change and after each sheet sync, so bindings reread
 * everything. The email code sheet is a separate view that the view engine builds into a slot item
 * supplied by QML, rebuilt whenever the sheet or the slot changes.
 */
#include "ui/qt/SettingsAccountPageAdapter.h"

#include "orvane/settings/TavrinSettingsAccountHost.h"
#include "ui/qt/SettingsQtValues.h"
#include "ui/qt/ViewEngine.h"

#include <QDebug>

namespace orvane::ui {

namespace {

QString accountRowKindName(AccountCardRow::Kind kind) {
    // Anonymous and email map to their own names; none, or any value outside the enum, reads as
    // "none".
    switch (kind) {
    case AccountCardRow::Kind::anonymous:
        return QStringLiteral("anonymous");
    case AccountCardRow::Kind::email:
        return QStringLiteral("email");
    case AccountCardRow::Kind::none:
        break;
    }
    return QStringLiteral("none");
}

} // namespace

SettingsAccountPageAdapter::SettingsAccountPageAdapter(std::shared_ptr<TavrinSettingsAccountHost> host,
                                                       ViewEngine& views, QObject* parent)
    : QObject(parent), host_(std::move(host)), views_(views),
      subscription_(host_->observe([this] { Q_EMIT changed(); })),
      sheetSubscription_(host_->emailSheet().onChange([this] { syncEmailSheet(); })) {}

SettingsAccountPageAdapter::~SettingsAccountPageAdapter() = default;

QVariantMap SettingsAccountPageAdapter::texts() const {
    using Page = TavrinSettingsAccountPage;
    using Card = TavrinSettingsAccountCard;
    using Host = TavrinSettingsAccountHost;
    const Page& page = host_->page();
    // The section titles are taken by position, 0 to 2, from the page's title array; the questions
    // and support labels come from the page's rows rather than from constants.
    return {
        {"title", settingsQtText(Page::kTitle)},
        {"diagnosticsSection", settingsQtText(Page::kSectionTitles[0])},
        {"helpSection", settingsQtText(Page::kSectionTitles[1])},
        {"updatesSection", settingsQtText(Page::kSectionTitles[2])},
        {"reportLabel", settingsQtText(Page::kReportLabel)},
        {"reportButton", settingsQtText(Page::kReportButtonTitle)},
        {"questionsLabel", QString::fromStdString(page.questionsRow().row.label)},
        {"openTitle", settingsQtText(Page::kOpenTitle)},
        {"supportLabel", QString::fromStdString(page.supportRow().row.label)},
        {"writeTitle", settingsQtText(Page::kWriteTitle)},
        {"versionDescription", settingsQtText(Page::kVersionDescription)},
        {"versionIdentifier", settingsQtText(Page::kVersionIdentifier)},
        {"checkForUpdatesTitle", settingsQtText(Page::kCheckForUpdatesTitle)},
        {"checkForUpdatesIdentifier", settingsQtText(Page::kCheckForUpdatesIdentifier)},
        {"footer", settingsQtText(Page::kFooter)},
        {"anonymousTitle", settingsQtText(Card::kAnonymousTitle)},
        {"signInTitle", settingsQtText(Card::kSignInTitle)},
        {"emailCaption", settingsQtText(Card::kEmailCaption)},
        {"switchAccountTitle", settingsQtText(Card::kSwitchAccountTitle)},
        {"signOutTitle", settingsQtText(Card::kSignOutTitle)},
        {"alertTitle", settingsQtText(Host::kSignOutAlertTitle)},
        {"alertCancel", settingsQtText(Host::kCancelTitle)},
        {"alertConfirm", settingsQtText(Host::kConfirmTitle)},
    };
}

QString SettingsAccountPageAdapter::rowKind() const {
    return accountRowKindName(host_->page().card().row().kind);
}

QString SettingsAccountPageAdapter::email() const {
    return QString::fromStdString(host_->page().card().row().email);
}

bool SettingsAccountPageAdapter::showsSignIn() const {
    return host_->page().card().row().showsSignInButton;
}

bool SettingsAccountPageAdapter::signInEnabled() const {
    return host_->page().card().row().signInEnabled;
}

bool SettingsAccountPageAdapter::showsEmailActions() const {
    return host_->page().card().row().showsEmailActions;
}

bool SettingsAccountPageAdapter::switchAccountEnabled() const {
    return host_->page().card().row().switchAccountEnabled;
}

bool SettingsAccountPageAdapter::signOutEnabled() const {
    return host_->page().card().row().signOutEnabled;
}

QString SettingsAccountPageAdapter::entryMessage() const {
    // An absent message reads as an empty string, as does an absent report description below.
    return QString::fromStdString(host_->page().browserEntryMessage().value_or(""));
}

QString SettingsAccountPageAdapter::reportDescription() const {
    return QString::fromStdString(host_->page().reportRow().row.description.value_or(""));
}

bool SettingsAccountPageAdapter::preparingReport() const {
    return host_->page().isPreparingReport();
}

QString SettingsAccountPageAdapter::versionLabel() const {
    return QString::fromStdString(host_->page().versionRow().row.label);
}

bool SettingsAccountPageAdapter::checkForUpdatesEnabled() const {
    return host_->page().checkForUpdatesEnabled();
}

bool SettingsAccountPageAdapter::alertPresented() const {
    return host_->isSignOutAlertPresented();
}

bool SettingsAccountPageAdapter::emailSheetShown() const {
    // True only while a sheet view has been built; a sheet with a view name but no slot yet counts
    // as not shown.
    return sheetItem_ != nullptr;
}

bool SettingsAccountPageAdapter::emailRowFitsWide(qreal innerWidth, qreal labelWidth, qreal actionsWidth) const {
    // When the email actions are hidden, their width is passed as absent, so the card judges the
    // row without them.
    const std::optional<double> actions =
        showsEmailActions() ? std::optional<double>(actionsWidth) : std::optional<double>();
    return TavrinSettingsAccountCard::emailRowFitsWide(innerWidth, labelWidth, actions);
}

void SettingsAccountPageAdapter::signIn() {
    host_->page().card().signIn();
}

void SettingsAccountPageAdapter::switchAccount() {
    host_->page().card().switchAccount();
}

void SettingsAccountPageAdapter::requestSignOut() {
    host_->page().card().requestSignOut();
}

void SettingsAccountPageAdapter::cancelSignOut() {
    host_->cancelSignOut();
}

void SettingsAccountPageAdapter::confirmSignOut() {
    host_->confirmSignOut();
}

void SettingsAccountPageAdapter::startReport() {
    host_->page().startTechnicalReport();
}

void SettingsAccountPageAdapter::openSupportPage() {
    host_->page().openSupportPage();
}

void SettingsAccountPageAdapter::writeToSupport() {
    host_->page().writeToSupport();
}

void SettingsAccountPageAdapter::checkForUpdates() {
    host_->page().requestUpdateCheck();
}

void SettingsAccountPageAdapter::setEmailSheetSlot(QQuickItem* slot) {
    // QML may set the slot before or after the host has a sheet; syncing here builds a pending
    // sheet, and a null slot drops the current one.
    sheetSlot_ = slot;
    syncEmailSheet();
}

void SettingsAccountPageAdapter::dismissEmailSheet() {
    // The item goes away only when the sheet's change callback runs syncEmailSheet.
    host_->emailSheet().dismiss();
}

void SettingsAccountPageAdapter::syncEmailSheet() {
    const platform::WindowContent sheet = host_->emailSheet().sheet();
    // The old item is dropped each time, so a changed sheet replaces it and an empty view name
    // leaves none.
    sheetItem_.reset();
    if (!sheet.viewName.empty() && sheetSlot_) {
        auto item = views_.createView(sheet);
        if (item) {
            sheetItem_ = std::move(*item);
            sheetItem_->setParentItem(sheetSlot_);
            // The slot takes the item's implicit size so the QML layout makes room for it.
            sheetSlot_->setSize(QSizeF(sheetItem_->implicitWidth(), sheetItem_->implicitHeight()));
        } else {
            // A failed build only warns; emailSheetShown then reads false.
            qWarning().noquote() << "e-mail code sheet unavailable:" << QString::fromStdString(item.error());
        }
    }
    // Emitted on every path, including when nothing was built, so emailSheetShown is reread.
    Q_EMIT changed();
}

} // namespace orvane::ui
