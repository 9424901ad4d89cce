#pragma once

#include "orvane/records/TextOptions.h"
#include "orvane/records/TranscriptionRecords.h"

#include <string>

namespace orvane {

// The two texts a finished transcription yields: the text to type into the target, and the trimmed transcript that
// history and the HUD show.
struct TranscriptDeliveryText {
    std::string deliveryText;
    std::string trimmedText;

    // The backend's insertion formatting wins as sent (its separators are already fitted to the field); a style the
    // backend applied is only terminated; otherwise the user's style is applied here first. A greeting-only answer
    // ("Привет!") is typed as it is with one space after it.
    static TranscriptDeliveryText compose(const TranscriptionResponse& response,
                                          const DictationTextStylePreferences& preferences);

    friend bool operator==(const TranscriptDeliveryText&, const TranscriptDeliveryText&) = default;
};

} // namespace orvane
