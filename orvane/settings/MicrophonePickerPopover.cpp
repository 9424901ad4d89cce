/*
 * Builds the microphone popover's rows from the picker model's published state and sends clicks
 * back to the model. items() rebuilds the list at every call, and click() looks its index up in a
 * fresh list. The only state kept here is the hovered index, which items() compares with each
 * row's position; onChange merges the model's changes with the hover's.
 */
#include "orvane/settings/MicrophonePickerPopover.h"

#include "orvane/settings/MicrophonePickerModel.h"
#include "platform/audio/AudioHardware.h"

#include <memory>

namespace orvane {

MicrophoneDeviceRow::Colors MicrophoneDeviceRow::colors(bool hovering) {
    if (hovering)
        return {{"white"}, {"white"}, {"white", 0.8}, {"white", 0.85}, "accent"};
    return {{"accent"}, {"textPrimary"}, {"textTertiary"}, {"textTertiary"}, std::nullopt};
}

MicrophonePickerPopover::MicrophonePickerPopover(MicrophonePickerModel& model, std::function<void()> onPick)
    : model_(model), onPick_(std::move(onPick)) {}

std::vector<MicrophonePickerPopover::Item> MicrophonePickerPopover::items() const {
    std::vector<Item> items;
    // Evaluated just before each push, so items.size() is the new item's index: hover 0 lights the
    // automatic row, hover 2 the first device row, and no hover lights none.
    const auto rowHovered = [this, &items] { return *hovered_ == items.size(); };
    items.push_back({ItemKind::automaticRow,
                     {automaticRowTitle(*model_.automaticDeviceName()), !model_.selectedUID()->has_value(),
                      std::string(kAutomaticSubtitle), std::nullopt, rowHovered()},
                     std::nullopt});
    items.push_back({ItemKind::separator, {}, std::nullopt});
    const auto& effective = *model_.effectiveDevice();
    for (const auto& device : *model_.devices()) {
        // A device row is checked only while something is pinned, and then by the effective
        // device's uid rather than the stored one, so no device row is checked under the automatic
        // choice.
        const bool active = model_.selectedUID()->has_value() && effective && effective->uid == device.uid;
        std::optional<std::string> detail;
        if (device.transportType == platform::AudioTransportType::builtIn)
            detail = std::string(kRecommendedDetail);
        items.push_back({ItemKind::deviceRow, {device.name, active, std::nullopt, detail, rowHovered()}, device});
    }
    if (model_.devices()->empty())
        items.push_back({ItemKind::emptyLine, {}, std::nullopt});
    return items;
}

void MicrophonePickerPopover::appear() {
    model_.refresh();
}

void MicrophonePickerPopover::click(std::size_t index) {
    const auto current = items();
    if (index >= current.size())
        return;
    const Item& item = current[index];
    if (item.kind == ItemKind::automaticRow) {
        model_.useSystemDefault();
        if (onPick_)
            onPick_();
    } else if (item.kind == ItemKind::deviceRow) {
        // onPick_ goes in as the completion, which select runs last.
        model_.select(*item.device, onPick_);
    }
}

void MicrophonePickerPopover::setHovering(std::size_t index, bool hovering) {
    // Leaving clears the hover only if it still points at that row, so a late leave of the old row
    // keeps a newer hover.
    if (hovering)
        hovered_ = index;
    else if (*hovered_ == index)
        hovered_ = std::nullopt;
}

concurrency::Subscription MicrophonePickerPopover::onChange(std::function<void()> callback) const {
    // Both inner subscriptions call this one shared callback; the returned subscription's closure
    // resets both.
    auto shared = std::make_shared<std::function<void()>>(std::move(callback));
    auto hover = std::make_shared<concurrency::Subscription>(
        hovered_.onDidChange([shared](const std::optional<std::size_t>&) { (*shared)(); }));
    auto model = std::make_shared<concurrency::Subscription>(model_.onChange([shared] { (*shared)(); }));
    return concurrency::Subscription([hover, model] {
        hover->reset();
        model->reset();
    });
}

} // namespace orvane
