#pragma once

#include "platform/Accessibility.h"

#include <cstdint>
#include <optional>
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

    struct ExpectedInsertion {
        std::string value;
        std::int64_t caretLocation = 0; // UTF-16 units
        friend bool operator==(const ExpectedInsertion&, const ExpectedInsertion&) = default;
    };
    // The value a correct insertion of `text` produces, and the caret after it; what a value write's read-back is
    // checked against.
    ExpectedInsertion expectedValueAfterInserting(std::string_view text) const;

    friend bool operator==(const AccessibilityTextSnapshot&, const AccessibilityTextSnapshot&) = default;
};

} // namespace orvane
