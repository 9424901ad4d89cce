#pragma once

#include "orvane/injection/targeting/InjectionShadow.h"
#include "platform/Accessibility.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace orvane {

// Predicts what a field holds after one of the system's own inserts, from what it held before and what was sent.
// Pure; a refusal names the missing fact instead of guessing.
class InjectionShadowSimulator {
public:
    enum class SkipReason {
        noTargetIdentity,
        unsupportedOperation,
        unknownPreCursor,
        unknownPreValue,
        valueExceedsCap
    };

    struct Inputs {
        std::optional<TargetIdentity> identity = std::nullopt;
        std::optional<std::string> preValue = std::nullopt;
        std::optional<platform::AXTextRange> preSelectedRange = std::nullopt; // UTF-16 units
        FieldEvidence preFieldState = FieldEvidence::unknown;
        std::string renderedText;
        EditOperation operation = EditOperation::insert;
        ShadowDelivery delivery = ShadowDelivery::accessibilityWrite;
        RecentInjectionShape recentInjectionShape = RecentInjectionShape::none;
        // The trailing space went out as its own keystroke, not inside the delivered text.
        bool trailingKeystrokeRequested = false;
    };

    using Result = std::variant<InjectionShadow, SkipReason>;

    static Result simulate(const Inputs& inputs, concurrency::WallInstant now);
};

// The case name, which is also the recorded raw value.
std::string_view rawValue(InjectionShadowSimulator::SkipReason reason);
// Exact spelling only.
std::optional<InjectionShadowSimulator::SkipReason> shadowSkipReasonFromRaw(std::string_view raw);

} // namespace orvane
