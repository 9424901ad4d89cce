/*
 * Presents a TavrinSettingsAccountHost to the settings Account page in QML. Most getters read the
 * host's page or card again on each call, and the host's observe callback emits a single changed,
 * so QML re-reads them all after any host change. Actions go straight back to the page, the card
 * or the host. The e-mail code sheet is handled apart from this. The page registers a slot item,
 * and each change of the host's sheet presenter, or of the slot, rebuilds the sheet's view through
 * the view engine inside that slot.
 */
#include "ui/qt/settings/SettingsAccountPageAdapter.h"

#include "orvane/settings/TavrinSettingsAccountHost.h"
#include "ui/qt/host/ViewEngine.h"
#include "ui/qt/settings/SettingsPickerData.h"

#include <QDebug>

namespace orvane::ui {

namespace {

// Kind none, and any value outside the enum, both reach the final return and are named none.
QString accountRowKindName(AccountCardRow::Kind kind) {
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

// Uses two subscriptions: one for the page's state, and one for the sheet presenter, whose changes
// rebuild the sheet view rather than only notifying.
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
    // The questions and support labels come from the page's rows rather than from constants. The
    // three section titles are read by position from kSectionTitles.
    const Page& page = host_->page();
    return {
        {"title", settingsText(Page::kTitle)},
        {"diagnosticsSection", settingsText(Page::kSectionTitles[0])},
        {"helpSection", settingsText(Page::kSectionTitles[1])},
        {"updatesSection", settingsText(Page::kSectionTitles[2])},
        {"reportLabel", settingsText(Page::kReportLabel)},
        {"reportButton", settingsText(Page::kReportButtonTitle)},
        {"questionsLabel", QString::fromStdString(page.questionsRow().row.label)},
        {"openTitle", settingsText(Page::kOpenTitle)},
        {"supportLabel", QString::fromStdString(page.supportRow().row.label)},
        {"writeTitle", settingsText(Page::kWriteTitle)},
        {"versionDescription", settingsText(Page::kVersionDescription)},
        {"versionIdentifier", settingsText(Page::kVersionIdentifier)},
        {"checkForUpdatesTitle", settingsText(Page::kCheckForUpdatesTitle)},
        {"checkForUpdatesIdentifier", settingsText(Page::kCheckForUpdatesIdentifier)},
        {"footer", settingsText(Page::kFooter)},
        {"anonymousTitle", settingsText(Card::kAnonymousTitle)},
        {"signInTitle", settingsText(Card::kSignInTitle)},
        {"emailCaption", settingsText(Card::kEmailCaption)},
        {"switchAccountTitle", settingsText(Card::kSwitchAccountTitle)},
        {"signOutTitle", settingsText(Card::kSignOutTitle)},
        {"alertTitle", settingsText(Host::kSignOutAlertTitle)},
        {"alertCancel", settingsText(Host::kCancelTitle)},
        {"alertConfirm", settingsText(Host::kConfirmTitle)},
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
    return sheetItem_ != nullptr;
}

// When the e-mail actions are hidden, their width is passed as no value, so the fit check leaves
// out buttons that are not shown.
bool SettingsAccountPageAdapter::emailRowFitsWide(qreal innerWidth, qreal labelWidth, qreal actionsWidth) const {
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
    // Setting the slot rebuilds the sheet at once, so a sheet that was already up before the slot
    // existed appears as soon as the slot is set. Passing null removes the current sheet view.
    sheetSlot_ = slot;
    syncEmailSheet();
}

void SettingsAccountPageAdapter::dismissEmailSheet() {
    host_->emailSheet().dismiss();
}

void SettingsAccountPageAdapter::syncEmailSheet() {
    // Copies the presenter's current content; an empty view name leaves the page with no sheet.
    const platform::WindowContent sheet = host_->emailSheet().sheet();
    // The sheet may go from inside its own click ("Закрыть"): its view is deleted once that event is over.
    if (sheetItem_) {
        // The old view is hidden and detached first, so it leaves the page at once although its
        // deletion waits for the event loop. release gives up the unique pointer's ownership, so
        // only deleteLater frees it.
        sheetItem_->setVisible(false);
        sheetItem_->setParentItem(nullptr);
        sheetItem_.release()->deleteLater();
    }
    // A new view is built only when the presenter names one and the page has supplied a slot.
    if (!sheet.viewName.empty() && sheetSlot_) {
        auto item = views_.createView(sheet);
        if (item) {
            sheetItem_ = std::move(*item);
            QQuickItem* view = sheetItem_.get();
            QQuickItem* slot = sheetSlot_;
            view->setParentItem(slot);
            // The sheet sizes itself (its stage changes its height); the slot, centred on the page, follows it.
            slot->setSize(view->size());
            connect(view, &QQuickItem::widthChanged, slot, [view, slot] { slot->setWidth(view->width()); });
            connect(view, &QQuickItem::heightChanged, slot, [view, slot] { slot->setHeight(view->height()); });
        } else {
            // On failure the engine's error is logged, and sheetItem_ stays null, so
            // emailSheetShown reads false.
            qWarning().noquote() << "e-mail code sheet unavailable:" << QString::fromStdString(item.error());
        }
    }
    // Emitted on every path, plain teardown included, so emailSheetShown and the other properties
    // are read again.
    Q_EMIT changed();
}

} // namespace orvane::ui
