/*
 * Chooses the paste policy for one Electron paste and runs the two landing watchers.
 * startObservation pairs the candidate composer and the focused element with their pre-paste
 * baselines. It then spawns a main-thread coroutine that, on each tick of tickScheduleMs, reads
 * each element's value and character count and records in the shared box the first tick each one
 * contained the pasted text or grew by its length. installSpike arms an accessibility notification
 * observer that only logs. It replaces the armed one only once the new one has armed, and it
 * releases itself when its window ends.
 */
#include "orvane/injection/rescues/ElectronLandingObserver.h"

#include "concurrency/Runtime.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/Sleep.h"
#include "orvane/injection/rescues/AccessibilityRescue.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/InjectionFlags.h"
#include "orvane/injection/targeting/InjectionShadow.h"
#include "platform/Crypto.h"

#include <array>
#include <cstring>
#include <vector>

namespace orvane {
namespace {

// Measured from the instant the observation is spawned. The schedule sleeps 40+60+80+100+100 = 380
// ms, so time spent on reads can push the last ticks past this deadline and end the loop early.
constexpr auto kObservationDeadline = std::chrono::milliseconds(400);
// The coin's bit: clear draws the observed write arm.
constexpr std::uint64_t kLandingCoinBit = std::uint64_t{1} << 17;

// duration_cast truncates toward zero, so a tick that took 0.9 ms reports 0.
std::int64_t landingMs(concurrency::Duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// isCandidate decides which half of the box's fields (candidate or focused) a tick of this element
// updates.
struct ObservedElement {
    platform::AXElement element;
    ElectronLandingBaseline baseline;
    bool isCandidate = false;
};

// One tick's reads of one element, each only before the deadline; returns whether the element answered.
bool observeTick(const AXReadContext& context, const ObservedElement& observed, int tick, std::int64_t textLength,
                 const std::string& text, concurrency::ContinuousInstant deadline, ElectronLandingObservationBox& box) {
    // Each read starts only while the deadline has not passed. A skipped read leaves its value
    // absent, which counts against containment and growth.
    auto before = [&] { return context.clocks.continuousNow() < deadline; };
    std::optional<std::string> value;
    std::optional<std::int64_t> count;
    if (before()) {
        value = axStringAttribute(context, platform::ax_attribute::value, observed.element);
        if (before()) {
            count = rescueReadInteger(context, platform::ax_attribute::numberOfCharacters, observed.element);
        }
    }
    auto& containsTick = observed.isCandidate ? box.candidateContainsAtTick : box.focusedContainsAtTick;
    auto& growthTick = observed.isCandidate ? box.candidateGrowthAtTick : box.focusedGrowthAtTick;
    const auto& base = observed.baseline;
    // The baseline value length is used when it was read; otherwise the character count stands in.
    const auto baseLength = base.valueLength ? base.valueLength : base.numberOfCharacters;
    // Containment needs both the substring and enough growth in UTF-16 units. For example, with a
    // baseline of 10 and a 5-unit paste, the value must hold the text and be at least 15 long. It
    // is false when the baseline has neither length.
    const bool contains = baseLength && value && value->find(text) != std::string::npos &&
                          utf16Length(*value) >= *baseLength + textLength;
    if (contains) {
        if (!containsTick) {
            containsTick = tick;
        }
    } else {
        // Growth is checked only when containment fails. The count is compared against the count
        // baseline first, and otherwise the value length against the value-length baseline. For
        // example, a count baseline of 10, a 5-unit paste and a count of 15 means the element
        // grew.
        const bool grew = (count && base.numberOfCharacters) ? *count >= *base.numberOfCharacters + textLength
                          : (base.valueLength && value)      ? utf16Length(*value) >= *base.valueLength + textLength
                                                             : false;
        if (grew && !growthTick) {
            growthTick = tick;
        }
    }
    // The element counts as readable for this tick if either read returned anything. A tick whose
    // reads were all cut off by the deadline counts as unreadable.
    return value.has_value() || count.has_value();
}

concurrency::Task<void> observeLanding(AXReadContext context, std::vector<ObservedElement> observed, std::string text,
                                       concurrency::ContinuousInstant start,
                                       std::shared_ptr<ElectronLandingObservationBox> box) {
    const auto deadline = start + kObservationDeadline;
    const auto textLength = utf16Length(text);
    for (int tick = 0; tick < static_cast<int>(ElectronLandingObserver::tickScheduleMs.size()); ++tick) {
        // Cancellation is not seen during the sleep, so it is checked only after the sleep ends,
        // together with the deadline.
        co_await concurrency::sleepForIgnoringCancellation(
            std::chrono::milliseconds(ElectronLandingObserver::tickScheduleMs[static_cast<std::size_t>(tick)]));
        if (concurrency::isCancelled() || context.clocks.continuousNow() >= deadline) {
            break;
        }
        const auto tickStart = context.clocks.continuousNow();
        // Set before the reads, so ticksRun counts every tick that got past the deadline check,
        // even if its reads were later cut off.
        box->ticksRun = tick + 1;
        for (const auto& element : observed) {
            if (observeTick(context, element, tick, textLength, text, deadline, *box)) {
                ++(element.isCandidate ? box->candidateReadableTicks : box->focusedReadableTicks);
            }
        }
        box->perTickMs.push_back(landingMs(context.clocks.continuousNow() - tickStart));
        // The loop stops early only once every observed element has a contains tick; growth alone
        // does not end it.
        const bool allContain = std::all_of(observed.begin(), observed.end(), [&](const ObservedElement& e) {
            return (e.isCandidate ? box->candidateContainsAtTick : box->focusedContainsAtTick).has_value();
        });
        if (allContain) {
            break;
        }
    }
    // Reached after cancellation, after the deadline, once all elements contain the text, or after
    // the schedule runs out. completed is set on each of these exits.
    box->totalMs = landingMs(context.clocks.continuousNow() - start);
    box->completed = true;
}

} // namespace

const HostFamilySet& electronLandingBundleIDs() {
    static const HostFamilySet kBundles{HostFamily::claude};
    return kBundles;
}

ElectronPastePolicyState decideElectronPastePolicy(HostSurface surface, const std::optional<std::string>& bundle,
                                                   const ElectronPastePolicyOverrides& overrides,
                                                   const ChannelDefaults& defaults, platform::Crypto& crypto) {
    // Any other surface, a missing bundle, or a bundle outside the landing set returns legacy
    // before any switch is read.
    if (surface != HostSurface::electronChatComposer || !bundle || !electronLandingBundleIDs().contains(*bundle)) {
        return ElectronPastePolicyState::legacy;
    }
    // An override replaces the stored flag outright. Enforce takes precedence over both the A/B
    // experiment and shadow.
    if (overrides.enforce.value_or(flagOnWhenStored(defaults, injection_flag_key::electronFailOpenEnforce))) {
        return ElectronPastePolicyState::enforceFailOpen;
    }
    if (overrides.abExperiment.value_or(flagOnWhenStored(defaults, injection_flag_key::electronLandingAB))) {
        std::array<std::uint8_t, 8> bytes{};
        // A failed draw keeps the observed write arm: the paste behaves as it would without the experiment.
        if (!crypto.randomBytes(bytes)) {
            return ElectronPastePolicyState::abWrite;
        }
        std::uint64_t coin = 0;
        // The eight random bytes become one 64-bit coin. Only kLandingCoinBit is tested, and since
        // every bit is random, byte order does not affect fairness.
        std::memcpy(&coin, bytes.data(), sizeof coin);
        return (coin & kLandingCoinBit) == 0 ? ElectronPastePolicyState::abWrite : ElectronPastePolicyState::abNoWrite;
    }
    // Shadow is reached only when both enforce and the A/B experiment resolve to off.
    if (overrides.shadow.value_or(flagOnWhenStored(defaults, injection_flag_key::electronLandingShadow))) {
        return ElectronPastePolicyState::shadowObserve;
    }
    return ElectronPastePolicyState::legacy;
}

// Every state except legacy observes the landing, the no-write A/B arm included.
bool observesLanding(ElectronPastePolicyState policy) {
    return policy != ElectronPastePolicyState::legacy;
}

// A hard veto can stop the write only under enforceFailOpen; under any other policy this returns
// false.
bool enforceVetoApplies(ElectronPastePolicyState policy, bool hardVeto) {
    return policy == ElectronPastePolicyState::enforceFailOpen && hardVeto;
}

// One armed accessibility observer of a paste target; it logs what it hears and nothing else.
class ElectronLandingObserver::Spike {
public:
    Spike(concurrency::Runtime& runtime, platform::Accessibility& accessibility, platform::Logger logger)
        : runtime_(runtime), accessibility_(accessibility), logger_(std::move(logger)) {}
    // Cancels the pending teardown, whose callback captures `this`, so that it cannot run on a
    // destroyed spike.
    ~Spike() { teardown_.cancel(); }

    bool arm(std::int32_t pid, std::int64_t windowMs, std::function<void(Spike*)> onWindowElapsed) {
        auto& accessibility = accessibility_;
        auto logger = logger_;
        // The callback copies the logger and refers to the accessibility service by reference.
        // Each notification logs its name and the element's AXRole.
        auto created = accessibility.createObserver(
            pid, [&accessibility, logger](const platform::AXElement& element, const std::string& notification) {
                logger.notice("elp_spike", {{"ax_notification", notification},
                                            {"role", accessibility.stringAttribute(element, "AXRole")}});
            });
        if (!created) {
            logger_.notice("elp_spike create_failed", {{"pid", pid}});
            return false;
        }
        observer_ = std::move(*created);
        appElement_ = accessibility_.applicationElement(pid);
        for (const auto name :
             {platform::ax_notification::focusedUIElementChanged, platform::ax_notification::valueChanged}) {
            // Only notifications whose subscription returned success are kept; one of the two is
            // enough to arm.
            if (observer_->addNotification(appElement_, std::string(name)) == platform::AXError::success) {
                added_.emplace_back(name);
            }
        }
        if (added_.empty()) {
            logger_.notice("elp_spike subscribe_failed", {{"pid", pid}});
            // With no subscription the observer is released and no teardown is posted, so the
            // spike stays unarmed.
            observer_.reset();
            return false;
        }
        std::string names;
        for (const auto& name : added_) {
            names += (names.empty() ? "" : ",") + name;
        }
        logger_.notice("elp_spike armed", {{"pid", pid}, {"notifications", names}, {"window_ms", windowMs}});
        // After windowMs on the main queue, the teardown disarms the spike and then reports it to
        // onWindowElapsed.
        teardown_ = runtime_.main().postAfter(std::chrono::milliseconds(windowMs),
                                              [this, onWindowElapsed = std::move(onWindowElapsed)] {
                                                  disarm("window_elapsed");
                                                  onWindowElapsed(this);
                                              });
        return true;
    }

    void disarm(std::string_view reason) {
        // Cancelling first means an explicit disarm also stops the scheduled teardown from firing
        // later.
        teardown_.cancel();
        if (!observer_) {
            return; // a second disarm logs nothing
        }
        for (const auto& name :
             {platform::ax_notification::focusedUIElementChanged, platform::ax_notification::valueChanged}) {
            // Both names are removed even if only one was added; errors from removal are ignored.
            static_cast<void>(observer_->removeNotification(appElement_, std::string(name)));
        }
        logger_.notice("elp_spike disarmed", {{"reason", reason}});
        observer_.reset();
        appElement_ = {};
    }

private:
    concurrency::Runtime& runtime_;
    platform::Accessibility& accessibility_;
    platform::Logger logger_;
    std::unique_ptr<platform::AXObserver> observer_;
    platform::AXElement appElement_;
    std::vector<std::string> added_;
    concurrency::Cancellable teardown_;
};

ElectronLandingObserver::ElectronLandingObserver(concurrency::Runtime& runtime, platform::Accessibility& accessibility,
                                                 const ChannelDefaults& defaults, platform::Logger logger)
    : runtime_(runtime), accessibility_(accessibility), defaults_(defaults), logger_(std::move(logger)) {}

ElectronLandingObserver::~ElectronLandingObserver() = default;

std::optional<concurrency::TaskHandle<void>>
ElectronLandingObserver::startObservation(const std::optional<platform::AXElement>& candidate,
                                          const std::optional<ElectronLandingBaseline>& candidateBaseline,
                                          const std::optional<platform::AXElement>& focused,
                                          const std::optional<ElectronLandingBaseline>& focusedBaseline,
                                          std::string pastedText, std::shared_ptr<ElectronLandingObservationBox> box) {
    // The candidate goes first; it is only observed when its baseline exists too.
    std::vector<ObservedElement> observed;
    if (candidate && candidateBaseline) {
        observed.push_back({*candidate, *candidateBaseline, true});
    }
    // When the focused element equals the candidate, it is left out, so one element is not read
    // twice or counted in both halves of the box.
    if (focused && focusedBaseline && (!candidate || *focused != *candidate)) {
        observed.push_back({*focused, *focusedBaseline, false});
    }
    if (observed.empty()) {
        return std::nullopt;
    }
    auto& clocks = runtime_.clocks();
    // The start instant is taken here, so the 400 ms deadline counts from the spawn and not from
    // the first tick.
    return runtime_.scope().spawn(runtime_.main(),
                                  observeLanding({accessibility_, clocks}, std::move(observed), std::move(pastedText),
                                                 clocks.continuousNow(), std::move(box)));
}

void ElectronLandingObserver::installSpike(std::int32_t pid, std::int64_t windowMs) {
    // Only the stored flag decides; this switch has no override.
    if (!flagOnWhenStored(defaults_, injection_flag_key::electronLandingAXObserverSpike)) {
        return;
    }
    auto spike = std::make_shared<Spike>(runtime_, accessibility_, logger_);
    // The callback clears currentSpike_ only when the spike that elapsed is still the current one.
    const bool armed = spike->arm(pid, windowMs, [this](Spike* elapsed) {
        if (currentSpike_.get() == elapsed) {
            // Runs inside the spike's own teardown: keep it alive until that returns.
            runtime_.main().post([done = std::move(currentSpike_)] {});
        }
    });
    if (!armed) {
        return; // a spike that fails to arm is dropped; the current one stays
    }
    // The old spike is disarmed only after the new one armed, so a failed arm leaves the old one
    // in place.
    if (currentSpike_) {
        currentSpike_->disarm("superseded");
    }
    currentSpike_ = std::move(spike);
}

} // namespace orvane
