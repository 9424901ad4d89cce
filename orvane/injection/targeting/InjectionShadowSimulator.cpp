/*
 * Predicts a field's text and caret after an insert. It refuses with a named skip reason when the
 * identity, operation, cursor or prior value is missing or the result is too long. Otherwise it
 * splices the delivered text into the prior value in UTF-16 units and builds the shadow from the
 * result. Skip reasons convert to and from their recorded spellings.
 */
#include "orvane/injection/targeting/InjectionShadowSimulator.h"

#include "orvane/injection/targeting/GraphemeText.h"

#include <algorithm>
#include <array>

namespace orvane {
namespace {

using SkipReason = InjectionShadowSimulator::SkipReason;

// Lists every reason so decoding can try each spelling in turn; a reason left out here would never
// decode.
constexpr std::array kSkipReasons = {SkipReason::noTargetIdentity, SkipReason::unsupportedOperation,
                                     SkipReason::unknownPreCursor, SkipReason::unknownPreValue,
                                     SkipReason::valueExceedsCap};

} // namespace

std::string_view rawValue(SkipReason reason) {
    switch (reason) {
    case SkipReason::noTargetIdentity:
        return "noTargetIdentity";
    case SkipReason::unsupportedOperation:
        return "unsupportedOperation";
    case SkipReason::unknownPreCursor:
        return "unknownPreCursor";
    case SkipReason::unknownPreValue:
        return "unknownPreValue";
    case SkipReason::valueExceedsCap:
        return "valueExceedsCap";
    }
    return "noTargetIdentity";
}

std::optional<SkipReason> shadowSkipReasonFromRaw(std::string_view raw) {
    for (const auto reason : kSkipReasons) {
        if (rawValue(reason) == raw) {
            return reason;
        }
    }
    return std::nullopt;
}

InjectionShadowSimulator::Result InjectionShadowSimulator::simulate(const Inputs& inputs,
                                                                    concurrency::WallInstant now) {
    if (!inputs.identity) {
        return SkipReason::noTargetIdentity;
    }
    if (inputs.operation != EditOperation::insert) {
        return SkipReason::unsupportedOperation;
    }

    std::int64_t insertionPoint = 0;
    std::u16string preValue;
    // An empty or placeholder field needs no cursor or prior value: insertion starts at offset 0.
    const bool blankField =
        inputs.preFieldState == FieldEvidence::empty || inputs.preFieldState == FieldEvidence::placeholder;
    if (!blankField) {
        if (!inputs.preSelectedRange) {
            return SkipReason::unknownPreCursor;
        }
        if (!inputs.preValue) {
            return SkipReason::unknownPreValue;
        }
        insertionPoint = inputs.preSelectedRange->location;
    }
    // Read even for a blank field, where a present prior value is spliced around offset 0.
    if (inputs.preValue) {
        preValue = utf16FromUtf8(*inputs.preValue);
    }

    std::u16string inserted = utf16FromUtf8(inputs.renderedText);
    // The typed trailing space is the keystroke's, not the paste's.
    if (inputs.trailingKeystrokeRequested && !inserted.empty() && inserted.back() == u' ') {
        inserted.pop_back();
    }

    std::u16string value;
    std::int64_t caret = 0;
    if (inputs.preFieldState == FieldEvidence::placeholder) {
        // Whatever the placeholder said, the field now holds the text alone.
        value = inserted;
        caret = static_cast<std::int64_t>(inserted.size());
    } else {
        // The cursor is clamped into the prior value. Example: prior "abc", cursor at 1, text "XY"
        // gives "aXYbc" with the caret at 3; a cursor at 9 would append, giving "abcXY" with the
        // caret at 5.
        const auto p = static_cast<std::size_t>(
            std::clamp<std::int64_t>(insertionPoint, 0, static_cast<std::int64_t>(preValue.size())));
        value = preValue.substr(0, p) + inserted + preValue.substr(p);
        caret = static_cast<std::int64_t>(p + inserted.size());
    }
    // A result of exactly 32768 units is still kept; one more is refused.
    if (static_cast<std::int64_t>(value.size()) > kInjectionShadowValueCapUTF16) {
        return SkipReason::valueExceedsCap;
    }

    InjectionShadow shadow;
    shadow.identity = *inputs.identity;
    shadow.updatedAt = now;
    shadow.value = utf8FromUtf16(value);
    shadow.caretUTF16 = caret;
    shadow.recentInjectionShape = inputs.recentInjectionShape;
    shadow.confidence = inputs.trailingKeystrokeRequested ? ShadowConfidence::predictedOwnDeliveryWithKeystroke
                                                          : ShadowConfidence::predictedOwnDelivery;
    shadow.delivery = inputs.delivery;
    shadow.trailingKeystrokeRequested = inputs.trailingKeystrokeRequested;
    return shadow;
}

} // namespace orvane
