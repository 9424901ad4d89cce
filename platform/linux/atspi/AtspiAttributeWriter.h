#pragma once

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiAttributeReader.h"
#include "platform/linux/atspi/AtspiCalls.h"
#include "platform/linux/atspi/AtspiSession.h"

#include <string_view>

namespace orvane::platform::linux_host {

// Attribute writes and the settable test of one port call: the value and the selected text through the
// EditableText interface, the selected range and the caret through Text (UTF-16 ranges turned into AT-SPI's
// character offsets), the focus through Component. A value write leaves the caret after the new text, whatever the
// toolkit does with it (GTK puts it at the start). Loop thread only.
class AtspiAttributeWriter {
public:
    AtspiAttributeWriter(AtspiSession& session, const AtspiBudget& budget)
        : budget_(budget), reader_(session, budget) {}

    [[nodiscard]] AXError write(AtspiAccessible* element, std::string_view attribute, const AXValue& value);
    [[nodiscard]] AXResult<bool> isSettable(AtspiAccessible* element, std::string_view attribute);
    [[nodiscard]] AXError perform(AtspiAccessible* element, std::string_view action);

private:
    using Facts = AtspiAttributeReader::Facts;
    // Text can be typed into it: the EditableText interface on an element that says it is editable.
    bool acceptsText(AtspiAccessible* element, const Facts& facts) const;
    AXError writeValue(AtspiAccessible* element, const std::string& contents);
    AXError writeSelectedText(AtspiAccessible* element, const std::string& inserted);
    AXError writeSelectedRange(AtspiAccessible* element, const Facts& facts, AXTextRange range);

    const AtspiBudget& budget_;
    AtspiAttributeReader reader_;
};

} // namespace orvane::platform::linux_host
