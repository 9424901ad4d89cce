/*
 * Implements the shadow's small helpers: a hash for target identities that agrees with their
 * equality, log names for the delivery and confidence enums, the age and expiry tests that the
 * store and service share, and UTF-16 length figures in which -1 stands for an absent shadow in
 * the resolver's log.
 */
#include "orvane/injection/targeting/InjectionShadow.h"

#include "orvane/injection/targeting/GraphemeText.h"

#include <functional>

namespace orvane {

// Starts from the bundle hash and folds in the process and element hashes one after another, so
// all three fields that equality compares feed the result and equal identities hash alike.
std::size_t TargetIdentityHash::operator()(const TargetIdentity& identity) const {
    std::size_t seed = std::hash<std::string>()(identity.bundleID);
    const auto mix = [&seed](std::size_t value) { seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); };
    mix(std::hash<std::int32_t>()(identity.processIdentifier));
    mix(std::hash<std::string>()(identity.focusedElementIdentifier));
    return seed;
}

std::string_view caseName(ShadowDelivery value) {
    switch (value) {
    case ShadowDelivery::accessibilityWrite:
        return "accessibilityWrite";
    case ShadowDelivery::clipboardPaste:
        return "clipboardPaste";
    case ShadowDelivery::clipboardPastePlusTrailingKeystroke:
        return "clipboardPastePlusTrailingKeystroke";
    }
    // Reached only for a value outside the enumerators; it falls back to the first case's name.
    return "accessibilityWrite";
}

std::string_view caseName(ShadowConfidence value) {
    switch (value) {
    case ShadowConfidence::observedAX:
        return "observedAX";
    case ShadowConfidence::predictedOwnDelivery:
        return "predictedOwnDelivery";
    case ShadowConfidence::predictedOwnDeliveryWithKeystroke:
        return "predictedOwnDeliveryWithKeystroke";
    }
    return "observedAX";
}

double ageSeconds(concurrency::WallInstant since, concurrency::WallInstant now) {
    return std::chrono::duration<double>(now - since).count();
}

// Uses >=, so at exactly 300 s an entry already counts as expired.
bool isExpiredAge(concurrency::WallInstant since, concurrency::WallInstant now) {
    return now - since >= kInjectionShadowLifetime;
}

std::int64_t utf16Length(std::string_view text) {
    return static_cast<std::int64_t>(utf16FromUtf8(text).size());
}

std::int64_t InjectionShadow::valueUTF16Length() const {
    return utf16Length(value);
}

std::optional<std::int64_t> InjectionShadow::valueUTF16Length(const std::optional<InjectionShadow>& shadow) {
    if (!shadow) {
        return std::nullopt;
    }
    return shadow->valueUTF16Length();
}

std::int64_t InjectionShadow::valueUTF16LengthOrMinusOne(const std::optional<InjectionShadow>& shadow) {
    return valueUTF16Length(shadow).value_or(-1);
}

std::int64_t InjectionShadow::caretOrMinusOne(const std::optional<InjectionShadow>& shadow) {
    return shadow ? shadow->caretUTF16 : -1;
}

} // namespace orvane
