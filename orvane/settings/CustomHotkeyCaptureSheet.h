#pragma once

#include "concurrency/Published.h"
#include "concurrency/Subscription.h"
#include "orvane/capture/hotkey/CustomHotkeyStore.h"
#include "platform/KeyboardEvents.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The sheet in which the user presses their own dictation shortcut. While it is shown it takes over the application's
// keyboard through a local key monitor that consumes every key-down and modifier change, so no window, menu or key
// equivalent reacts (Command-Q is captured, not performed). Escape cancels, Delete and Forward Delete clear, any
// other key with a label is captured with the modifiers held, replacing an earlier capture. It saves nothing: the
// caller stores the shortcut, selects the custom preset and closes the sheet. It always starts empty. Main thread.
class CustomHotkeyCaptureSheet {
public:
    using Captured = CustomHotkeyStore::Captured;

    static constexpr std::string_view kTitle = "Нажмите новое сочетание";
    static constexpr std::string_view kWaitingExplanation =
        "Нажмите сочетание, которое хотите использовать для диктовки.";
    static constexpr std::string_view kCapturedExplanation = "Можно нажать другое сочетание. Delete очистит выбор.";
    static constexpr std::string_view kWaitingText = "Ждём нажатия…";
    static constexpr std::string_view kCancelTitle = "Отменить";
    static constexpr std::string_view kConfirmTitle = "Установить";
    // Key-down and flags-changed.
    static constexpr std::uint64_t kMonitorMask =
        platform::key_event_mask::keyDown | platform::key_event_mask::flagsChanged;

    // Layout, in points: a leading column, spacing 14, inset 20, 360 wide, on surface; the field and the buttons have
    // 4 more above them. The field: inset 14 across and 12 down, at least 54 high, on accentTintFaint, corner 8.
    static constexpr double kWidth = 360;
    static constexpr double kSpacing = 14;
    static constexpr double kInset = 20;
    static constexpr double kExtraSpaceAbove = 4;
    static constexpr double kFieldMinimumHeight = 54;
    static constexpr double kFieldHorizontalInset = 14;
    static constexpr double kFieldVerticalInset = 12;
    static constexpr double kFieldCornerRadius = 8;
    static constexpr double kKeyCapSpacing = 6;

    CustomHotkeyCaptureSheet(platform::KeyboardEvents& keyboard, std::function<void()> onCancel,
                             std::function<void(const Captured&)> onConfirm);
    ~CustomHotkeyCaptureSheet();
    CustomHotkeyCaptureSheet(const CustomHotkeyCaptureSheet&) = delete;
    CustomHotkeyCaptureSheet& operator=(const CustomHotkeyCaptureSheet&) = delete;

    // The sheet came on screen: installs the monitor (none when the platform refuses one). Once only.
    void startMonitoring();
    // Removes the monitor, if any; also when the sheet disappears. A second call does nothing.
    void stopMonitoring();
    bool isMonitoring() const { return monitor_.has_value(); }
    // What the monitor does with each event it sees (and consumes).
    void handleKeyEvent(const platform::KeyEvent& event);

    // "Отменить": always available.
    void cancel();
    // "Установить": only with a capture.
    void confirm();

    const concurrency::Published<std::optional<Captured>>& captured() const { return captured_; }
    std::string_view explanation() const;
    // One medium `Kbd` per label, empty while waiting.
    std::vector<std::string> keyCaps() const;
    bool isConfirmEnabled() const { return captured_->has_value(); }

private:
    platform::KeyboardEvents& keyboard_;
    std::function<void()> onCancel_;
    std::function<void(const Captured&)> onConfirm_;
    concurrency::Published<std::optional<Captured>> captured_;
    std::optional<concurrency::Subscription> monitor_;
    bool started_ = false;
};

} // namespace orvane
