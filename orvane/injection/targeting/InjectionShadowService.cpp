/*
 * Connects the injection path to the shadow store. It turns a focused-element capture into a
 * target identity through the injected identifier reader and answers whether a usable shadow
 * exists and why not. After each delivery it runs the simulator and either stores the prediction
 * or drops the old one and records a skip token. The store it owns is built from the clocks passed
 * in, and the defaults are held by reference, so they must outlive the service.
 */
#include "orvane/injection/targeting/InjectionShadowService.h"

#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InjectionShadowSimulator.h"

namespace orvane {

InjectionShadowService::InjectionShadowService(const concurrency::Clocks& clocks,
                                               FocusedElementIdentifierReader identifierReader,
                                               const ChannelDefaults& defaults, platform::Logger logger)
    : store_(clocks), identifierReader_(std::move(identifierReader)), defaults_(defaults), logger_(std::move(logger)) {}

// Both a bundle identifier and a reader are needed; the reader may still return none for an
// element it cannot identify, which also yields no identity.
std::optional<TargetIdentity> InjectionShadowService::targetIdentity(const FocusedElementCapture& capture) const {
    if (!capture.bundleIdentifier || !identifierReader_) {
        return std::nullopt;
    }
    auto elementIdentifier = identifierReader_(capture.element);
    if (!elementIdentifier) {
        return std::nullopt;
    }
    return TargetIdentity{*capture.bundleIdentifier, capture.processIdentifier, std::move(*elementIdentifier)};
}

std::optional<bool> InjectionShadowService::shadowIsExpired(const std::optional<TargetIdentity>& identity,
                                                            concurrency::WallInstant now) const {
    if (!identity) {
        return std::nullopt;
    }
    return store_.isExpired(*identity, now);
}

std::optional<InjectionShadow> InjectionShadowService::currentShadow(const TargetIdentity& identity,
                                                                     concurrency::WallInstant now) const {
    return store_.shadow(identity, now);
}

std::string InjectionShadowService::shadowAvailabilityReason(const std::optional<InjectionShadow>& shadow,
                                                             const std::optional<TargetIdentity>& identity,
                                                             std::optional<bool> expiryAnswer,
                                                             concurrency::WallInstant now) const {
    if (shadow) {
        return "present";
    }
    if (!identity) {
        return "no_identity";
    }
    if (expiryAnswer) {
        // An entry existed before pruning, yet no usable shadow came back.
        return "ttl_expired";
    }
    // With no stored entry, the last recorded outcome explains why: a skip recorded as
    // "skip_unknownPreCursor", for example, reads "no_entry_skip_unknownPreCursor". An outcome 300
    // s or older is ignored, which gives "no_entry_unrecorded".
    const auto token = store_.writeOutcome(*identity, now);
    return token ? "no_entry_" + *token : std::string("no_entry_unrecorded");
}

void InjectionShadowService::commitInjectionShadow(const FocusedElementCapture& target,
                                                   const AccessibilityTextSnapshot& before, const Delivery& delivery,
                                                   concurrency::WallInstant now) {
    if (!injectionShadowEnabled(defaults_)) {
        return;
    }
    // May be empty; the simulator then refuses with noTargetIdentity, and with no key to file it
    // under, nothing is removed or recorded, only logged.
    const auto identity = targetIdentity(target);
    const InjectionShadowSimulator::Inputs inputs{identity,
                                                  before.currentValue,
                                                  before.selectedRange,
                                                  delivery.preFieldState,
                                                  delivery.renderedText,
                                                  delivery.operation,
                                                  delivery.delivery,
                                                  delivery.recentInjectionShape,
                                                  delivery.trailingKeystrokeRequested};
    auto result = InjectionShadowSimulator::simulate(inputs, now);
    if (const auto* skip = std::get_if<InjectionShadowSimulator::SkipReason>(&result)) {
        // discard records nothing, so the skip token written next is the identity's only outcome;
        // the old prediction is removed because the field no longer follows it.
        if (identity) {
            store_.discard(*identity);
            store_.recordWriteOutcome("skip_" + std::string(rawValue(*skip)), *identity, now);
        }
        logger_.info("Injection shadow skipped", {{"reason", rawValue(*skip)},
                                                  {"operation", caseName(delivery.operation)},
                                                  {"bundle", target.bundleIdentifier}});
        return;
    }
    auto& shadow = std::get<InjectionShadow>(result);
    // The figures for the log are copied out before the shadow is moved into the store.
    const std::string bundle = shadow.identity.bundleID;
    const auto confidence = shadow.confidence;
    const auto shadowDelivery = shadow.delivery;
    const auto valueLength = shadow.valueUTF16Length();
    const auto caret = shadow.caretUTF16;
    // False when the store refuses the value for the cap; entry_count is read afterwards, so it
    // already reflects any eviction this store caused.
    const bool stored = store_.store(std::move(shadow));
    logger_.info("Injection shadow committed", {{"bundle", bundle},
                                                {"stored", stored},
                                                {"confidence", caseName(confidence)},
                                                {"delivery", caseName(shadowDelivery)},
                                                {"value_len", valueLength},
                                                {"caret", caret},
                                                {"entry_count", store_.shadowCount()}});
}

// Without an identity there is no key to invalidate, so the call does nothing.
void InjectionShadowService::invalidate(const FocusedElementCapture& target) {
    if (const auto identity = targetIdentity(target)) {
        store_.invalidate(*identity);
    }
}

} // namespace orvane
