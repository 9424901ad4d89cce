/*
 * Gathers transport safety evidence for Chromium browser targets only. A short-lived Collector
 * fixes a start and a deadline, then caps the focused element's messaging time-out at the smaller
 * of 25 ms and the remaining budget. It reads the role, subrole, role description and five more
 * text attributes, then walks parent links until it finds a web area, a root role, an error, the
 * hop limit or the deadline. Once the deadline passes, every read returns nothing. The two free
 * functions below feed the collection to the gate and decide when a fresh verdict is needed.
 */
#include "orvane/injection/targeting/TransportSafetyEvidenceCollector.h"

#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/CaptureDiagnosticFields.h"
#include "orvane/records/UnicodeText.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <string_view>

namespace orvane {
namespace {

using Ancestry = TransportSafetyGate::AncestryOutcome;
using Inconclusive = Ancestry::InconclusiveReason;
using concurrency::ContinuousInstant;
using platform::AXError;

// Exact role matches; the focused role falls back to the captured one when unreadable.
constexpr std::array<std::string_view, 3> kTextShapedRoles = {"AXTextArea", "AXTextField", "AXComboBox"};
// Reaching one of these before a web area means the focus sits outside web content.
constexpr std::array<std::string_view, 4> kRootRoles = {"AXWindow", "AXApplication", "AXSheet", "AXPopover"};
// The Chromium browsers' policy: their own address and search bar.
constexpr std::array<std::string_view, 5> kDeniedRoleDescriptions = {"address", "url", "omnibox", "location bar",
                                                                     "address and search"};
constexpr std::string_view kWebArea = "AXWebArea";
constexpr std::string_view kSecureTextFieldSubrole = "AXSecureTextField";

// An absent value never matches.
template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, const std::optional<std::string>& value) {
    return value && std::find(set.begin(), set.end(), *value) != set.end();
}

// Milliseconds between two instants, truncated; clamped into range instead of overflowing.
std::int64_t elapsedMilliseconds(ContinuousInstant start, ContinuousInstant end) {
    // In floating point, so that no pair of instants can overflow the subtraction.
    const double ms =
        (static_cast<double>(end.time_since_epoch().count()) - static_cast<double>(start.time_since_epoch().count())) /
        1e6;
    constexpr auto kLowest = static_cast<double>(std::numeric_limits<std::int64_t>::lowest());
    constexpr auto kHighest = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    // NaN fails both range tests below, and casting it would be undefined, so it maps to 0.
    if (std::isnan(ms)) {
        return 0;
    }
    // Casting a double outside the int64 range is undefined, hence the explicit clamps.
    if (ms <= kLowest) {
        return std::numeric_limits<std::int64_t>::lowest();
    }
    if (ms >= kHighest) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return static_cast<std::int64_t>(ms);
}

// With 100 ms left the cap is 0.025 s; with 10 ms left it is 0.01 s. Both callers check for a
// positive remainder before calling.
float perCallTimeout(concurrency::Duration remaining) {
    const auto seconds = static_cast<float>(std::chrono::duration<double>(remaining).count());
    return std::min(seconds, TransportSafetyEvidenceCollector::kPerCallTimeoutSeconds);
}

class Collector {
public:
    Collector(const AXReadContext& context, const FocusedElementCapture& target,
              const TransportSafetyEvidenceCollector::Options& options)
        : context_(context), target_(target), clock_(options.clock) {
        // The default clock keeps a pointer to context.clocks, so the context must outlive the
        // Collector.
        if (!clock_) {
            const concurrency::Clocks* clocks = &context.clocks;
            clock_ = [clocks] { return clocks->continuousNow(); };
        }
        start_ = clock_();
        // Start is sampled once. Without an explicit deadline, the default 0.03 s budget ends 30
        // ms after it.
        deadline_ = options.deadline.value_or(start_ + std::chrono::duration_cast<concurrency::Duration>(
                                                           std::chrono::duration<double>(options.budgetSeconds)));
        restore_ = options.restoreTimeout;
    }

    TransportSafetyEvidenceCollector::Collection run() {
        auto& ax = context_.accessibility;
        const auto& focused = target_.element;
        TransportSafetyGate::Evidence evidence;
        // Set unconditionally, since collect builds a Collector only for Chromium bundles.
        evidence.isChromiumHost = true;

        const auto remaining = deadline_ - clock_();
        // An expired budget means no accessibility call at all: zero hops and no time-out restore.
        if (remaining <= concurrency::Duration::zero()) {
            evidence.ancestry = Ancestry::inconclusive(Inconclusive::deadline);
            return {evidence, 0, elapsedMilliseconds(start_, clock_())};
        }
        // This early return reports 0 ms and skips the restore at the end.
        if (ax.setMessagingTimeout(focused, perCallTimeout(remaining)) != AXError::success) {
            // The element cannot be bounded: reading it could block far beyond the budget.
            evidence.ancestry = Ancestry::inconclusive(Inconclusive::axError);
            return {evidence, 0, 0};
        }

        // An unreadable role, or the deadline, falls back to the role in the capture.
        auto role = readString(platform::ax_attribute::role);
        if (!role) {
            role = target_.role;
        }
        evidence.focusedIsTextShaped = contains(kTextShapedRoles, role);

        // Empty when unreadable, so no denied description can match.
        const std::string roleDescription = lowercasedRead(platform::ax_attribute::roleDescription);
        evidence.deniedRoleHit =
            std::any_of(kDeniedRoleDescriptions.begin(), kDeniedRoleDescriptions.end(),
                        [&](std::string_view denied) { return roleDescription.find(denied) != std::string::npos; });

        auto subrole = readString(platform::ax_attribute::subrole);
        if (!subrole) {
            subrole = target_.subrole;
        }
        // The role description is reused rather than read twice. Reads made after the deadline
        // give empty strings.
        const std::array texts = {roleDescription,
                                  lowercasedRead(platform::ax_attribute::placeholderValue),
                                  lowercasedRead(platform::ax_attribute::identifier),
                                  lowercasedRead(platform::ax_attribute::title),
                                  lowercasedRead(platform::ax_attribute::description),
                                  lowercasedRead(platform::ax_attribute::help)};
        evidence.looksLikeSecureWebField =
            subrole == kSecureTextFieldSubrole || std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
                return TransportSafetyGate::looksLikeSecureWebField(text);
            });

        std::int64_t hops = 0;
        // Hops go by reference, so the count survives an inconclusive return.
        evidence.ancestry = ancestry(role, hops);
        // Elapsed time is taken before the restore call, so the restore is not counted.
        const auto elapsed = elapsedMilliseconds(start_, clock_());
        if (restore_) {
            // Only the focused element is restored.
            ax.setMessagingTimeout(focused, kInjectionMessagingTimeoutSeconds);
        }
        return {evidence, hops, elapsed};
    }

private:
    // Reaching the deadline exactly already counts as reached.
    bool deadlineReached() const { return clock_() >= deadline_; }

    // After the deadline this returns nullopt without calling, which callers treat like an
    // unreadable attribute.
    std::optional<std::string> readString(std::string_view attribute) {
        if (deadlineReached()) {
            return std::nullopt;
        }
        return axStringAttribute(context_, attribute, target_.element);
    }

    std::string lowercasedRead(std::string_view attribute) {
        const auto text = readString(attribute);
        return text ? unicode::lowercased(*text) : std::string();
    }

    Ancestry ancestry(const std::optional<std::string>& focusedRole, std::int64_t& hops) {
        // The focused element is judged first, at zero hops.
        if (focusedRole == kWebArea) {
            return Ancestry::underWebArea();
        }
        if (contains(kRootRoles, focusedRole)) {
            return Ancestry::reachedRootOutsideWebArea();
        }
        auto& ax = context_.accessibility;
        platform::AXElement current = target_.element;
        while (true) {
            // Checked before each parent read, so at most 25 parents are read; a 26th step returns
            // the deadline reason.
            if (deadlineReached() || hops >= TransportSafetyEvidenceCollector::kMaximumHops) {
                return Ancestry::inconclusive(Inconclusive::deadline);
            }
            const auto parentRead = timedAXCopyAttributeValue(context_, current, platform::ax_attribute::parent);
            if (!parentRead) {
                const auto error = parentRead.error();
                // These three errors mean the chain simply ends; any other error, such as a
                // time-out, is an accessibility error.
                const bool noParent =
                    error == AXError::noValue || error == AXError::attributeUnsupported || error == AXError::failure;
                return Ancestry::inconclusive(noParent ? Inconclusive::nilParentBeforeRoot : Inconclusive::axError);
            }
            const platform::AXElement* parent = parentRead->asElement();
            if (!parent || parent->isNull()) {
                return Ancestry::inconclusive(Inconclusive::nilParentBeforeRoot);
            }
            // The parent first gets the injection time-out. If budget remains, the capped per-call
            // time-out replaces it; if not, the injection one stays.
            ax.setMessagingTimeout(*parent, kInjectionMessagingTimeoutSeconds);
            const auto remaining = deadline_ - clock_();
            if (remaining <= concurrency::Duration::zero()) {
                return Ancestry::inconclusive(Inconclusive::deadline);
            }
            if (ax.setMessagingTimeout(*parent, perCallTimeout(remaining)) != AXError::success) {
                return Ancestry::inconclusive(Inconclusive::axError);
            }
            // The hop is counted before the parent's role is read, so a parent with an unreadable
            // role still counts.
            current = *parent;
            ++hops;
            if (deadlineReached()) {
                return Ancestry::inconclusive(Inconclusive::deadline);
            }
            const auto roleRead = timedAXCopyAttributeValue(context_, current, platform::ax_attribute::role);
            // A failed or non-string role read does not stop the walk; the next loop step moves on
            // to the parent.
            const std::string* role = roleRead ? roleRead->asString() : nullptr;
            if (role && *role == kWebArea) {
                return Ancestry::underWebArea();
            }
            if (role && contains(kRootRoles, std::optional(*role))) {
                return Ancestry::reachedRootOutsideWebArea();
            }
        }
    }

    // These references must outlive the Collector, which collect creates and runs in one
    // expression.
    const AXReadContext& context_;
    const FocusedElementCapture& target_;
    TransportSafetyEvidenceCollector::Clock clock_;
    ContinuousInstant start_;
    ContinuousInstant deadline_;
    bool restore_ = true;
};

} // namespace

TransportSafetyEvidenceCollector::Collection
TransportSafetyEvidenceCollector::collect(const AXReadContext& context, const FocusedElementCapture& target) {
    return collect(context, target, Options{});
}

TransportSafetyEvidenceCollector::Collection
TransportSafetyEvidenceCollector::collect(const AXReadContext& context, const FocusedElementCapture& target,
                                          const Options& options) {
    // A non-Chromium or unnamed target gets a default Collection and costs no accessibility call.
    if (!target.bundleIdentifier || !chromiumBrowserBundleIDs().contains(*target.bundleIdentifier)) {
        return {};
    }
    return Collector(context, target, options).run();
}

} // namespace orvane

namespace orvane {

TransportSafetyGate::Verdict evaluateTransportSafety(const AXReadContext& context,
                                                     const FocusedElementCapture& target) {
    // Any time the collection spent is discarded; only its evidence reaches the gate.
    return TransportSafetyGate::evaluate(TransportSafetyEvidenceCollector::collect(context, target).evidence);
}

std::optional<TransportSafetyGate::Verdict>
resolveTransportSafetyVerdict(const AXReadContext& context, const std::optional<TransportSafetyGate::Verdict>& cached,
                              const InjectionPlan& plan, const InjectionAnchor& anchor, HostSurface host,
                              bool bundleIsRegistered, const FocusedElementCapture& target) {
    // A cached verdict is returned as is, even when the conditions below would not call for one.
    if (cached) {
        return cached;
    }
    // A fresh verdict requires all four conditions: a refused plan with no clipboard, the press
    // anchor, an unknown host and an unregistered bundle.
    if (plan.operation != EditOperation::abortNoClipboard || !anchor.isPress() || host != HostSurface::unknown ||
        bundleIsRegistered) {
        return std::nullopt;
    }
    return evaluateTransportSafety(context, target);
}

} // namespace orvane
