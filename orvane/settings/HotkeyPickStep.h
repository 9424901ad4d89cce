#pragma once

#include "concurrency/Published.h"
#include "orvane/capture/hotkey/CustomHotkeyStore.h"
#include "orvane/diagnostics/journal/GlobalHotkeyShortcutPreset.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/settings/CustomHotkeyCaptureSheet.h"
#include "orvane/settings/HotkeyPill.h"
#include "orvane/settings/HotkeyPresetPopover.h"
#include "platform/Log.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvane {
namespace concurrency {
class Executor;
}
namespace platform {
class KeyboardEvents;
}

// The recommendation under the hotkey row, as one text whose middle part is drawn bold (empty for most choices).
struct HotkeyRecommendation {
    std::string_view leading;
    std::string_view bold;
    std::string_view trailing;

    std::string text() const { return std::string(leading) + std::string(bold) + std::string(trailing); }
    friend bool operator==(const HotkeyRecommendation&, const HotkeyRecommendation&) = default;
};

// The onboarding's last page: the chosen shortcut in an editable hotkey pill, the chooser of seven single-key presets
// and a custom shortcut, the capture sheet for the custom one, the recommendation, and "Продолжить", refused without a
// shortcut. The choice lives in the flow's `selected` (a two-way binding); the page never registers a shortcut. Only a
// confirmed custom shortcut is stored at once. The chooser and the sheet start closed each time the page is shown.
// Made shared: the sheet's delayed opening holds the page weakly. Main thread.
class HotkeyPickStep : public std::enable_shared_from_this<HotkeyPickStep> {
public:
    static constexpr std::string_view kTitle = "Выберите горячую клавишу";
    static constexpr std::string_view kHoldToTalkSentence =
        "Удерживайте клавишу во время записи и отпустите для остановки.";
    static constexpr std::string_view kTapToggleSentence =
        "Нажмите один раз, чтобы начать, и ещё раз, чтобы остановить.";
    static constexpr std::string_view kRowTitle = "Горячая клавиша";
    static constexpr std::string_view kContinueTitle = "Продолжить";
    static constexpr HotkeyRecommendation kNoHotkeyRecommendation{"Выберите клавишу, чтобы продолжить.", "", ""};
    static constexpr HotkeyRecommendation kRightOptionRecommendation{
        "Рекомендуем ", "правый", " Option (⌥) — справа от пробела. Клавишу можно изменить позже в Настройках."};
    static constexpr HotkeyRecommendation kGenericRecommendation{
        "Эта клавиша будет запускать диктовку. Её можно изменить позже в Настройках.", "", ""};
    // The custom row closes the chooser; the sheet opens this long after, so the two never overlap on screen.
    static constexpr std::chrono::milliseconds kCustomSheetDelay{150};

    struct Dependencies {
        ChannelDefaults& defaults;
        concurrency::Executor& main;
        // The capture sheet's keyboard monitor.
        platform::KeyboardEvents& keyboard;
        platform::Logger logger;
    };

    // The presets offered, in this order; the key combinations, both right keys together and "none" are not.
    static const std::array<GlobalHotkeyShortcutPreset, 7>& presets();

    // `selected` is the flow's choice, read and written through; it outlives the page.
    static std::shared_ptr<HotkeyPickStep> make(Dependencies dependencies,
                                                concurrency::Published<GlobalHotkeyShortcutPreset>& selected,
                                                std::function<void()> onContinue);
    HotkeyPickStep(Dependencies dependencies, concurrency::Published<GlobalHotkeyShortcutPreset>& selected,
                   std::function<void()> onContinue);
    HotkeyPickStep(const HotkeyPickStep&) = delete;
    HotkeyPickStep& operator=(const HotkeyPickStep&) = delete;

    GlobalHotkeyShortcutPreset selected() const { return selected_.get(); }
    // Read from the stored recording mode at each call.
    std::string_view modeSentence() const;
    HotkeyRecommendation recommendationText() const;
    bool isContinueEnabled() const { return selected() != GlobalHotkeyShortcutPreset::noHotkey; }
    // The editable pill for the current choice; a value rebuilt on every change.
    HotkeyPill pill();

    const concurrency::Published<bool>& showPicker() const { return showPicker_; }
    const concurrency::Published<bool>& showCustomSheet() const { return showCustomSheet_; }
    // The chooser's content while it is open, else null; made afresh at each opening.
    HotkeyPresetPopover* popover() const { return popover_.get(); }
    // The capture sheet while it is open, else null; it always starts empty.
    CustomHotkeyCaptureSheet* customSheet() const { return customSheet_.get(); }

    // A click on the pill opens or closes the chooser.
    void togglePicker();
    // A click outside the chooser closes it.
    void dismissPicker();
    // A preset row: the choice, then the chooser closes.
    void pickPreset(GlobalHotkeyShortcutPreset preset);
    // The custom row: the chooser closes and the sheet opens a moment later (never called off).
    void pickCustom();
    void presentCustomSheet();
    // The sheet's "Установить": stores the shortcut at once (a refused key removes the stored one), selects custom and
    // closes the sheet.
    void confirmCustomHotkey(const CustomHotkeyStore::Captured& captured);
    // The sheet's "Отменить": closes it; the choice and the stored shortcut stay.
    void cancelCustomHotkey();
    // "Продолжить": refused without a shortcut.
    void continueTapped() const;

private:
    void setShowPicker(bool show);
    void closeCustomSheet();

    Dependencies dependencies_;
    concurrency::Published<GlobalHotkeyShortcutPreset>& selected_;
    std::function<void()> onContinue_;
    concurrency::Published<bool> showPicker_{false};
    concurrency::Published<bool> showCustomSheet_{false};
    std::unique_ptr<HotkeyPresetPopover> popover_;
    std::unique_ptr<CustomHotkeyCaptureSheet> customSheet_;
};

} // namespace orvane
