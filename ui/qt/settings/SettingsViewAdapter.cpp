/*
 * Exposes the settings window's view model to its QML and owns the adapters for the sidebar, the
 * General and Text pages, and the memory-pause footer, all built from the same shared view.
 * Window-level state, namely the page shown, the custom-shortcut sheet and the launch-at-login
 * alert, is read from the view on each call and refreshed through one changed signal fed by the
 * view's change callback. Pages of the other areas are created on demand through the view engine
 * when the QML asks placePage to fill a slot item, and they are kept alive in pages_ until the
 * adapter goes.
 */
#include "ui/qt/settings/SettingsViewAdapter.h"

#include "orvane/settings/TavrinSettingsView.h"
#include "ui/qt/host/ViewEngine.h"
#include "ui/qt/settings/MemoryPauseMainFooterAdapter.h"
#include "ui/qt/settings/SettingsGeneralPageAdapter.h"
#include "ui/qt/settings/SettingsPickerData.h"
#include "ui/qt/settings/SettingsTextPageAdapter.h"
#include "ui/qt/settings/TavrinSettingsSidebarAdapter.h"

#include <QDebug>
#include <QQmlEngine>

namespace orvane::ui {

namespace {

// A linear search over the sidebar pages, matching the QML's name against each page's raw value.
// An unknown name gives nullopt.
std::optional<TavrinSettingsDestination> settingsDestinationNamed(const QString& name) {
    for (const auto& page : tavrinSettingsSidebarPages())
        if (name == settingsText(page.rawValue))
            return page.destination;
    return std::nullopt;
}

} // namespace

// Every part is built from view_, which is declared, and therefore initialised, before them. The
// footer's callbacks hold a raw pointer to the view; the view stays alive while this adapter,
// which owns the footer, keeps view_.
SettingsViewAdapter::SettingsViewAdapter(std::shared_ptr<TavrinSettingsView> view, ViewEngine& views, QObject* parent)
    : QObject(parent), view_(std::move(view)), views_(views),
      sidebar_(std::make_unique<TavrinSettingsSidebarAdapter>(view_->sidebarSelection())),
      general_(std::make_unique<SettingsGeneralPageAdapter>(view_)),
      text_(std::make_unique<SettingsTextPageAdapter>(view_, views.theme())),
      footer_(std::make_unique<MemoryPauseMainFooterAdapter>(
          view_->state().session(), [view = view_.get()] { view->openHistoryFromNotice(); },
          [view = view_.get()] { view->openAccountFromNotice(); })),
      subscription_(view_->onChange([this] { Q_EMIT changed(); })) {
    // This adapter owns its parts; QML must not collect them.
    for (QObject* part : {static_cast<QObject*>(sidebar_.get()), static_cast<QObject*>(general_.get()),
                          static_cast<QObject*>(text_.get()), static_cast<QObject*>(footer_.get())})
        QQmlEngine::setObjectOwnership(part, QQmlEngine::CppOwnership);
}

SettingsViewAdapter::~SettingsViewAdapter() = default;

QObject* SettingsViewAdapter::sidebar() const {
    return sidebar_.get();
}

QObject* SettingsViewAdapter::general() const {
    return general_.get();
}

QObject* SettingsViewAdapter::text() const {
    return text_.get();
}

QObject* SettingsViewAdapter::footer() const {
    return footer_.get();
}

QVariantMap SettingsViewAdapter::texts() const {
    // pageFrame is called on the type with no view instance, so these titles are the same for
    // every view.
    const TavrinSettingsPage general = TavrinSettingsView::pageFrame(TavrinSettingsDestination::general);
    const TavrinSettingsPage text = TavrinSettingsView::pageFrame(TavrinSettingsDestination::text);
    return {
        {"generalTitle", QString::fromStdString(general.title)},
        {"textTitle", QString::fromStdString(text.title)},
        {"sheetTitle", settingsText(CustomHotkeyCaptureSheet::kTitle)},
        {"sheetWaiting", settingsText(CustomHotkeyCaptureSheet::kWaitingText)},
        {"sheetCancel", settingsText(CustomHotkeyCaptureSheet::kCancelTitle)},
        {"sheetConfirm", settingsText(CustomHotkeyCaptureSheet::kConfirmTitle)},
        {"alertTitle", settingsText(TavrinSettingsViewState::kLaunchAtLoginAlertTitle)},
        {"alertButton", settingsText(TavrinSettingsViewState::kLaunchAtLoginAlertButton)},
    };
}

// Maps the shown destination back to its sidebar raw value. It is empty if that destination has no
// sidebar page.
QString SettingsViewAdapter::destination() const {
    const TavrinSettingsDestination shown = view_->destination();
    for (const auto& page : tavrinSettingsSidebarPages())
        if (page.destination == shown)
            return settingsText(page.rawValue);
    return {};
}

bool SettingsViewAdapter::sheetOpen() const {
    return view_->customHotkeySheet() != nullptr;
}

// When no sheet is open, the sheet getters return empty text, an empty list or false, so the QML
// can keep these bindings while sheetOpen is false.
QString SettingsViewAdapter::sheetExplanation() const {
    const CustomHotkeyCaptureSheet* sheet = view_->customHotkeySheet();
    return sheet ? settingsText(sheet->explanation()) : QString();
}

QStringList SettingsViewAdapter::sheetKeyCaps() const {
    const CustomHotkeyCaptureSheet* sheet = view_->customHotkeySheet();
    return sheet ? settingsTextList(sheet->keyCaps()) : QStringList();
}

bool SettingsViewAdapter::sheetConfirmEnabled() const {
    const CustomHotkeyCaptureSheet* sheet = view_->customHotkeySheet();
    return sheet && sheet->isConfirmEnabled();
}

bool SettingsViewAdapter::alertPresented() const {
    return view_->state().isLaunchAtLoginAlertPresented();
}

QString SettingsViewAdapter::alertMessage() const {
    return QString::fromStdString(view_->state().launchAtLoginAlertMessage());
}

void SettingsViewAdapter::appeared() {
    view_->appear();
}

void SettingsViewAdapter::disappeared() {
    view_->disappear();
}

// Does nothing when the sheet has already closed, for example after a late click.
void SettingsViewAdapter::cancelSheet() {
    if (CustomHotkeyCaptureSheet* sheet = view_->customHotkeySheet())
        sheet->cancel();
}

void SettingsViewAdapter::confirmSheet() {
    if (CustomHotkeyCaptureSheet* sheet = view_->customHotkeySheet())
        sheet->confirm();
}

void SettingsViewAdapter::dismissAlert() {
    view_->state().dismissLaunchAtLoginAlert();
}

// Returns false, creating nothing, when the name is unknown, the destination has no slot page, the
// slot is null or the page was already placed. A destination is therefore drawn at most once
// however often the QML calls.
bool SettingsViewAdapter::placePage(const QString& destination, QQuickItem* slot) {
    const auto wanted = settingsDestinationNamed(destination);
    const platform::WindowContent* content = wanted ? view_->slotPage(*wanted) : nullptr;
    if (!content || !slot || pages_.contains(destination))
        return false;
    // Creation can fail. The result carries an error text that is logged here, and the QML then
    // gets false.
    auto page = views_.createView(*content);
    if (!page) {
        qWarning().noquote() << "settings page" << destination
                             << "unavailable:" << QString::fromStdString(page.error());
        return false;
    }
    QQuickItem* item = page->get();
    // The item is given the slot as its visual parent and the slot's current size. The two
    // connections then keep it matching the slot's width and height, with the item as their
    // context so they end when the item is destroyed.
    item->setParentItem(slot);
    item->setSize(slot->size());
    connect(slot, &QQuickItem::widthChanged, item, [item, slot] { item->setWidth(slot->width()); });
    connect(slot, &QQuickItem::heightChanged, item, [item, slot] { item->setHeight(slot->height()); });
    // pages_ takes ownership, so the page lives as long as this adapter, and the key makes later
    // calls for the same destination stop at the check above.
    pages_.emplace(destination, std::move(*page));
    return true;
}

} // namespace orvane::ui
