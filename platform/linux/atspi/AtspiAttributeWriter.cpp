/*
 * Turns the port's attribute writes, settable checks and the press action into AT-SPI calls on one
 * element. Each public entry point first asks the reader for the element's facts, so a gone or
 * unresponsive element fails with that error before anything is changed. The reader is also used
 * to tell an unknown attribute from a read-only one, and to get the shown text that UTF-16 ranges
 * are measured against. Text is written through EditableText, then the caret is placed through
 * Text, all under the shared budget.
 */
#include "platform/linux/atspi/AtspiAttributeWriter.h"

#include "platform/linux/atspi/AtspiTextOffsets.h"

#include <algorithm>

namespace orvane::platform::linux_host {

namespace {

// The two attributes whose writes replace text and so need an element that accepts text.
bool writerIsTextAttribute(std::string_view attribute) {
    return attribute == ax_attribute::value || attribute == ax_attribute::selectedText;
}

} // namespace

bool AtspiAttributeWriter::acceptsText(AtspiAccessible* element, const Facts& facts) const {
    return facts.states.has(ATSPI_STATE_EDITABLE) && !facts.states.has(ATSPI_STATE_READ_ONLY) &&
           static_cast<bool>(atspiEditableTextOf(element));
}

AXResult<bool> AtspiAttributeWriter::isSettable(AtspiAccessible* element, std::string_view attribute) {
    auto facts = reader_.factsOf(element);
    if (!facts)
        return std::unexpected(facts.error());
    // Applications take no writes; the two application-only attributes answer attributeUnsupported
    // instead of false.
    if (facts->isApplication()) {
        if (attribute == ax_attribute::manualAccessibility || attribute == ax_attribute::enhancedUserInterface)
            return std::unexpected(AXError::attributeUnsupported);
        return false;
    }
    if (writerIsTextAttribute(attribute))
        return acceptsText(element, *facts);
    // Selecting needs only the Text interface, not an editable element, so a selection in
    // read-only text counts as settable.
    if (attribute == ax_attribute::selectedTextRange)
        return static_cast<bool>(atspiTextOf(element));
    if (attribute == ax_attribute::focused)
        return facts->states.has(ATSPI_STATE_FOCUSABLE);
    // Anything else readable is read-only here; anything unknown is unsupported, as a read of it is.
    auto readable = reader_.read(element, attribute);
    if (!readable && readable.error() == AXError::attributeUnsupported)
        return std::unexpected(AXError::attributeUnsupported);
    return false;
}

AXError AtspiAttributeWriter::write(AtspiAccessible* element, std::string_view attribute, const AXValue& value) {
    auto facts = reader_.factsOf(element);
    if (!facts)
        return facts.error();
    if (attribute == ax_attribute::focused) {
        // A non-boolean value is an illegal argument; a false value succeeds without any call.
        auto focus = value.asBool();
        if (!focus)
            return AXError::illegalArgument;
        if (!facts->states.has(ATSPI_STATE_FOCUSABLE))
            return AXError::failure;
        // Focusing the focused element again is no change; GTK would select all of an entry's text on the grab.
        if (!*focus || facts->states.has(ATSPI_STATE_FOCUSED))
            return AXError::success;
        return atspiGrabFocus(element, budget_);
    }
    if (attribute == ax_attribute::selectedTextRange) {
        auto range = value.asRange();
        if (!range)
            return AXError::illegalArgument;
        return writeSelectedRange(element, *facts, *range);
    }
    // The value's type is checked before the element, so a non-string value is illegalArgument
    // even on an element that cannot take text.
    if (writerIsTextAttribute(attribute)) {
        const auto* text = value.asString();
        if (!text)
            return AXError::illegalArgument;
        if (!acceptsText(element, *facts))
            return AXError::failure;
        return attribute == ax_attribute::value ? writeValue(element, *text) : writeSelectedText(element, *text);
    }
    // No other attribute is writable; the read only decides between attributeUnsupported and
    // failure.
    auto readable = reader_.read(element, attribute);
    if (!readable && readable.error() == AXError::attributeUnsupported)
        return AXError::attributeUnsupported;
    return AXError::failure;
}

AXError AtspiAttributeWriter::writeValue(AtspiAccessible* element, const std::string& contents) {
    auto editable = atspiEditableTextOf(element);
    if (auto written = atspiSetTextContents(editable.get(), contents, budget_); written != AXError::success)
        return written;
    // The toolkit may have altered what landed (a length limit): the caret goes after what the field now holds.
    auto text = atspiTextOf(element);
    if (!text)
        return AXError::success;
    // The end offset of -1 reads to the end of the text. For example, writing "abcdef" to a field
    // that keeps 4 characters lands "abcd", and the caret goes to 4.
    auto landed = atspiTextBetween(text.get(), 0, -1, budget_);
    if (!landed)
        return landed.error();
    return atspiSetCaret(text.get(), static_cast<int>(characterCount(*landed)), budget_);
}

// Replaces the first selection, or inserts at the caret when nothing is selected, then puts the
// caret after the inserted text.
AXError AtspiAttributeWriter::writeSelectedText(AtspiAccessible* element, const std::string& inserted) {
    auto text = atspiTextOf(element);
    if (!text)
        return AXError::failure;
    auto selection = atspiSelectionOf(text.get(), budget_);
    if (!selection)
        return selection.error();
    AtspiCharacterRange range;
    if (*selection) {
        range = **selection;
    } else {
        auto caret = atspiCaretOf(text.get(), budget_);
        if (!caret)
            return caret.error();
        // A negative caret offset is taken as 0, so the insertion goes at the start of the text.
        range = {std::max(*caret, 0), std::max(*caret, 0)};
    }
    auto editable = atspiEditableTextOf(element);
    if (auto replaced = atspiReplaceCharacters(editable.get(), range, inserted, budget_); replaced != AXError::success)
        return replaced;
    // Offsets count characters, not bytes: replacing the range {4, 6} with "ab" leaves the caret
    // at 6.
    return atspiSetCaret(text.get(), range.start + static_cast<int>(characterCount(inserted)), budget_);
}

AXError AtspiAttributeWriter::writeSelectedRange(AtspiAccessible* element, const Facts& facts, AXTextRange range) {
    auto text = atspiTextOf(element);
    if (!text)
        return AXError::failure;
    auto shown = reader_.shownText(text.get(), facts);
    if (!shown)
        return shown.error();
    // Out-of-range requests are clamped to the text, as the platform does.
    const auto length = utf16Length(*shown);
    // For example, with shown text of UTF-16 length 5, the request {location 7, length 3} becomes
    // location 5 with span 0, a collapsed range at the end, which atspiSelect turns into a caret
    // move.
    const auto location = std::clamp<std::int64_t>(range.location, 0, length);
    const auto span = std::clamp<std::int64_t>(range.length, 0, length - location);
    const auto start = characterOffsetOfUtf16(*shown, location);
    const auto end = characterOffsetOfUtf16(*shown, location + span);
    if (!start || !end)
        return AXError::illegalArgument;
    return atspiSelect(text.get(), {static_cast<int>(*start), static_cast<int>(*end)}, budget_);
}

AXError AtspiAttributeWriter::perform(AtspiAccessible* element, std::string_view action) {
    auto facts = reader_.factsOf(element);
    if (!facts)
        return facts.error();
    // Facts come first, so a gone element reports its own error even for an unknown action;
    // AXPress is the only action known.
    if (action != "AXPress")
        return AXError::actionUnsupported;
    return atspiPress(element, budget_);
}

} // namespace orvane::platform::linux_host
