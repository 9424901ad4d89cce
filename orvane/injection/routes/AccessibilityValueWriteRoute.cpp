/*
 * Delivers a transcript by setting the accessibility value of the captured field instead of using
 * the clipboard or keystrokes. writeAXValue first checks frontmost drift (only for a fresh anchor)
 * and cancellation. It then builds the whole expected value from the snapshot, stops the task's
 * metrics recorder from accepting reads, sets the value while timing the call into the latency
 * ledger, places the caret and waits 60 ms. classifyAXReadBack then judges the field by exact
 * match, or by UTF-16 growth when it does not match. The cancellation token is marked dispatched
 * as soon as the set call succeeds, so any later cancel can no longer stop the write.
 */
#include "orvane/injection/routes/AccessibilityValueWriteRoute.h"

#include "concurrency/Clocks.h"
#include "concurrency/Sleep.h"
#include "concurrency/TaskLocal.h"
#include "orvane/injection/routes/AccessibilityFieldOperations.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/AXReadMetricsRecorder.h"
#include "orvane/injection/targeting/GraphemeText.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"
#include "platform/Workspace.h"

namespace orvane {
namespace {

// Pause between the write and the read-back, so the field is read only after it has had time to
// take the new value.
constexpr concurrency::Duration kValueWriteSettle = std::chrono::milliseconds(60);

// Length in UTF-16 code units; an absent value counts as 0, so a field with no readable value
// before that now holds any text counts as grown.
std::int64_t writeRouteUnits(const std::optional<std::string>& text) {
    return text ? static_cast<std::int64_t>(utf16FromUtf8(*text).size()) : 0;
}

// Both the pid and the bundle identifier must equal the capture's; two absent bundle identifiers
// compare equal under optional ==, and no frontmost application counts as not frontmost.
bool valueWriteTargetFrontmost(const platform::Workspace& workspace, const FocusedElementCapture& target) {
    const auto front = workspace.frontmostApplication();
    return front && front->pid == target.processIdentifier && front->bundleIdentifier == target.bundleIdentifier;
}

} // namespace

// Three outcomes: unreadable is failed, an exact match is verified, and a mismatch is partial only
// when the UTF-16 length grew. Example: before "ab" (2), read back "abX" (3): 2 < 3 gives
// partiallyApplied; a read-back of "a" (1) gives failed.
AccessibilityInjectionOutcome classifyAXReadBack(const AXReadContext& context, const platform::Logger& logger,
                                                 const platform::AXElement& element, const std::string& written,
                                                 const std::optional<std::string>& valueBefore) {
    const auto readBack = axStringAttribute(context, platform::ax_attribute::value, element);
    if (!readBack) {
        return AccessibilityInjectionOutcome::failed;
    }
    if (*readBack == written) {
        return AccessibilityInjectionOutcome::verified;
    }
    const auto before = writeRouteUnits(valueBefore);
    const auto after = writeRouteUnits(readBack);
    if (before < after) {
        logger.error("AX read-back mismatch but field grew, treating as partial apply",
                     {{"before", before}, {"after", after}});
        return AccessibilityInjectionOutcome::partiallyApplied;
    }
    return AccessibilityInjectionOutcome::failed;
}

concurrency::Task<AccessibilityInjectionOutcome> writeAXValue(DeliveryContext context, std::string text,
                                                              FocusedElementCapture target,
                                                              AccessibilityTextSnapshot before, bool anchorIsPress,
                                                              std::shared_ptr<InjectionCancellationToken> token) {
    // Only a fresh anchor is checked for drift; a press anchor writes to the captured element
    // whatever is frontmost.
    if (!anchorIsPress && !valueWriteTargetFrontmost(context.workspace, target)) {
        context.logger.notice("fresh_anchor_drift_aborted_ax_write",
                              {{"target_bundle", target.bundleIdentifier.value_or("nil")}});
        co_return AccessibilityInjectionOutcome::failed;
    }
    if (token && token->isCancelled) {
        co_return AccessibilityInjectionOutcome::failed;
    }
    const auto expected = before.expectedValueAfterInserting(text);
    if (expected.value.empty()) {
        // Nothing to insert: an empty value would wipe the field.
        co_return AccessibilityInjectionOutcome::failed;
    }
    // The recorder, when the task has one, is told to stop accepting reads before the write goes
    // out.
    if (const auto& recorder = AXReadMetricsRecorder::current().get()) {
        recorder->stopAcceptingReads();
    }
    const auto& clocks = context.clocks();
    const auto start = clocks.uptime();
    const auto error =
        context.accessibility.setAttributeValue(target.element, platform::ax_attribute::value, expected.value);
    if (const auto& ledger = InjectionLatencyLedger::current().get()) {
        // Clamped at zero so that a backwards clock difference cannot turn into a huge count when
        // cast to unsigned.
        const auto elapsed = std::max(clocks.uptime() - start, concurrency::Duration::zero());
        ledger->recordDispatch(static_cast<std::uint64_t>(elapsed.count()));
    }
    if (error != platform::AXError::success) {
        co_return AccessibilityInjectionOutcome::failed;
    }
    // Marked only after the set call reports success, so a rejected write leaves the token saying
    // nothing was delivered.
    if (token) {
        token->deliveryDispatched = true;
    }
    // The caret is placed right after the write and again after a verified read-back; a partial or
    // failed outcome keeps only this first placement.
    axPlaceCaret(context.accessibility, target.element, expected.caretLocation);
    // A cancel during the settle changes nothing: the write is out, only the read-back decides.
    co_await concurrency::sleepForIgnoringCancellation(kValueWriteSettle);
    const auto outcome =
        classifyAXReadBack(context.readContext(), context.logger, target.element, expected.value, before.currentValue);
    if (outcome == AccessibilityInjectionOutcome::verified) {
        axPlaceCaret(context.accessibility, target.element, expected.caretLocation);
    }
    co_return outcome;
}

} // namespace orvane
