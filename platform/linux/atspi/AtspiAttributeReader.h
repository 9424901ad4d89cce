#pragma once

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiCalls.h"
#include "platform/linux/atspi/AtspiRoleTable.h"
#include "platform/linux/atspi/AtspiSession.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform::linux_host {

// Attribute reads of one port call, by the port's attribute names, from an element's AT-SPI interfaces: its role and
// states, the Text interface for the value, selection and character counts (AT-SPI's character offsets turned into
// UTF-16 units), the Component interface for the frame, the tree for parent, children and window. Every read first
// fetches the element's live state, so an element whose application has gone or stopped answering fails as the
// port's error codes say rather than answering from libatspi's cache. Password text reads as one bullet per
// character, never its content. Loop thread only.
class AtspiAttributeReader {
public:
    AtspiAttributeReader(AtspiSession& session, const AtspiBudget& budget) : session_(session), budget_(budget) {}

    [[nodiscard]] AXResult<AXValue> read(AtspiAccessible* element, std::string_view attribute);
    // The system-wide element's: the focused application (the workspace's frontmost one when it knows it) and its
    // focused element.
    [[nodiscard]] AXResult<AXValue> readSystemWide(std::string_view attribute, std::optional<std::int32_t> frontmost);
    [[nodiscard]] AXResult<AXValue> readParameterized(AtspiAccessible* element, std::string_view attribute,
                                                      const AXValue& parameter);
    [[nodiscard]] AXResult<std::vector<std::string>> names(AtspiAccessible* element);

    // What every read of an element starts from.
    struct Facts {
        AtspiStates states;
        AtspiRole role = ATSPI_ROLE_INVALID;
        AXRoleNames names;
        bool isApplication() const { return role == ATSPI_ROLE_APPLICATION; }
        bool isWindow() const { return isAtspiWindowRole(role); }
        bool isSecure() const { return isAtspiSecureRole(role); }
    };
    [[nodiscard]] AXResult<Facts> factsOf(AtspiAccessible* element);
    // The text the element shows: bullets for password text.
    [[nodiscard]] AXResult<std::string> shownText(AtspiText* text, const Facts& facts);
    // The nearest window at or above `element`.
    [[nodiscard]] AXResult<AtspiRef<AtspiAccessible>> windowOf(AtspiAccessible* element);

private:
    // Each group answers the attributes it knows; none for the others.
    using Answer = std::optional<AXResult<AXValue>>;
    Answer readDescriptive(AtspiAccessible* element, const Facts& facts, std::string_view attribute);
    Answer readStructure(AtspiAccessible* element, const Facts& facts, std::string_view attribute);
    Answer readApplication(AtspiAccessible* element, std::string_view attribute);
    Answer readText(AtspiAccessible* element, const Facts& facts, std::string_view attribute);

    [[nodiscard]] AXResult<AXValue> elementOrNoValue(AXResult<AtspiRef<AtspiAccessible>> found);
    [[nodiscard]] AXResult<AXValue> stringOrNoValue(AXResult<std::string> found);
    [[nodiscard]] AXResult<AXValue> readValue(AtspiAccessible* element, const Facts& facts);
    [[nodiscard]] AXResult<AXValue> readSelectedRange(AtspiText* text, const Facts& facts);
    [[nodiscard]] AXResult<AXValue> readSelectedText(AtspiText* text, const Facts& facts);
    [[nodiscard]] AXResult<AXValue> readFocusedInWindow(AtspiAccessible* window);
    [[nodiscard]] AXResult<AXValue> readFocusedWindow(AtspiAccessible* application, bool orFirst);
    [[nodiscard]] AXResult<AXValue> readChildren(AtspiAccessible* element, bool visibleOnly, bool windowsOnly);
    [[nodiscard]] AXResult<AXValue> readStringForRange(AtspiText* text, const Facts& facts, const AXValue& parameter);
    [[nodiscard]] AXResult<AXValue> readBoundsForRange(AtspiText* text, const Facts& facts, const AXValue& parameter);
    // A UTF-16 range of the shown text as characters; illegalArgument when it does not lie inside the text.
    [[nodiscard]] AXResult<AtspiCharacterRange> charactersOfRange(const std::string& shown, const AXValue& parameter);

    AtspiSession& session_;
    const AtspiBudget& budget_;
};

} // namespace orvane::platform::linux_host
