#pragma once

// The libatspi calls the port makes, each bounded by the deadline of the port call it serves and answering the
// port's error codes. Loop thread only (see AtspiLoop).

#include "platform/Accessibility.h"
#include "platform/linux/atspi/AtspiLoop.h"
#include "platform/linux/atspi/AtspiStates.h"

#include <atspi/atspi.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform::linux_host {

struct AtspiUnref {
    void operator()(gpointer object) const {
        if (object)
            g_object_unref(object);
    }
};
// One reference to a libatspi object, released (on the loop thread) when it goes.
template <class T>
using AtspiRef = std::unique_ptr<T, AtspiUnref>;

inline AtspiRef<AtspiAccessible> atspiRetain(AtspiAccessible* accessible) {
    return AtspiRef<AtspiAccessible>(accessible ? static_cast<AtspiAccessible*>(g_object_ref(accessible)) : nullptr);
}

// Whether the two are one object of one application connection (libatspi may hold two proxies of it).
bool atspiSameObject(AtspiAccessible* a, AtspiAccessible* b);

// The deadline of one port call. libatspi waits for an answer up to twice the time-out it is given, so each call is
// armed with half of what is left.
class AtspiBudget {
public:
    explicit AtspiBudget(AtspiLoop::Clock::time_point deadline) : deadline_(deadline) {}
    AtspiLoop::Clock::time_point deadline() const { return deadline_; }
    int remainingMs() const;
    // Arms libatspi's time-out for the next call; false when the deadline has passed (the call must not be made).
    [[nodiscard]] bool arm() const;

private:
    AtspiLoop::Clock::time_point deadline_;
};

// A span of characters [start, end), in AT-SPI's character offsets.
struct AtspiCharacterRange {
    int start = 0;
    int end = 0;
};

// Fresh state of the element straight from its application (libatspi's cached copy can lag, and on a failure it
// invents a set): the liveness test of every read. A defunct element is invalid.
[[nodiscard]] AXResult<AtspiStates> atspiStatesOf(AtspiAccessible* element, const AtspiBudget& budget);
[[nodiscard]] AXResult<AtspiRole> atspiRoleOf(AtspiAccessible* element, const AtspiBudget& budget);
[[nodiscard]] AXResult<std::string> atspiNameOf(AtspiAccessible* element, const AtspiBudget& budget);
[[nodiscard]] AXResult<std::string> atspiDescriptionOf(AtspiAccessible* element, const AtspiBudget& budget);
[[nodiscard]] AXResult<std::string> atspiRoleDescriptionOf(AtspiAccessible* element, const AtspiBudget& budget);
[[nodiscard]] AXResult<std::string> atspiIdentifierOf(AtspiAccessible* element, const AtspiBudget& budget);
// One of the element's object attributes ("placeholder-text", "id"); none when it has not that one.
[[nodiscard]] AXResult<std::optional<std::string>> atspiObjectAttribute(AtspiAccessible* element, const char* name,
                                                                        const AtspiBudget& budget);
// The parent, none for a top-level element (whose parent is the desktop) and the application.
[[nodiscard]] AXResult<AtspiRef<AtspiAccessible>> atspiParentOf(AtspiAccessible* element, const AtspiBudget& budget);
[[nodiscard]] AXResult<std::vector<AtspiRef<AtspiAccessible>>> atspiChildrenOf(AtspiAccessible* element,
                                                                               const AtspiBudget& budget);
// The element's frame in screen coordinates (top-left origin); none without the Component interface.
[[nodiscard]] AXResult<std::optional<Rect>> atspiFrameOf(AtspiAccessible* element, const AtspiBudget& budget);

// Text interface. `atspiTextOf` answers none for an element without it.
[[nodiscard]] AtspiRef<AtspiText> atspiTextOf(AtspiAccessible* element);
[[nodiscard]] AXResult<std::string> atspiTextBetween(AtspiText* text, int start, int end, const AtspiBudget& budget);
[[nodiscard]] AXResult<int> atspiCaretOf(AtspiText* text, const AtspiBudget& budget);
// The first selection, none when nothing is selected.
[[nodiscard]] AXResult<std::optional<AtspiCharacterRange>> atspiSelectionOf(AtspiText* text, const AtspiBudget& budget);
[[nodiscard]] AXResult<Rect> atspiRangeExtentsOf(AtspiText* text, AtspiCharacterRange range, const AtspiBudget& budget);
[[nodiscard]] AXError atspiSetCaret(AtspiText* text, int offset, const AtspiBudget& budget);
// Makes `range` the one selection (a caret at its start when it is empty).
[[nodiscard]] AXError atspiSelect(AtspiText* text, AtspiCharacterRange range, const AtspiBudget& budget);

// EditableText interface (none without it).
[[nodiscard]] AtspiRef<AtspiEditableText> atspiEditableTextOf(AtspiAccessible* element);
[[nodiscard]] AXError atspiSetTextContents(AtspiEditableText* text, const std::string& contents,
                                           const AtspiBudget& budget);
[[nodiscard]] AXError atspiReplaceCharacters(AtspiEditableText* text, AtspiCharacterRange range,
                                             const std::string& replacement, const AtspiBudget& budget);

[[nodiscard]] AXResult<std::optional<double>> atspiNumericValueOf(AtspiAccessible* element, const AtspiBudget& budget);
[[nodiscard]] AXError atspiGrabFocus(AtspiAccessible* element, const AtspiBudget& budget);
// Runs the element's first action (a button's click, an entry's activate).
[[nodiscard]] AXError atspiPress(AtspiAccessible* element, const AtspiBudget& budget);

// The process behind an application's bus name, from the accessibility bus.
[[nodiscard]] AXResult<std::int32_t> atspiProcessOf(AtspiAccessible* element, const AtspiBudget& budget);
// The first element under `root` (its own tree, `root` included) that has the focus.
[[nodiscard]] AXResult<AtspiRef<AtspiAccessible>> atspiFindFocused(AtspiAccessible* root, const AtspiBudget& budget);

} // namespace orvane::platform::linux_host
