#pragma once

#include "orvane/records/TextOptions.h"
#include "orvane/settings/SettingsPickerLook.h"

#include <array>
#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace orvane {

// The pill of the transcription model: the model's title (11.5 semibold, textPrimary) directly followed by a chevron,
// on the raised pill frame. It shows any of the five models, also those the popover does not offer. Main thread.
class TranscriptionModelPill {
public:
    static constexpr double kTitleSize = 11.5;
    static constexpr std::string_view kTitleColor = "textPrimary";

    TranscriptionModelPill(TranscriptionModel model, std::function<void()> action)
        : model_(model), action_(std::move(action)) {}

    std::string_view title() const { return orvane::title(model_); }
    static const SettingsPillFrame& frame() { return kTranscriptionModelPillFrame; }
    void click() const;

private:
    TranscriptionModel model_;
    std::function<void()> action_;
};

// The list of models the user may pick: only the standard model. A model the setting holds but the list lacks leaves
// the list unchecked. The rows have no hover and no fill. A click hands the row's model to `onPick`, also when it is
// the selected one. Stateless; main thread.
class TranscriptionModelPopover {
public:
    static constexpr double kWidth = SettingsPopoverFrame::kTranscriptionModelWidth;
    static constexpr double kRowVerticalInset = 7;
    static constexpr std::array kOfferedModels = {TranscriptionModel::tavrin};

    TranscriptionModelPopover(TranscriptionModel selected, std::function<void(TranscriptionModel)> onPick);

    const std::vector<SettingsPickerRow>& rows() const { return rows_; }
    void click(std::size_t index) const;

private:
    std::function<void(TranscriptionModel)> onPick_;
    std::vector<SettingsPickerRow> rows_;
};

} // namespace orvane
