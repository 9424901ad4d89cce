// The judgements taken from a field's accessibility snapshot: what the field holds, what is selected and what
// surrounds the caret.
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/AccessibilityTextSnapshot.h"
#include "orvane/injection/targeting/BoundaryExtractor.h"
#include "orvane/injection/targeting/CaptureDiagnosticFields.h"
#include "orvane/injection/targeting/CharacterProperties.h"
#include "orvane/injection/targeting/GraphemeText.h"

#include <algorithm>

namespace orvane {
namespace {

std::int64_t snapshotUnitLength(const std::string& text) {
    return static_cast<std::int64_t>(utf16FromUtf8(text).size());
}

bool snapshotAbsentOrEmpty(const std::optional<std::string>& text) {
    return !text || text->empty();
}

bool snapshotCaretAtStart(const std::optional<platform::AXTextRange>& range) {
    return range && range->location == 0 && range->length == 0;
}

// What follows a selection on its line: scanning character by character from its end, a line break (or the end of
// the value) before any visible character says the selection ends its line.
SelectionPostContext snapshotPostContextAfter(const std::string& value, std::int64_t end) {
    const auto characters = GraphemeText::fromUtf8(value);
    const auto length = static_cast<std::int64_t>(characters.unitCount());
    auto position = std::clamp<std::int64_t>(end, 0, length);
    while (position < length) {
        const auto index = characters.characterContaining(static_cast<std::size_t>(position));
        if (!index) {
            break;
        }
        const auto character = characters.character(*index);
        if (character == u"\n" || character == u"\r") {
            return SelectionPostContext::eofOrNewlineAfter;
        }
        // No whitespace lies outside the basic plane, so the halves of a surrogate pair never count.
        const bool blank = std::any_of(character.begin(), character.end(), [](char16_t unit) {
            return (unit < 0xD800 || unit > 0xDFFF) && isWhitespaceScalar(unit);
        });
        if (!blank) {
            return SelectionPostContext::sameLineContentAfter;
        }
        position = static_cast<std::int64_t>(characters.span(*index).end);
    }
    return SelectionPostContext::eofOrNewlineAfter;
}

} // namespace

AccessibilityTextSnapshot AccessibilityTextSnapshot::read(const AXReadContext& context,
                                                          const platform::AXElement& element) {
    AccessibilityTextSnapshot snapshot;
    snapshot.currentValue = axStringAttribute(context, platform::ax_attribute::value, element);
    snapshot.placeholderValue = axStringAttribute(context, platform::ax_attribute::placeholderValue, element);
    snapshot.selectedRange = axSelectedTextRange(context, element);
    snapshot.selectedText = axStringAttribute(context, platform::ax_attribute::selectedText, element);
    snapshot.numberOfCharacters = axIntegerAttribute(context, platform::ax_attribute::numberOfCharacters, element);
    snapshot.visibleCharacterRange = axRangeAttribute(context, platform::ax_attribute::visibleCharacterRange, element);
    return snapshot;
}

const std::map<std::string, std::set<std::string, std::less<>>, std::less<>>&
AccessibilityTextSnapshot::knownPlaceholderTexts() {
    static const std::map<std::string, std::set<std::string, std::less<>>, std::less<>> kTexts = {
        {"com.anthropic.claudefordesktop", {"Type / for commands"}}};
    return kTexts;
}

FieldEvidence AccessibilityTextSnapshot::fieldEvidence(const std::optional<std::string>& bundleIdentifier) const {
    if (currentValue) {
        if (currentValue->empty()) {
            return FieldEvidence::empty;
        }
        if (valueIsPlaceholder() || isNewlineArtifactValue(bundleIdentifier) ||
            isKnownPlaceholderValue(bundleIdentifier)) {
            return FieldEvidence::placeholder;
        }
        return FieldEvidence::nonEmpty;
    }
    if (placeholderValue && !trimmedWhitespace(utf16FromUtf8(*placeholderValue)).empty()) {
        return FieldEvidence::placeholder;
    }
    if (!numberOfCharacters || *numberOfCharacters != 0 ||
        (visibleCharacterRange && visibleCharacterRange->length != 0)) {
        return FieldEvidence::unknown;
    }
    return FieldEvidence::empty;
}

bool AccessibilityTextSnapshot::isNewlineArtifactValue(const std::optional<std::string>& bundleIdentifier) const {
    if (!bundleIdentifier || !chromiumBrowserBundleIDs().contains(*bundleIdentifier) || placeholderValue ||
        !currentValue) {
        return false;
    }
    const auto units = utf16FromUtf8(*currentValue);
    const auto length = static_cast<std::int64_t>(units.size());
    if (length < 1 || length > kMaximumNewlineArtifactUTF16 || units.back() != u'\n') {
        return false;
    }
    return selectedRange && selectedRange->length == 0 && selectedRange->location == length - 1 &&
           snapshotAbsentOrEmpty(selectedText);
}

bool AccessibilityTextSnapshot::isKnownPlaceholderValue(const std::optional<std::string>& bundleIdentifier) const {
    if (!bundleIdentifier || placeholderValue || snapshotAbsentOrEmpty(currentValue)) {
        return false;
    }
    const auto texts = knownPlaceholderTexts().find(*bundleIdentifier);
    if (texts == knownPlaceholderTexts().end()) {
        return false;
    }
    const auto trimmed = utf8FromUtf16(trimmedWhitespace(utf16FromUtf8(*currentValue)));
    return texts->second.contains(trimmed) && snapshotCaretAtStart(selectedRange) &&
           snapshotAbsentOrEmpty(selectedText);
}

bool AccessibilityTextSnapshot::selectionCoversWholeValue() const {
    if (!selectedRange || selectedRange->location != 0 || selectedRange->length < 1) {
        return false;
    }
    std::int64_t reference = 0;
    if (numberOfCharacters && *numberOfCharacters >= 1) {
        reference = *numberOfCharacters;
    } else if (!snapshotAbsentOrEmpty(currentValue)) {
        reference = snapshotUnitLength(*currentValue);
    } else if (!snapshotAbsentOrEmpty(selectedText)) {
        reference = snapshotUnitLength(*selectedText);
    } else {
        return false;
    }
    return selectedRange->length == reference;
}

SelectionEvidence AccessibilityTextSnapshot::selectionEvidence(const std::optional<std::string>& probedText,
                                                               bool hasProbe, bool probeIsFresh) const {
    if (selectionCoversWholeValue()) {
        return SelectionEvidence::whole();
    }
    if (!selectedRange) {
        if (!snapshotAbsentOrEmpty(selectedText)) {
            return SelectionEvidence::partial(selectedText, SelectionPostContext::unknown);
        }
        if (hasProbe && probedText && !trimmedWhitespace(utf16FromUtf8(*probedText)).empty()) {
            return SelectionEvidence::probed(*probedText, SelectionPostContext::unknown,
                                             probeIsFresh ? ProbedSelectionFreshness::fresh
                                                          : ProbedSelectionFreshness::stale);
        }
        return SelectionEvidence::none();
    }
    if (selectedRange->length <= 0) {
        return SelectionEvidence::none();
    }
    if (!currentValue) {
        return SelectionEvidence::partial(selectedText, SelectionPostContext::unknown);
    }
    return SelectionEvidence::partial(
        selectedText, snapshotPostContextAfter(*currentValue, selectedRange->location + selectedRange->length));
}

std::optional<BoundaryEvidence> AccessibilityTextSnapshot::boundaryEvidence() const {
    if (!currentValue || !selectedRange) {
        return std::nullopt;
    }
    const auto length = snapshotUnitLength(*currentValue);
    const auto location = selectedRange->location;
    if (length > kMaximumBoundaryValueUTF16 || location < 0 || selectedRange->length < 0 ||
        location == kAXNotFoundLocation || location > length || length - location < selectedRange->length) {
        return std::nullopt;
    }
    return BoundaryExtractor::evidenceFromText(*currentValue, location, BoundarySource::currentValue);
}

} // namespace orvane
