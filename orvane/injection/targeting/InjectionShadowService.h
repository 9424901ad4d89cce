#pragma once

#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/injection/targeting/AccessibilityTextSnapshot.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/InjectionShadowStore.h"
#include "platform/Log.h"

#include <functional>
#include <optional>
#include <string>

namespace orvane {

// The injection service's side of the shadow: which field a target is, whether a usable shadow exists for it and
// why not, and the commit of a new shadow after each delivery (or the removal of the old one when no prediction is
// possible). Owns the service's store. Main thread.
class InjectionShadowService {
public:
    // Derives a stable identifier of a focused element; none when the element cannot be identified.
    using FocusedElementIdentifierReader = std::function<std::optional<std::string>(const platform::AXElement&)>;

    // What one delivery sent, for the prediction.
    struct Delivery {
        FieldEvidence preFieldState = FieldEvidence::unknown;
        std::string renderedText;
        EditOperation operation = EditOperation::insert;
        ShadowDelivery delivery = ShadowDelivery::accessibilityWrite;
        RecentInjectionShape recentInjectionShape = RecentInjectionShape::none;
        bool trailingKeystrokeRequested = false;
    };

    InjectionShadowService(const concurrency::Clocks& clocks, FocusedElementIdentifierReader identifierReader,
                           const ChannelDefaults& defaults, platform::Logger logger);

    InjectionShadowStore& store() { return store_; }
    const InjectionShadowStore& store() const { return store_; }

    // Present only with a bundle identifier and an identifier of the capture's element.
    std::optional<TargetIdentity> targetIdentity(const FocusedElementCapture& capture) const;
    // No answer without an identity or without a stored shadow.
    std::optional<bool> shadowIsExpired(const std::optional<TargetIdentity>& identity,
                                        concurrency::WallInstant now) const;
    std::optional<InjectionShadow> currentShadow(const TargetIdentity& identity, concurrency::WallInstant now) const;
    // Why a shadow is or is not there: "present", "no_identity", "ttl_expired" (the expiry answer was taken before
    // pruning and says an entry existed), "no_entry_" and the recorded write outcome, or "no_entry_unrecorded".
    std::string shadowAvailabilityReason(const std::optional<InjectionShadow>& shadow,
                                         const std::optional<TargetIdentity>& identity,
                                         std::optional<bool> expiryAnswer, concurrency::WallInstant now) const;

    // After a delivery into `target`, whose field read `before` just before it: predicts and keeps the field's new
    // state, or removes the old prediction and records why none was made. Does nothing with the shadow switch off.
    void commitInjectionShadow(const FocusedElementCapture& target, const AccessibilityTextSnapshot& before,
                               const Delivery& delivery, concurrency::WallInstant now);
    // The target's field no longer follows its shadow (a delivery the shadow cannot predict).
    void invalidate(const FocusedElementCapture& target);
    // Forgets every shadow and write outcome (a change of account).
    void resetInjectionMemory() { store_.reset(); }

private:
    InjectionShadowStore store_;
    FocusedElementIdentifierReader identifierReader_;
    const ChannelDefaults& defaults_;
    platform::Logger logger_;
};

} // namespace orvane
