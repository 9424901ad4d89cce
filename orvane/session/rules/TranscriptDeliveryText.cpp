/*
 * Turns a transcription response into the text typed into the target and the trimmed transcript.
 * deliveryText comes from one of four formatting routes.
 */
#include "orvane/session/rules/TranscriptDeliveryText.h"

#include "orvane/foundation/TextChecks.h"
#include "orvane/session/rules/TranscriptSegmentTermination.h"

namespace orvane {

TranscriptDeliveryText TranscriptDeliveryText::compose(const TranscriptionResponse& response,
                                                       const DictationTextStylePreferences& preferences) {
    TranscriptDeliveryText result;
    // trimmedText is always the trimmed response text, whichever route builds deliveryText.
    result.trimmedText = std::string(trimmedWhitespaceAndNewlines(response.text));
    const bool incomplete = response.trailingWasIncompleteSignal;
    if (const auto& formatting = response.insertionFormatting) {
        // The backend's parts are joined as sent, with no trimming and no terminator, and the
        // incomplete flag is ignored.
        result.deliveryText = formatting->leading_separator + formatting->body + formatting->trailing_separator;
    } else if (response.textStyle.applied && response.textStyle.greetingOnly) {
        // No full stop is added here, so "Привет!" gives "Привет! ", and empty text stays empty.
        result.deliveryText = result.trimmedText.empty() ? std::string() : result.trimmedText + " ";
    } else if (response.textStyle.applied) {
        result.deliveryText = terminatedTranscriptSegment(result.trimmedText, incomplete);
    } else {
        // The user's style is applied before termination, so any punctuation it adds is seen by
        // the terminal-punctuation check.
        result.deliveryText =
            terminatedTranscriptSegment(applyLocalTextStyle(result.trimmedText, preferences), incomplete);
    }
    return result;
}

} // namespace orvane
