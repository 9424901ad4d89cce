/*
 * Bridges a CustomHotkeyCaptureSheet, which the adapter owns, to QML. The constructor turns the
 * sheet's captured-value change into one changed signal, so QML re-reads the explanation, key caps
 * and confirm flag after each capture; the texts stay fixed. QML's appeared and disappeared start
 * and stop keyboard monitoring. Its buttons call the sheet's cancel and confirm, which run the
 * page's callbacks.
 */
#include "ui/qt/settings/CustomHotkeyCaptureSheetAdapter.h"

#include "ui/qt/settings/SettingsPickerData.h"

namespace orvane::ui {

CustomHotkeyCaptureSheetAdapter::CustomHotkeyCaptureSheetAdapter(
    platform::KeyboardEvents& keyboard, std::function<void()> onCancel,
    std::function<void(const CustomHotkeyStore::Captured&)> onConfirm, QObject* parent)
    : QObject(parent),
      sheet_(std::make_unique<CustomHotkeyCaptureSheet>(keyboard, std::move(onCancel), std::move(onConfirm))),
      subscription_(sheet_->captured().onDidChange([this](const auto&) { Q_EMIT changed(); })) {}

CustomHotkeyCaptureSheetAdapter::~CustomHotkeyCaptureSheetAdapter() = default;

QVariantMap CustomHotkeyCaptureSheetAdapter::texts() const {
    return {
        {"sheetTitle", settingsText(CustomHotkeyCaptureSheet::kTitle)},
        {"sheetWaiting", settingsText(CustomHotkeyCaptureSheet::kWaitingText)},
        {"sheetCancel", settingsText(CustomHotkeyCaptureSheet::kCancelTitle)},
        {"sheetConfirm", settingsText(CustomHotkeyCaptureSheet::kConfirmTitle)},
    };
}

QString CustomHotkeyCaptureSheetAdapter::explanation() const {
    return settingsText(sheet_->explanation());
}

QStringList CustomHotkeyCaptureSheetAdapter::keyCaps() const {
    return settingsTextList(sheet_->keyCaps());
}

bool CustomHotkeyCaptureSheetAdapter::confirmEnabled() const {
    return sheet_->isConfirmEnabled();
}

// Monitoring starts here rather than in the constructor, so the keyboard is taken only once the
// sheet is on screen.
void CustomHotkeyCaptureSheetAdapter::appeared() {
    sheet_->startMonitoring();
}

void CustomHotkeyCaptureSheetAdapter::disappeared() {
    sheet_->stopMonitoring();
}

void CustomHotkeyCaptureSheetAdapter::cancel() {
    sheet_->cancel();
}

void CustomHotkeyCaptureSheetAdapter::confirm() {
    sheet_->confirm();
}

} // namespace orvane::ui
