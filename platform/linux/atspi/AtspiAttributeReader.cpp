/*
 * Answers attribute reads for AT-SPI elements in the port's attribute vocabulary. `read` fetches
 * an element's states and role once (`factsOf`), then tries the descriptive, application-only,
 * structural and text readers in turn, and the first that returns an answer wins. Any name none of
 * them answers gives noValue if it is in the known list, else attributeUnsupported. Elements found
 * in the tree become handles through `session_`, and each libatspi call is given `budget_`. Text
 * of elements whose facts report secure is shown as bullets, and AT-SPI's character offsets are
 * turned into UTF-16 units for callers.
 */
#include "platform/linux/atspi/AtspiAttributeReader.h"

#include "platform/linux/atspi/AtspiTextOffsets.h"

#include <algorithm>
#include <set>

namespace orvane::platform::linux_host {

namespace {

using namespace std::string_view_literals;

// Attributes an element may simply have no value for; any other name is unsupported.
const std::set<std::string_view> kReaderKnownAttributes = {"AXRole"sv,
                                                           "AXSubrole"sv,
                                                           "AXRoleDescription"sv,
                                                           "AXIdentifier"sv,
                                                           "AXDOMIdentifier"sv,
                                                           "AXTitle"sv,
                                                           "AXDescription"sv,
                                                           "AXHelp"sv,
                                                           "AXPlaceholderValue"sv,
                                                           "AXEnabled"sv,
                                                           "AXFocused"sv,
                                                           "AXHidden"sv,
                                                           "AXPosition"sv,
                                                           "AXSize"sv,
                                                           "AXParent"sv,
                                                           "AXChildren"sv,
                                                           "AXVisibleChildren"sv,
                                                           "AXWindow"sv,
                                                           "AXValue"sv,
                                                           "AXSelectedText"sv,
                                                           "AXSelectedTextRange"sv,
                                                           "AXNumberOfCharacters"sv,
                                                           "AXVisibleCharacterRange"sv,
                                                           "AXURL"sv,
                                                           "AXDocument"sv,
                                                           "AXTitleUIElement"sv,
                                                           "AXLinkedUIElements"sv,
                                                           "AXServesAsTitleForUIElements"sv,
                                                           "AXMainWindow"sv,
                                                           "AXFocusedWindow"sv,
                                                           "AXWindows"sv,
                                                           "AXFocusedUIElement"sv};

// What a password field shows instead of its text: one bullet per character.
constexpr std::string_view kReaderBullet = "\u2022";
// How far up the tree a window is looked for.
constexpr int kReaderWindowDepth = 64;

// Appends the bullet `count` times; a count of zero or below gives an empty string. Each bullet is
// three UTF-8 bytes but one UTF-16 unit, so 3 characters give 9 bytes and a UTF-16 length of 3.
std::string readerBullets(std::int64_t count) {
    std::string bullets;
    for (std::int64_t index = 0; index < count; ++index)
        bullets += kReaderBullet;
    return bullets;
}

// Roles whose value is reported as 1 or 0 from the checked state rather than as text or a number.
bool readerIsCheckable(AtspiRole role) {
    return role == ATSPI_ROLE_CHECK_BOX || role == ATSPI_ROLE_TOGGLE_BUTTON || role == ATSPI_ROLE_RADIO_BUTTON ||
           role == ATSPI_ROLE_CHECK_MENU_ITEM || role == ATSPI_ROLE_RADIO_MENU_ITEM;
}

} // namespace

// States are read before the role, and the first call that fails returns its error, so a caller
// never gets partial facts. The role names are derived from both role and states.
AXResult<AtspiAttributeReader::Facts> AtspiAttributeReader::factsOf(AtspiAccessible* element) {
    auto states = atspiStatesOf(element, budget_);
    if (!states)
        return std::unexpected(states.error());
    auto role = atspiRoleOf(element, budget_);
    if (!role)
        return std::unexpected(role.error());
    return Facts{*states, *role, axRoleNamesOf(*role, *states)};
}

// Reads the whole text, from offset 0 to -1. For a secure element the contents are replaced by one
// bullet per character, so "pw1" becomes three bullets: the length stays the same while the text
// stays hidden. Errors pass through unchanged.
AXResult<std::string> AtspiAttributeReader::shownText(AtspiText* text, const Facts& facts) {
    auto contents = atspiTextBetween(text, 0, -1, budget_);
    if (!contents || !facts.isSecure())
        return contents;
    return readerBullets(characterCount(*contents));
}

// Walks up from the element itself, at most 64 steps, and returns the first element with a window
// role. It stops with an empty reference at an application, at a missing parent or when the depth
// runs out. Failing role or parent reads return their error rather than counting as "no window".
AXResult<AtspiRef<AtspiAccessible>> AtspiAttributeReader::windowOf(AtspiAccessible* element) {
    auto current = atspiRetain(element);
    for (int depth = 0; current && depth < kReaderWindowDepth; ++depth) {
        auto role = atspiRoleOf(current.get(), budget_);
        if (!role)
            return std::unexpected(role.error());
        if (isAtspiWindowRole(*role))
            return current;
        if (*role == ATSPI_ROLE_APPLICATION)
            break;
        auto parent = atspiParentOf(current.get(), budget_);
        if (!parent)
            return std::unexpected(parent.error());
        current = std::move(*parent);
    }
    return AtspiRef<AtspiAccessible>();
}

// The order matters. Descriptive attributes such as the role are answered for every element,
// applications included. The application reader runs before the structural one because it answers
// AXParent with noValue and AXWindow as unsupported, whereas `readStructure` would answer both.
AXResult<AXValue> AtspiAttributeReader::read(AtspiAccessible* element, std::string_view attribute) {
    auto facts = factsOf(element);
    if (!facts)
        return std::unexpected(facts.error());
    if (auto answer = readDescriptive(element, *facts, attribute))
        return *answer;
    if (facts->isApplication())
        if (auto answer = readApplication(element, attribute))
            return *answer;
    if (auto answer = readStructure(element, *facts, attribute))
        return *answer;
    if (auto answer = readText(element, *facts, attribute))
        return *answer;
    // Keeps "this element has no value" apart from "this port never knows the attribute".
    if (kReaderKnownAttributes.contains(attribute))
        return std::unexpected(AXError::noValue);
    return std::unexpected(AXError::attributeUnsupported);
}

// An error passes through. An empty reference gives noValue, and so does an element the session
// cannot turn into a handle.
AXResult<AXValue> AtspiAttributeReader::elementOrNoValue(AXResult<AtspiRef<AtspiAccessible>> found) {
    if (!found)
        return std::unexpected(found.error());
    if (!*found)
        return std::unexpected(AXError::noValue);
    auto handle = session_.handleFor(found->get(), budget_);
    if (!handle)
        return std::unexpected(AXError::noValue);
    return AXValue(std::move(handle));
}

// An empty string counts as no value, so a blank title or description reads as noValue rather than
// "".
AXResult<AXValue> AtspiAttributeReader::stringOrNoValue(AXResult<std::string> found) {
    if (!found)
        return std::unexpected(found.error());
    if (found->empty())
        return std::unexpected(AXError::noValue);
    return AXValue(std::move(*found));
}

AtspiAttributeReader::Answer AtspiAttributeReader::readDescriptive(AtspiAccessible* element, const Facts& facts,
                                                                   std::string_view attribute) {
    // The role comes from the facts already read, so it never costs another call and is never
    // noValue.
    if (attribute == ax_attribute::role)
        return AXValue(std::string(facts.names.role));
    if (attribute == ax_attribute::subrole) {
        if (facts.names.subrole.empty())
            return AXResult<AXValue>(std::unexpected(AXError::noValue));
        return AXValue(std::string(facts.names.subrole));
    }
    if (attribute == ax_attribute::roleDescription)
        return stringOrNoValue(atspiRoleDescriptionOf(element, budget_));
    if (attribute == ax_attribute::title)
        return stringOrNoValue(atspiNameOf(element, budget_));
    if (attribute == ax_attribute::description)
        return stringOrNoValue(atspiDescriptionOf(element, budget_));
    if (attribute == ax_attribute::identifier)
        return stringOrNoValue(atspiIdentifierOf(element, budget_));
    // Both come from the element's object attributes, under the keys "id" and "placeholder-text".
    // A missing key becomes an empty string and so noValue.
    if (attribute == ax_attribute::domIdentifier || attribute == ax_attribute::placeholderValue) {
        auto found = atspiObjectAttribute(element, attribute == ax_attribute::domIdentifier ? "id" : "placeholder-text",
                                          budget_);
        if (!found)
            return AXResult<AXValue>(std::unexpected(found.error()));
        return stringOrNoValue(found->value_or(std::string()));
    }
    // An application counts as enabled whatever its states say.
    if (attribute == ax_attribute::enabled)
        return AXValue(facts.isApplication() || facts.states.has(ATSPI_STATE_ENABLED));
    if (attribute == ax_attribute::focused)
        return AXValue(facts.states.has(ATSPI_STATE_FOCUSED));
    return std::nullopt;
}

AtspiAttributeReader::Answer AtspiAttributeReader::readApplication(AtspiAccessible* element,
                                                                   std::string_view attribute) {
    if (attribute == ax_attribute::focusedUIElement)
        return elementOrNoValue(session_.focusedElementOf(element, budget_));
    if (attribute == ax_attribute::focusedWindow)
        return readFocusedWindow(element, false);
    if (attribute == ax_attribute::mainWindow)
        return readFocusedWindow(element, true);
    // An application's windows are those of its children that have a window role.
    if (attribute == ax_attribute::windows)
        return readChildren(element, false, true);
    if (attribute == ax_attribute::parent)
        return AXResult<AXValue>(std::unexpected(AXError::noValue));
    // Switches of other platforms' web runtimes; AT-SPI applications expose their trees on their own.
    if (attribute == ax_attribute::window || attribute == ax_attribute::manualAccessibility ||
        attribute == ax_attribute::enhancedUserInterface)
        return AXResult<AXValue>(std::unexpected(AXError::attributeUnsupported));
    return std::nullopt;
}

// AXFocusedUIElement is answered here only for windows; for other elements it falls through and
// ends as noValue.
AtspiAttributeReader::Answer AtspiAttributeReader::readStructure(AtspiAccessible* element, const Facts& facts,
                                                                 std::string_view attribute) {
    if (attribute == ax_attribute::parent)
        return elementOrNoValue(atspiParentOf(element, budget_));
    if (attribute == ax_attribute::children)
        return readChildren(element, false, false);
    if (attribute == ax_attribute::visibleChildren)
        return readChildren(element, true, false);
    if (attribute == ax_attribute::window)
        return elementOrNoValue(windowOf(element));
    if (attribute == ax_attribute::focusedUIElement && facts.isWindow())
        return readFocusedInWindow(element);
    // One frame query serves both position and size. An element that reports no frame gives
    // noValue.
    if (attribute == ax_attribute::position || attribute == ax_attribute::size) {
        auto frame = atspiFrameOf(element, budget_);
        if (!frame)
            return AXResult<AXValue>(std::unexpected(frame.error()));
        if (!*frame)
            return AXResult<AXValue>(std::unexpected(AXError::noValue));
        return attribute == ax_attribute::position ? AXValue((*frame)->origin) : AXValue((*frame)->size);
    }
    return std::nullopt;
}

// AXValue is handled apart because non-text elements have values too. The other four attributes
// need the text interface, else noValue. The character count and visible range both cover the
// whole shown text in UTF-16 units: "a😀" gives 3 and {0, 3}.
AtspiAttributeReader::Answer AtspiAttributeReader::readText(AtspiAccessible* element, const Facts& facts,
                                                            std::string_view attribute) {
    if (attribute == ax_attribute::value)
        return readValue(element, facts);
    const bool textAttribute =
        attribute == ax_attribute::selectedText || attribute == ax_attribute::selectedTextRange ||
        attribute == ax_attribute::numberOfCharacters || attribute == ax_attribute::visibleCharacterRange;
    if (!textAttribute)
        return std::nullopt;
    auto text = atspiTextOf(element);
    if (!text)
        return AXResult<AXValue>(std::unexpected(AXError::noValue));
    if (attribute == ax_attribute::selectedTextRange)
        return readSelectedRange(text.get(), facts);
    if (attribute == ax_attribute::selectedText)
        return readSelectedText(text.get(), facts);
    auto shown = shownText(text.get(), facts);
    if (!shown)
        return AXResult<AXValue>(std::unexpected(shown.error()));
    const auto length = utf16Length(*shown);
    if (attribute == ax_attribute::numberOfCharacters)
        return AXValue(length);
    return AXValue(AXTextRange{0, length});
}

// The text wins unless the element is an application; then the checked state for checkable roles;
// then the numeric value. A checked check box reads as 1. An element with none of these gives
// noValue.
AXResult<AXValue> AtspiAttributeReader::readValue(AtspiAccessible* element, const Facts& facts) {
    if (auto text = atspiTextOf(element); text && !facts.isApplication()) {
        auto shown = shownText(text.get(), facts);
        if (!shown)
            return std::unexpected(shown.error());
        return AXValue(std::move(*shown));
    }
    if (readerIsCheckable(facts.role))
        return AXValue(std::int64_t{facts.states.has(ATSPI_STATE_CHECKED) ? 1 : 0});
    auto number = atspiNumericValueOf(element, budget_);
    if (!number)
        return std::unexpected(number.error());
    if (!*number)
        return std::unexpected(AXError::noValue);
    return AXValue(**number);
}

// Uses the selection, or else the caret as an empty range; a negative caret gives noValue. AT-SPI
// offsets count characters, so they are mapped through the text. In "😀ab", characters 1 to 3
// become location 2 and length 2, since the emoji takes two UTF-16 units.
AXResult<AXValue> AtspiAttributeReader::readSelectedRange(AtspiText* text, const Facts& facts) {
    auto selection = atspiSelectionOf(text, budget_);
    if (!selection)
        return std::unexpected(selection.error());
    AtspiCharacterRange range;
    if (*selection) {
        range = **selection;
    } else {
        auto caret = atspiCaretOf(text, budget_);
        if (!caret)
            return std::unexpected(caret.error());
        if (*caret < 0)
            return std::unexpected(AXError::noValue);
        range = {*caret, *caret};
    }
    // Only the text before the range's end is needed to count its UTF-16 units.
    auto prefix = atspiTextBetween(text, 0, range.end, budget_);
    if (!prefix)
        return std::unexpected(prefix.error());
    // Each bullet is one UTF-16 unit, so a secure field's range counts characters: characters 1 to
    // 3 give {1, 2}. This matches the bullets that AXValue shows for the field.
    const std::string shown = facts.isSecure() ? readerBullets(characterCount(*prefix)) : std::move(*prefix);
    const auto location = utf16OffsetOfCharacter(shown, range.start);
    const auto end = utf16OffsetOfCharacter(shown, range.end);
    return AXValue(AXTextRange{location, end - location});
}

// A secure element never reveals its selected text. No selection is answered with an empty string
// rather than noValue.
AXResult<AXValue> AtspiAttributeReader::readSelectedText(AtspiText* text, const Facts& facts) {
    if (facts.isSecure())
        return std::unexpected(AXError::noValue);
    auto selection = atspiSelectionOf(text, budget_);
    if (!selection)
        return std::unexpected(selection.error());
    if (!*selection)
        return AXValue(std::string());
    auto selected = atspiTextBetween(text, (*selection)->start, (*selection)->end, budget_);
    if (!selected)
        return std::unexpected(selected.error());
    return AXValue(std::move(*selected));
}

// The application's focus counts only when its window is the same object as `window`. A focus in
// another window, or a window whose application cannot be found, gives noValue.
AXResult<AXValue> AtspiAttributeReader::readFocusedInWindow(AtspiAccessible* window) {
    auto application = session_.applicationOf(window);
    if (!application)
        return std::unexpected(AXError::noValue);
    auto focus = session_.focusedElementOf(application.get(), budget_);
    if (!focus)
        return std::unexpected(focus.error());
    if (!*focus)
        return std::unexpected(AXError::noValue);
    auto focusWindow = windowOf(focus->get());
    if (!focusWindow)
        return std::unexpected(focusWindow.error());
    if (!*focusWindow || !atspiSameObject(focusWindow->get(), window))
        return std::unexpected(AXError::noValue);
    return elementOrNoValue(std::move(*focus));
}

// A window in the active state wins at once; factsOf errors while scanning are returned. In the
// fallback, errors from the focus lookup or window walk are not returned: the code simply moves on
// to the next choice. `first` points into `windows`, which lives until return, and is retained
// before being handed on.
AXResult<AXValue> AtspiAttributeReader::readFocusedWindow(AtspiAccessible* application, bool orFirst) {
    auto windows = atspiChildrenOf(application, budget_);
    if (!windows)
        return std::unexpected(windows.error());
    AtspiAccessible* first = nullptr;
    for (auto& window : *windows) {
        auto facts = factsOf(window.get());
        if (!facts)
            return std::unexpected(facts.error());
        if (!facts->isWindow())
            continue;
        if (facts->states.has(ATSPI_STATE_ACTIVE))
            return elementOrNoValue(std::move(window));
        if (!first)
            first = window.get();
    }
    // No window has the keyboard: the one holding the application's focus, else (main window) the first.
    auto focus = session_.focusedElementOf(application, budget_);
    if (focus && *focus) {
        auto window = windowOf(focus->get());
        if (window && *window)
            return elementOrNoValue(std::move(*window));
    }
    if (orFirst && first)
        return elementOrNoValue(atspiRetain(first));
    return std::unexpected(AXError::noValue);
}

// Children keep their order. Facts are read only when a filter needs them, and a child the session
// cannot give a handle for is left out without an error.
AXResult<AXValue> AtspiAttributeReader::readChildren(AtspiAccessible* element, bool visibleOnly, bool windowsOnly) {
    auto children = atspiChildrenOf(element, budget_);
    if (!children)
        return std::unexpected(children.error());
    AXValue::Array list;
    for (auto& child : *children) {
        if (visibleOnly || windowsOnly) {
            auto facts = factsOf(child.get());
            if (!facts) {
                // A child that went away meanwhile is simply not listed.
                if (facts.error() == AXError::invalidUIElement)
                    continue;
                return std::unexpected(facts.error());
            }
            if ((visibleOnly && !facts->states.has(ATSPI_STATE_SHOWING)) || (windowsOnly && !facts->isWindow()))
                continue;
        }
        if (auto handle = session_.handleFor(child.get(), budget_))
            list.push_back(AXValue(std::move(handle)));
    }
    return AXValue(std::move(list));
}

// With a frontmost process from the workspace, its AT-SPI application is looked up; without one,
// the session's focused application is used. AXRole answers "AXSystemWide", and every name other
// than the two focus attributes is unsupported.
AXResult<AXValue> AtspiAttributeReader::readSystemWide(std::string_view attribute,
                                                       std::optional<std::int32_t> frontmost) {
    if (attribute == ax_attribute::role)
        return AXValue("AXSystemWide");
    if (attribute != ax_attribute::focusedApplication && attribute != ax_attribute::focusedUIElement)
        return std::unexpected(AXError::attributeUnsupported);
    AXResult<AtspiRef<AtspiAccessible>> application = AtspiRef<AtspiAccessible>();
    if (frontmost) {
        application = session_.applicationOfProcess(*frontmost, budget_);
        if (application && !*application) {
            // The frontmost application does not speak AT-SPI: it has the focus, and no element of it can be read.
            if (attribute == ax_attribute::focusedApplication)
                return AXValue(session_.elements().unknownApplicationHandle(*frontmost));
            return std::unexpected(AXError::noValue);
        }
    } else {
        application = session_.focusedApplication(budget_);
    }
    if (!application)
        return std::unexpected(application.error());
    if (!*application)
        return std::unexpected(AXError::noValue);
    if (attribute == ax_attribute::focusedApplication)
        return elementOrNoValue(std::move(application));
    return elementOrNoValue(session_.focusedElementOf(application->get(), budget_));
}

// Checks the UTF-16 range against the shown text. Writing the test as `length > length - location`
// avoids the overflow that `location + length` could cause. With "a😀b" (4 units), {1, 2} maps to
// characters 1 to 2. Any offset that `characterOffsetOfUtf16` cannot map gives illegalArgument.
AXResult<AtspiCharacterRange> AtspiAttributeReader::charactersOfRange(const std::string& shown,
                                                                      const AXValue& parameter) {
    auto range = parameter.asRange();
    if (!range)
        return std::unexpected(AXError::illegalArgument);
    const auto length = utf16Length(shown);
    if (range->location < 0 || range->length < 0 || range->location > length ||
        range->length > length - range->location)
        return std::unexpected(AXError::illegalArgument);
    const auto start = characterOffsetOfUtf16(shown, range->location);
    const auto end = characterOffsetOfUtf16(shown, range->location + range->length);
    if (!start || !end)
        return std::unexpected(AXError::illegalArgument);
    return AtspiCharacterRange{static_cast<int>(*start), static_cast<int>(*end)};
}

// The slice comes from the shown text, so a secure element yields bullets for the asked range.
AXResult<AXValue> AtspiAttributeReader::readStringForRange(AtspiText* text, const Facts& facts,
                                                           const AXValue& parameter) {
    auto shown = shownText(text, facts);
    if (!shown)
        return std::unexpected(shown.error());
    auto range = charactersOfRange(*shown, parameter);
    if (!range)
        return std::unexpected(range.error());
    return AXValue(std::string(charactersOf(*shown, range->start, range->end)));
}

// The range is worked out on the shown text. Bullets stand one per character, so the character
// offsets are the same as in the real text and can be handed to AT-SPI for the extents.
AXResult<AXValue> AtspiAttributeReader::readBoundsForRange(AtspiText* text, const Facts& facts,
                                                           const AXValue& parameter) {
    auto shown = shownText(text, facts);
    if (!shown)
        return std::unexpected(shown.error());
    auto range = charactersOfRange(*shown, parameter);
    if (!range)
        return std::unexpected(range.error());
    auto bounds = atspiRangeExtentsOf(text, *range, budget_);
    if (!bounds)
        return std::unexpected(bounds.error());
    return AXValue(*bounds);
}

// Only the two range attributes are served, and only for non-application elements that have the
// text interface; everything else is parameterizedAttributeUnsupported.
AXResult<AXValue> AtspiAttributeReader::readParameterized(AtspiAccessible* element, std::string_view attribute,
                                                          const AXValue& parameter) {
    if (attribute != ax_attribute::stringForRange && attribute != ax_attribute::boundsForRange)
        return std::unexpected(AXError::parameterizedAttributeUnsupported);
    auto facts = factsOf(element);
    if (!facts)
        return std::unexpected(facts.error());
    auto text = atspiTextOf(element);
    if (!text || facts->isApplication())
        return std::unexpected(AXError::parameterizedAttributeUnsupported);
    if (attribute == ax_attribute::stringForRange)
        return readStringForRange(text.get(), *facts, parameter);
    return readBoundsForRange(text.get(), *facts, parameter);
}

// The std::set sorts the names and drops duplicates, so the result is in alphabetical order.
// Applications return early, without AXWindow, AXPosition or AXSize. Position and size are listed
// only when the frame query succeeds with a frame; an error in that query just leaves them out.
// Text names are added only for elements with the text interface.
AXResult<std::vector<std::string>> AtspiAttributeReader::names(AtspiAccessible* element) {
    auto facts = factsOf(element);
    if (!facts)
        return std::unexpected(facts.error());
    std::set<std::string> names{"AXRole",   "AXRoleDescription", "AXTitle",   "AXDescription",
                                "AXParent", "AXChildren",        "AXFocused", "AXEnabled"};
    if (!facts->names.subrole.empty())
        names.insert("AXSubrole");
    if (facts->isApplication()) {
        names.insert({"AXFocusedUIElement", "AXFocusedWindow", "AXMainWindow", "AXWindows"});
        return std::vector<std::string>(names.begin(), names.end());
    }
    names.insert("AXWindow");
    if (auto frame = atspiFrameOf(element, budget_); frame && *frame)
        names.insert({"AXPosition", "AXSize"});
    if (atspiTextOf(element))
        names.insert({"AXValue", "AXSelectedText", "AXSelectedTextRange", "AXNumberOfCharacters",
                      "AXVisibleCharacterRange", "AXPlaceholderValue"});
    return std::vector<std::string>(names.begin(), names.end());
}

} // namespace orvane::platform::linux_host
