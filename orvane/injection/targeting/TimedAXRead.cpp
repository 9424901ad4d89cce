/*
 * Puts timing around the two accessibility copy calls. Both wrappers hand a lambda to one
 * template. That template looks up the task-local recorder and, when one is bound, samples the
 * context's uptime clock before and after the call. It passes the difference to the recorder and
 * returns the call's result untouched.
 */
#include "orvane/injection/targeting/TimedAXRead.h"

#include "concurrency/Clocks.h"
#include "concurrency/TaskLocal.h"
#include "orvane/injection/targeting/AXReadMetricsRecorder.h"

namespace orvane {
namespace {

// Reduces an uptime instant to its raw tick count, so that two samples can be subtracted as
// integers.
std::uint64_t uptimeNanoseconds(const concurrency::Clocks& clocks) {
    return static_cast<std::uint64_t>(clocks.uptime().time_since_epoch().count());
}

template <class Read>
platform::AXResult<platform::AXValue> timed(const AXReadContext& context, Read read) {
    // Looked up once per read. With no recorder, the clock is not read at all.
    const auto& recorder = AXReadMetricsRecorder::current().get();
    if (!recorder) {
        return read();
    }
    // The read itself runs outside any lock; only the result is added under the recorder's.
    const auto before = uptimeNanoseconds(context.clocks);
    auto result = read();
    const auto after = uptimeNanoseconds(context.clocks);
    // Recorded whatever the result holds, an error included.
    recorder->record(after - before);
    return result;
}

} // namespace

platform::AXResult<platform::AXValue> timedAXCopyAttributeValue(const AXReadContext& context,
                                                                const platform::AXElement& element,
                                                                std::string_view attribute) {
    // Captures by reference, which is sound because timed runs the lambda before returning.
    return timed(context, [&] { return context.accessibility.copyAttributeValue(element, attribute); });
}

platform::AXResult<platform::AXValue> timedAXCopyParameterizedAttributeValue(const AXReadContext& context,
                                                                             const platform::AXElement& element,
                                                                             std::string_view attribute,
                                                                             const platform::AXValue& parameter) {
    return timed(context,
                 [&] { return context.accessibility.copyParameterizedAttributeValue(element, attribute, parameter); });
}

} // namespace orvane
