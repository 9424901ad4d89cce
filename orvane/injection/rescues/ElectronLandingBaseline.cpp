/*
 * Captures an element's value length, character count and selected range before a paste, and
 * formats them as one log token. Each field stays absent when its read fails or yields another
 * type.
 */
#include "orvane/injection/rescues/ElectronLandingBaseline.h"

#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/InjectionShadow.h"

namespace orvane {
namespace {

std::string baselineNumberText(const std::optional<std::int64_t>& value) {
    return value ? std::to_string(*value) : std::string("nil");
}

} // namespace

ElectronLandingBaseline ElectronLandingBaseline::capture(const AXReadContext& context,
                                                         const platform::AXElement& element) {
    ElectronLandingBaseline baseline;
    if (const auto value = axStringAttribute(context, platform::ax_attribute::value, element)) {
        // Measured in UTF-16 units.
        baseline.valueLength = utf16Length(*value);
    }
    if (const auto count = timedAXCopyAttributeValue(context, element, platform::ax_attribute::numberOfCharacters)) {
        baseline.numberOfCharacters = count->asInteger();
    }
    if (const auto range = timedAXCopyAttributeValue(context, element, platform::ax_attribute::selectedTextRange)) {
        baseline.selectedRange = range->asRange();
    }
    return baseline;
}

std::string ElectronLandingBaseline::description() const {
    const auto range = selectedRange
                           ? std::to_string(selectedRange->location) + ":" + std::to_string(selectedRange->length)
                           : std::string("nil");
    // valueLength 12, no character count and range 12:0 give "len=12,num=nil,range=12:0".
    return "len=" + baselineNumberText(valueLength) + ",num=" + baselineNumberText(numberOfCharacters) +
           ",range=" + range;
}

} // namespace orvane
