#pragma once

#include "platform/Accessibility.h"

#include <string_view>

namespace orvane::concurrency {
class Clocks;
}

namespace orvane {

// What an accessibility read of the injection path needs: the port, and the clock that times the read.
struct AXReadContext {
    platform::Accessibility& accessibility;
    const concurrency::Clocks& clocks;
};

// Every accessibility read of the injection path goes through these two. While an injection's read-metrics recorder
// is bound to the current task, the read is timed on the uptime clock (failed reads, time-outs included, count like
// successful ones) and recorded; otherwise it is the plain read. The result is the port's, unchanged.
platform::AXResult<platform::AXValue>
timedAXCopyAttributeValue(const AXReadContext& context, const platform::AXElement& element, std::string_view attribute);
platform::AXResult<platform::AXValue> timedAXCopyParameterizedAttributeValue(const AXReadContext& context,
                                                                             const platform::AXElement& element,
                                                                             std::string_view attribute,
                                                                             const platform::AXValue& parameter);

} // namespace orvane
