/*
 * Captures one custom shortcut while the sheet is shown. startMonitoring installs a local keyboard
 * monitor whose handler sends every event to handleKeyEvent, which replaces the capture in
 * captured_, clears it, or cancels. cancel and confirm stop the monitor before calling the owner's
 * callback, because that callback may destroy the sheet. The views read explanation and keyCaps,
 * both derived from captured_.
 */
#include "orvane/settings/CustomHotkeyCaptureSheet.h"

#include "orvane/capture/hotkey/HotkeyModifiers.h"
#include "orvane/settings/CustomHotkeyKeyLabel.h"

namespace orvane {

CustomHotkeyCaptureSheet::CustomHotkeyCaptureSheet(platform::KeyboardEvents& keyboard, std::function<void()> onCancel,
                                                   std::function<void(const Captured&)> onConfirm)
    : keyboard_(keyboard), onCancel_(std::move(onCancel)), onConfirm_(std::move(onConfirm)) {}

// Removing the monitor here keeps its handler, which holds this, from running on a destroyed
// sheet.
CustomHotkeyCaptureSheet::~CustomHotkeyCaptureSheet() {
    stopMonitoring();
}

void CustomHotkeyCaptureSheet::startMonitoring() {
    // started_ stays true after stopMonitoring, so a stopped sheet is never monitored again.
    if (started_)
        return;
    started_ = true;
    monitor_ = keyboard_.addLocalMonitor(kMonitorMask, [this](const platform::KeyEvent& event) {
        handleKeyEvent(event);
        // Consumed, whatever it was; the sheet may be gone by now, so nothing here touches it.
        return std::optional<platform::KeyEvent>{};
    });
}

void CustomHotkeyCaptureSheet::stopMonitoring() {
    if (!monitor_)
        return;
    monitor_->reset();
    monitor_.reset();
}

void CustomHotkeyCaptureSheet::handleKeyEvent(const platform::KeyEvent& event) {
    if (event.type != platform::KeyEventType::keyDown)
        return; // a modifier pressed or released alone never changes the capture
    if (event.keyCode == hotkey_key_code::escape) {
        cancel();
        return;
    }
    // Clearing puts the sheet back to waiting: confirm then does nothing and explanation shows the
    // waiting text again.
    if (event.keyCode == hotkey_key_code::deleteKey || event.keyCode == hotkey_key_code::forwardDelete) {
        captured_.set(std::nullopt);
        return;
    }
    auto label = capturedKeyLabel(event);
    // A key with no label, for example a non-Latin letter, leaves the earlier capture in place.
    if (!label)
        return;
    captured_.set(Captured{.keyCode = event.keyCode,
                           .carbonModifiers = carbonModifierMask(event.modifierFlags),
                           .keyLabel = std::move(*label)});
}

void CustomHotkeyCaptureSheet::cancel() {
    stopMonitoring();
    // The caller closes the sheet from here, which may destroy it: call a copy and touch nothing after.
    if (auto onCancel = onCancel_)
        onCancel();
}

void CustomHotkeyCaptureSheet::confirm() {
    if (!captured_->has_value())
        return;
    stopMonitoring();
    // Copied before the callback runs, since the callback may destroy the sheet and with it
    // captured_.
    Captured captured = **captured_;
    if (auto onConfirm = onConfirm_)
        onConfirm(captured);
}

std::string_view CustomHotkeyCaptureSheet::explanation() const {
    return captured_->has_value() ? kCapturedExplanation : kWaitingExplanation;
}

std::vector<std::string> CustomHotkeyCaptureSheet::keyCaps() const {
    if (!captured_->has_value())
        return {};
    return (*captured_)->keyCaps();
}

} // namespace orvane
