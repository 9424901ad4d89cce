/*
 * Typed wrappers over the timed accessibility read. Each issues one timed read (the frame issues
 * two), converts the result through the value's typed accessor and returns none when the read
 * fails or the type does not match. The time-out helpers change an element's messaging time-out
 * around a read and then put back the usual one.
 */
#include "orvane/injection/targeting/AXReadHelpers.h"

#include <cmath>
#include <limits>

namespace orvane {

std::optional<platform::AXElement> axElementAttribute(const AXReadContext& context, std::string_view attribute,
                                                      const platform::AXElement& element) {
    const auto value = timedAXCopyAttributeValue(context, element, attribute);
    if (!value) {
        return std::nullopt;
    }
    const auto* found = value->asElement();
    // A null element value counts as absent, the same as a failed read.
    if (!found || found->isNull()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<std::string> axStringAttribute(const AXReadContext& context, std::string_view attribute,
                                             const platform::AXElement& element) {
    const auto value = timedAXCopyAttributeValue(context, element, attribute);
    if (!value || !value->asString()) {
        return std::nullopt;
    }
    return *value->asString();
}

std::optional<std::int64_t> axIntegerAttribute(const AXReadContext& context, std::string_view attribute,
                                               const platform::AXElement& element) {
    const auto value = timedAXCopyAttributeValue(context, element, attribute);
    if (!value) {
        return std::nullopt;
    }
    // An integer value is taken as is; otherwise a floating number is accepted only when it is
    // finite and within about ±9.2e18, inside the int64 range, so the cast cannot overflow.
    if (const auto integer = value->asInteger()) {
        return integer;
    }
    const auto number = value->asNumber();
    if (!number || !std::isfinite(*number) || *number < -9.2e18 || *number > 9.2e18) {
        return std::nullopt;
    }
    // The cast truncates toward zero: 3.7 becomes 3 and -3.7 becomes -3.
    return static_cast<std::int64_t>(*number);
}

std::optional<platform::AXTextRange> axRangeAttribute(const AXReadContext& context, std::string_view attribute,
                                                      const platform::AXElement& element) {
    const auto value = timedAXCopyAttributeValue(context, element, attribute);
    return value ? value->asRange() : std::nullopt;
}

std::optional<bool> axBoolAttribute(const AXReadContext& context, std::string_view attribute,
                                    const platform::AXElement& element) {
    const auto value = timedAXCopyAttributeValue(context, element, attribute);
    if (!value) {
        return std::nullopt;
    }
    // A Boolean wins; otherwise any non-zero number is true, so 0 reads false and 1 or 0.5 read
    // true.
    if (const auto flag = value->asBool()) {
        return flag;
    }
    if (const auto number = value->asNumber()) {
        return *number != 0;
    }
    return std::nullopt;
}

std::optional<bool> axBooleanAttribute(const AXReadContext& context, std::string_view attribute,
                                       const platform::AXElement& element) {
    const auto value = timedAXCopyAttributeValue(context, element, attribute);
    return value ? value->asBool() : std::nullopt;
}

std::optional<platform::AXTextRange> axSelectedTextRange(const AXReadContext& context,
                                                         const platform::AXElement& element) {
    // The location check is separate because the not-found marker is the int64 maximum: location
    // at the maximum with length 0 passes the overflow test. Example: location 10 allows any
    // length up to the maximum minus 10.
    const auto range = axRangeAttribute(context, platform::ax_attribute::selectedTextRange, element);
    if (!range || range->location < 0 || range->length < 0 || range->location == kAXNotFoundLocation ||
        range->length > std::numeric_limits<std::int64_t>::max() - range->location) {
        return std::nullopt;
    }
    return range;
}

std::optional<platform::Rect> axElementFrame(const AXReadContext& context, const platform::AXElement& element) {
    // Both reads are issued before either is checked, so a failed position still costs the size
    // read.
    const auto position = timedAXCopyAttributeValue(context, element, platform::ax_attribute::position);
    const auto size = timedAXCopyAttributeValue(context, element, platform::ax_attribute::size);
    if (!position || !size) {
        return std::nullopt;
    }
    const auto origin = position->asPoint();
    const auto extent = size->asSize();
    if (!origin || !extent) {
        return std::nullopt;
    }
    return platform::Rect{*origin, *extent};
}

std::optional<platform::AXElement> axElementAttributeWithTimeout(const AXReadContext& context,
                                                                 const platform::AXElement& element,
                                                                 std::string_view attribute, float timeoutSeconds) {
    // The read goes ahead even when setting the short time-out fails, using whatever time-out the
    // element already has; only a successful set is undone afterwards.
    const bool shortened =
        context.accessibility.setMessagingTimeout(element, timeoutSeconds) == platform::AXError::success;
    auto found = axElementAttribute(context, attribute, element);
    if (shortened) {
        // Best effort: an element that refuses the restore keeps the short time-out until it is read again.
        static_cast<void>(context.accessibility.setMessagingTimeout(element, kInjectionMessagingTimeoutSeconds));
    }
    return found;
}

std::optional<platform::AXElement> axFocusedWindowOfElement(const AXReadContext& context,
                                                            const platform::AXElement& element, float timeoutSeconds) {
    return axElementAttributeWithTimeout(context, element, platform::ax_attribute::focusedWindow, timeoutSeconds);
}

std::optional<platform::AXElement> axWindowOfElement(const AXReadContext& context, const platform::AXElement& element,
                                                     float timeoutSeconds) {
    return axElementAttributeWithTimeout(context, element, platform::ax_attribute::window, timeoutSeconds);
}

std::optional<platform::AXElement> rescueElementAttribute(const AXReadContext& context, std::string_view attribute,
                                                          const platform::AXElement& element) {
    // The usual time-out goes on the element that was found, not on the one it was read from.
    auto found = axElementAttribute(context, attribute, element);
    if (found) {
        // A refused time-out leaves the element on the default one; the read itself stands.
        static_cast<void>(context.accessibility.setMessagingTimeout(*found, kInjectionMessagingTimeoutSeconds));
    }
    return found;
}

} // namespace orvane
