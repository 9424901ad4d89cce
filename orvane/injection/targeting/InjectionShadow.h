#pragma once

#include "concurrency/Clocks.h"
#include "orvane/injection/targeting/InsertionPlanningRecords.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// One target field: the application (bundle and process) and the focused element's identifier. Equality and hashing
// use all three.
struct TargetIdentity {
    std::string bundleID;
    std::int32_t processIdentifier = 0;
    std::string focusedElementIdentifier;

    friend bool operator==(const TargetIdentity&, const TargetIdentity&) = default;
};

struct TargetIdentityHash {
    std::size_t operator()(const TargetIdentity& identity) const;
};

// How the shadowed text was delivered.
enum class ShadowDelivery { accessibilityWrite, clipboardPaste, clipboardPastePlusTrailingKeystroke };

// How the shadow came about; a prediction never reads back what it predicts.
enum class ShadowConfidence { observedAX, predictedOwnDelivery, predictedOwnDeliveryWithKeystroke };

std::string_view caseName(ShadowDelivery value);
std::string_view caseName(ShadowConfidence value);

// Shadows and write outcomes live this long; an entry of exactly this age is already expired.
inline constexpr std::chrono::seconds kInjectionShadowLifetime{300};
// The longest value a shadow may predict, in UTF-16 units (this many is allowed).
inline constexpr std::int64_t kInjectionShadowValueCapUTF16 = 32768;

// Age in seconds of something made at `since`, seen at `now` (negative when `since` lies ahead).
double ageSeconds(concurrency::WallInstant since, concurrency::WallInstant now);
bool isExpiredAge(concurrency::WallInstant since, concurrency::WallInstant now);

// The system's own prediction of a field's value and caret after one of its deliveries.
struct InjectionShadow {
    TargetIdentity identity;
    concurrency::WallInstant updatedAt;
    std::string value;
    std::int64_t caretUTF16 = 0; // UTF-16 offset into `value`
    RecentInjectionShape recentInjectionShape = RecentInjectionShape::none;
    ShadowConfidence confidence = ShadowConfidence::predictedOwnDelivery;
    ShadowDelivery delivery = ShadowDelivery::accessibilityWrite;
    bool trailingKeystrokeRequested = false;

    std::int64_t valueUTF16Length() const;
    double ageSeconds(concurrency::WallInstant now) const { return orvane::ageSeconds(updatedAt, now); }

    friend bool operator==(const InjectionShadow&, const InjectionShadow&) = default;

    // The figures of the resolver's log, for a shadow that may be absent.
    static bool isPresent(const std::optional<InjectionShadow>& shadow) { return shadow.has_value(); }
    static std::optional<std::int64_t> valueUTF16Length(const std::optional<InjectionShadow>& shadow);
    static std::int64_t valueUTF16LengthOrMinusOne(const std::optional<InjectionShadow>& shadow);
    static std::int64_t caretOrMinusOne(const std::optional<InjectionShadow>& shadow);
};

// UTF-16 length of a UTF-8 text.
std::int64_t utf16Length(std::string_view text);

} // namespace orvane
