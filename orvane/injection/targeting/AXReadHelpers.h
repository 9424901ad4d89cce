#pragma once

#include "orvane/injection/targeting/TimedAXRead.h"
#include "platform/Geometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Typed accessibility reads of the injection path, each through the timed read. None on an accessibility error, an
// absent value or a value of another type.

std::optional<platform::AXElement> axElementAttribute(const AXReadContext& context, std::string_view attribute,
                                                      const platform::AXElement& element);
std::optional<std::string> axStringAttribute(const AXReadContext& context, std::string_view attribute,
                                             const platform::AXElement& element);
// A number attribute as an integer.
std::optional<std::int64_t> axIntegerAttribute(const AXReadContext& context, std::string_view attribute,
                                               const platform::AXElement& element);
// A range value as reported, without validation.
std::optional<platform::AXTextRange> axRangeAttribute(const AXReadContext& context, std::string_view attribute,
                                                      const platform::AXElement& element);
// A Boolean attribute; a number counts too (the platform reports some flags as numbers).
std::optional<bool> axBoolAttribute(const AXReadContext& context, std::string_view attribute,
                                    const platform::AXElement& element);
// Strictly a Boolean value; none for a number.
std::optional<bool> axBooleanAttribute(const AXReadContext& context, std::string_view attribute,
                                       const platform::AXElement& element);
// "AXSelectedTextRange", kept only when its location and length are not negative, the location is not the
// platform's not-found marker and location plus length does not overflow.
std::optional<platform::AXTextRange> axSelectedTextRange(const AXReadContext& context,
                                                         const platform::AXElement& element);
// The platform's "not found" location of a range.
inline constexpr std::int64_t kAXNotFoundLocation = 0x7fffffffffffffff;

// AXPosition and AXSize together; none unless both read as values of the right kind.
std::optional<platform::Rect> axElementFrame(const AXReadContext& context, const platform::AXElement& element);

// The messaging time-out every element of the injection path normally runs with, in seconds.
inline constexpr float kInjectionMessagingTimeoutSeconds = 1.0f;

// Reads an element attribute with a short time-out on this element, then restores the usual 1.0 s (when setting the
// short one succeeded), whatever the read gave.
std::optional<platform::AXElement> axElementAttributeWithTimeout(const AXReadContext& context,
                                                                 const platform::AXElement& element,
                                                                 std::string_view attribute, float timeoutSeconds);
std::optional<platform::AXElement> axFocusedWindowOfElement(const AXReadContext& context,
                                                            const platform::AXElement& element, float timeoutSeconds);
std::optional<platform::AXElement> axWindowOfElement(const AXReadContext& context, const platform::AXElement& element,
                                                     float timeoutSeconds);

// Reads an element attribute and, when one is found, gives it the usual 1.0 s messaging time-out (the rescues' way of
// taking hold of a focused element).
std::optional<platform::AXElement> rescueElementAttribute(const AXReadContext& context, std::string_view attribute,
                                                          const platform::AXElement& element);

} // namespace orvane
