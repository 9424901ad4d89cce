#pragma once

#include "orvane/injection/targeting/InsertionPlanningRecords.h"
#include "orvane/injection/targeting/TimedAXRead.h"
#include "platform/Accessibility.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvane {

// The accessibility state of the target field just before delivery. Ranges count UTF-16 units.
struct AccessibilityTextSnapshot {
    std::optional<std::string> currentValue = std::nullopt;                    // AXValue
    std::optional<std::string> placeholderValue = std::nullopt;                // AXPlaceholderValue
    std::optional<platform::AXTextRange> selectedRange = std::nullopt;         // AXSelectedTextRange
    std::optional<std::string> selectedText = std::nullopt;                    // AXSelectedText
    std::optional<std::int64_t> numberOfCharacters = std::nullopt;             // AXNumberOfCharacters
    std::optional<platform::AXTextRange> visibleCharacterRange = std::nullopt; // AXVisibleCharacterRange

    // The field echoes its placeholder as its value (both non-blank and equal once trimmed).
    bool valueEqualsPlaceholder() const;
    // The follow-up prompt that some chat hosts show as the value of an empty composer, with the caret at 0.
    bool isFollowUpPromptPlaceholder() const;
    // The field holds only its placeholder.
    bool valueIsPlaceholder() const;

    // Values longer than this are never scanned for a boundary during a delivery.
    static constexpr std::int64_t kMaximumBoundaryValueUTF16 = 32768;
    // The longest value that may be a browser's lone trailing line feed.
    static constexpr std::int64_t kMaximumNewlineArtifactUTF16 = 29;

    // The six reads, in order; each failure leaves only its own field absent.
    static AccessibilityTextSnapshot read(const AXReadContext& context, const platform::AXElement& element);

    // Per application, the texts an empty composer reports as its value.
    static const std::map<std::string, std::set<std::string, std::less<>>, std::less<>>& knownPlaceholderTexts();

    // Empty, holding only a placeholder (echoed, a browser's lone line feed, a known placeholder text), holding text,
    // or unknown. `bundleIdentifier` is the target application's.
    FieldEvidence fieldEvidence(const std::optional<std::string>& bundleIdentifier) const;
    // A Chromium field that reports a short value ending in a line feed with the caret just before it.
    bool isNewlineArtifactValue(const std::optional<std::string>& bundleIdentifier) const;
    bool isKnownPlaceholderValue(const std::optional<std::string>& bundleIdentifier) const;
    bool selectionCoversWholeValue() const;
    // Whole, partial (with what follows it on its line), probed (from the selection probe's copy) or none.
    SelectionEvidence selectionEvidence(const std::optional<std::string>& probedText, bool hasProbe,
                                        bool probeIsFresh) const;
    // The boundary at the caret from the current value; none unless value and a valid selection are known and the
    // value is at most 32768 units long.
    std::optional<BoundaryEvidence> boundaryEvidence() const;

    struct ExpectedInsertion {
        std::string value;
        std::int64_t caretLocation = 0; // UTF-16 units
        friend bool operator==(const ExpectedInsertion&, const ExpectedInsertion&) = default;
    };
    // The value a correct insertion of `text` produces, and the caret after it; what a value write's read-back is
    // checked against. A location or end another application reports inside a surrogate pair moves to the pair's
    // start, so nothing composed holds half a character. A text that is blank once line breaks are trimmed gives an
    // empty value, which no route writes.
    ExpectedInsertion expectedValueAfterInserting(std::string_view text) const;

    friend bool operator==(const AccessibilityTextSnapshot&, const AccessibilityTextSnapshot&) = default;
};

} // namespace orvane
