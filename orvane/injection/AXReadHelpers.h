#pragma once

#include "orvane/injection/TimedAXRead.h"
#include "platform/Geometry.h"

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
