#pragma once

#include "concurrency/Published.h"
#include "concurrency/Subscription.h"
#include "orvane/capture/AudioInputDevice.h"
#include "orvane/settings/SettingsPickerLook.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class MicrophonePickerModel;

// The microphone pill at the trailing end of the "Микрофон" row: the effective device's name (or "Микрофон
// недоступен") at 11.5 semibold in textSecondary, one line cut at its end, and a chevron; at most 250 wide, aligned
// to the trailing edge, so a long name never widens the row.
struct MicrophonePickerPill {
    static constexpr double kMaximumWidth = 250;
    static constexpr double kTitleSize = 11.5;
    static constexpr std::string_view kTitleColor = "textSecondary";
    static constexpr SettingsPillFrame kFrame{
        "popoverBackground", "borderStrong", 0.5, true, "chevron.down", 8, "textTertiary", 2};
};

// One line of the microphone popover: the checkmark slot (14 wide, "checkmark" at 10 bold while active), the label
// (12.5) with an optional subtitle (10) under it, flexible space, an optional detail (9.5 medium); spacing 10, inset 10
// left and right and 6 above and below. Under the pointer the row turns accent and its texts white.
struct MicrophoneDeviceRow {
    static constexpr double kSpacing = 10;
    static constexpr double kHorizontalInset = 10;
    static constexpr double kVerticalInset = 6;
    static constexpr double kCheckmarkSlotWidth = 14;
    static constexpr double kCheckmarkSize = 10;
    static constexpr double kLabelSize = 12.5;
    static constexpr double kSubtitleSize = 10;
    static constexpr double kDetailSize = 9.5;
    static constexpr double kLabelSpacing = 1;

    // A colour token (or "white") and the opacity it is drawn at.
    struct Paint {
        std::string_view color;
        double opacity = 1;
        friend bool operator==(const Paint&, const Paint&) = default;
    };
    struct Colors {
        Paint checkmark;
        Paint label;
        Paint subtitle;
        Paint detail;
        std::optional<std::string_view> fill; // none: clear
        friend bool operator==(const Colors&, const Colors&) = default;
    };
    static Colors colors(bool hovering);

    std::string label;
    bool active = false;
    std::optional<std::string> subtitle;
    std::optional<std::string> detail;
    bool hovering = false;

    friend bool operator==(const MicrophoneDeviceRow&, const MicrophoneDeviceRow&) = default;
};

// The list the microphone pill opens, over the picker model: the automatic choice first ("Automatic" with the name of
// the device it resolves to, checked while nothing is pinned), a separator, then one row per offered device, checked
// when it is the device in effect for a pin, the built-in one marked "Рекомендуется"; with no device, a line saying
// so instead. A pick goes to the model first and `onPick` (which closes the popover) last. It keeps only which row the
// pointer is over; everything else is read from the model at each use. Main thread.
class MicrophonePickerPopover {
public:
    static constexpr double kWidth = 330;
    static constexpr double kVerticalInset = SettingsPopoverFrame::kVerticalInset;
    static constexpr std::string_view kBackground = SettingsPopoverFrame::kBackground;
    static constexpr std::string_view kAutomaticSubtitle = "Из настроек звука Linux";
    static constexpr std::string_view kRecommendedDetail = "Рекомендуется";
    static constexpr std::string_view kEmptyText = "Нет доступных микрофонов";
    static constexpr std::string_view kEmptyTextColor = "textTertiary";
    static constexpr double kEmptyHorizontalInset = 10;
    static constexpr double kEmptyVerticalInset = 6;
    static constexpr double kSeparatorHeight = 0.5;
    static constexpr std::string_view kSeparatorColor = "border";
    static constexpr double kSeparatorHorizontalInset = 10;
    static constexpr double kSeparatorVerticalInset = 3;

    enum class ItemKind { automaticRow, separator, deviceRow, emptyLine };
    struct Item {
        ItemKind kind = ItemKind::deviceRow;
        MicrophoneDeviceRow row;                // the two row kinds only
        std::optional<AudioInputDevice> device; // device rows only
        friend bool operator==(const Item&, const Item&) = default;
    };

    MicrophonePickerPopover(MicrophonePickerModel& model, std::function<void()> onPick);

    // Top to bottom, as the model stands now.
    std::vector<Item> items() const;
    // The popover came on screen: the model reads the devices again.
    void appear();
    // A click on the item at `index`: the automatic row unpins, a device row picks its device; the separator, the
    // empty line and an index past the end do nothing.
    void click(std::size_t index);
    void setHovering(std::size_t index, bool hovering);

    // Fires when the model or the hover changed.
    concurrency::Subscription onChange(std::function<void()> callback) const;

private:
    MicrophonePickerModel& model_;
    std::function<void()> onPick_;
    concurrency::Published<std::optional<std::size_t>> hovered_;
};

} // namespace orvane
