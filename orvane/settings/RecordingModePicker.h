#pragma once

#include "concurrency/Published.h"
#include "orvane/capture/hotkey/RecordingActivationMode.h"
#include "orvane/settings/SettingsPickerLook.h"

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace orvane {

// The pill wording of a mode ("Нажатием клавиши") and its row wording in the list ("Нажать для старта / остановки").
std::string_view recordingModePillTitle(RecordingActivationMode mode);
std::string_view recordingModeRowTitle(RecordingActivationMode mode);

// The General page's pill for the recording mode: the pill title (11.5 semibold, textSecondary) and a chevron, on
// the raised pill frame. Reports the click only; main thread.
class RecordingModePill {
public:
    static constexpr double kTitleSize = 11.5;
    static constexpr std::string_view kTitleColor = "textSecondary";

    RecordingModePill(RecordingActivationMode mode, std::function<void()> action)
        : mode_(mode), action_(std::move(action)) {}

    std::string_view title() const { return recordingModePillTitle(mode_); }
    static const SettingsPillFrame& frame() { return kRecordingModePillFrame; }
    void click() const;

private:
    RecordingActivationMode mode_;
    std::function<void()> action_;
};

// The list of both modes, tap-to-toggle first, the selected one checked. A click hands the row's mode to `onPick`,
// also when it is the selected one: storing it, refusing it and closing the popover are the page's. Keeps only the
// hover of each row; main thread.
class RecordingModePopover {
public:
    static constexpr double kWidth = SettingsPopoverFrame::kRecordingModeWidth;
    static constexpr double kRowVerticalInset = 7;

    RecordingModePopover(RecordingActivationMode selected, std::function<void(RecordingActivationMode)> onPick);

    const concurrency::Published<std::vector<SettingsPickerRow>>& rows() const { return rows_; }
    void click(std::size_t index) const;
    void setHovering(std::size_t index, bool hovering);

private:
    SettingsPickerRow row(RecordingActivationMode mode, bool hovering) const;

    RecordingActivationMode selected_;
    std::function<void(RecordingActivationMode)> onPick_;
    concurrency::Published<std::vector<SettingsPickerRow>> rows_;
};

} // namespace orvane
