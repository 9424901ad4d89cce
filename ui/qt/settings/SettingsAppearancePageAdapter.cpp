/*
 * Bridges the Appearance page model to QML. Every getter reads the page's rows, picker or switches
 * on each call and turns std strings into QString, while clicks and switch changes go straight
 * back to the page. The constructor subscribes to the page so that each page change emits changed,
 * and QML then re-reads all the NOTIFY properties. texts is CONSTANT, so QML reads it only once.
 */
#include "ui/qt/settings/SettingsAppearancePageAdapter.h"

#include "orvane/settings/TavrinMenuBarGlyphPreview.h"
#include "orvane/settings/TavrinSettingsAppearancePage.h"
#include "ui/qt/settings/SettingsPickerData.h"

namespace orvane::ui {

SettingsAppearancePageAdapter::SettingsAppearancePageAdapter(std::shared_ptr<TavrinSettingsAppearancePage> page,
                                                             QObject* parent)
    : QObject(parent), page_(std::move(page)), subscription_(page_->observe([this] { Q_EMIT changed(); })) {}

SettingsAppearancePageAdapter::~SettingsAppearancePageAdapter() = default;

QVariantMap SettingsAppearancePageAdapter::texts() const {
    using Page = TavrinSettingsAppearancePage;
    using Picker = TavrinAppearancePicker;
    return {
        {"title", settingsText(Page::kTitle)},
        {"themeLabel", settingsText(Page::kThemeTitle)},
        {"menuBarLabel", settingsText(Page::kMenuBarTitle)},
        {"readyBarLabel", settingsText(Page::kReadyBarTitle)},
        {"readyBarDescription", settingsText(Page::kReadyBarDescription)},
        {"glyphLetter", settingsText(TavrinMenuBarGlyphPreview::kLetter)},
        {"pickerWidth", Picker::kWidth},
        {"pickerInset", Picker::kInset},
        {"pickerSpacing", Picker::kSpacing},
        {"pickerCellHeight", Picker::kCellHeight},
        {"pickerAnimationMs", static_cast<int>(Picker::kChangeAnimationSeconds * 1000)},
    };
}

QString SettingsAppearancePageAdapter::themeDescription() const {
    // A row without a description yields an empty string, not a null one.
    return QString::fromStdString(page_->themeRow().row.description.value_or(""));
}

QVariantList SettingsAppearancePageAdapter::pickerCells() const {
    QVariantList cells;
    for (const TavrinAppearancePickerCell& cell : page_->picker().cells())
        cells.append(QVariantMap{
            {"title", settingsText(cell.title)},
            {"identifier", QString::fromStdString(cell.identifier)},
            {"accessibilityLabel", QString::fromStdString(cell.accessibilityLabel)},
            {"selected", cell.selected},
            {"titleColor", settingsText(cell.titleColor())},
            {"fill", settingsText(cell.fill())},
        });
    return cells;
}

QString SettingsAppearancePageAdapter::menuBarDescription() const {
    return QString::fromStdString(page_->menuBarRow().row.description.value_or(""));
}

bool SettingsAppearancePageAdapter::menuBarVisible() const {
    return page_->menuBarSwitch();
}

bool SettingsAppearancePageAdapter::readyBarShown() const {
    return page_->readyBarSwitch();
}

void SettingsAppearancePageAdapter::clickPickerCell(int index) {
    // auto deduces a non-reference type, so this is a local copy and the mode is read from the
    // same list the index was checked against.
    const auto cells = page_->picker().cells();
    // Out-of-range indices from QML are ignored: with three cells, both -1 and 3 return here.
    if (index < 0 || index >= static_cast<int>(cells.size()))
        return;
    // The page takes the cell's mode, not its position.
    page_->picker().click(cells[static_cast<std::size_t>(index)].mode);
}

void SettingsAppearancePageAdapter::setMenuBarVisible(bool on) {
    page_->setMenuBarSwitch(on);
    // A refusal may publish nothing new (the same error again): the switch reads the published value back anyway.
    Q_EMIT changed();
}

void SettingsAppearancePageAdapter::setReadyBarShown(bool on) {
    // No changed is emitted here, so QML sees the new value only when the page's observer fires.
    page_->setReadyBarSwitch(on);
}

} // namespace orvane::ui
