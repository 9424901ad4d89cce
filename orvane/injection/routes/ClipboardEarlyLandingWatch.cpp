/*
 * Watches a text field briefly after a clipboard paste and records in a shared flag the first sign
 * that the pasted text arrived. runClipboardEarlyLandingWatch lowers the element's messaging
 * timeout. On each tick of kClipboardEarlyLandingTickDelaysMs it sleeps, reads the character count
 * and value, and compares them with the baselines carried in the watch. recordEarlyLanding keeps
 * only the first reason. The caller reads the flag through the watch's shared pointer, and the
 * timeout is set back to 1.0 s after the loop.
 */
#include "orvane/injection/routes/ClipboardEarlyLandingWatch.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Sleep.h"
#include "orvane/injection/targeting/AXReadHelpers.h"
#include "orvane/injection/targeting/GraphemeText.h"

namespace orvane {
namespace {

// Limits each accessibility read on the element to 0.25 s while the watch runs.
constexpr float kEarlyLandingWatchTimeoutSeconds = 0.25f;

// The first writer wins: once observed is set, later calls keep the first reason, tick and counts.
// The 64-bit counts are narrowed to int.
void recordEarlyLanding(ClipboardEarlyLandingFlag& flag, std::string_view reason, int tick,
                        const std::optional<std::int64_t>& numChars, const std::optional<std::int64_t>& valueLength) {
    if (flag.observed) {
        return;
    }
    flag.observed = true;
    flag.reason = std::string(reason);
    flag.observedAtTick = tick;
    // A failed read stays nullopt rather than becoming 0.
    flag.observedNumChars = numChars ? std::optional<int>(static_cast<int>(*numChars)) : std::nullopt;
    flag.observedValueLen = valueLength ? std::optional<int>(static_cast<int>(*valueLength)) : std::nullopt;
}

} // namespace

concurrency::Task<void> runClipboardEarlyLandingWatch(AXReadContext context, EarlyLandingWatch watch) {
    // If the timeout cannot be lowered, the watch does nothing and leaves the flag untouched.
    if (context.accessibility.setMessagingTimeout(watch.element, kEarlyLandingWatchTimeoutSeconds) !=
        platform::AXError::success) {
        co_return;
    }
    auto& flag = *watch.flag;
    // If the value already held the text before the paste, a contains match proves nothing, so
    // only the growth checks can fire. With no value before, this is false.
    const bool containedBefore = watch.valueBefore && watch.valueBefore->find(watch.text) != std::string::npos;
    // An unknown length before counts as 0. For example, a 5-unit paste fires length growth once
    // the value reads 5 or more UTF-16 units.
    const auto lengthBefore = watch.valueBeforeUTF16Length.value_or(0);
    for (int tick = 0; tick < static_cast<int>(kClipboardEarlyLandingTickDelaysMs.size()); ++tick) {
        // The sleep ignores cancellation, so cancellation is only noticed at the check after it.
        co_await concurrency::sleepForIgnoringCancellation(
            std::chrono::milliseconds(kClipboardEarlyLandingTickDelaysMs[static_cast<std::size_t>(tick)]));
        // Stops on cancellation, or once the deadline has passed even if ticks remain.
        if (concurrency::isCancelled() || context.clocks.continuousNow() >= watch.deadline) {
            break;
        }
        const auto numChars = axIntegerAttribute(context, platform::ax_attribute::numberOfCharacters, watch.element);
        const auto value = axStringAttribute(context, platform::ax_attribute::value, watch.element);
        // Counted in UTF-16 units to match the character count and textUTF16Length; for example,
        // an emoji counts as 2.
        const auto valueLength =
            value ? std::optional<std::int64_t>(static_cast<std::int64_t>(utf16FromUtf8(*value).size())) : std::nullopt;
        // Only a contains match ends the watch. If a growth reason was stored on an earlier tick,
        // that reason stays, but the contains fields are still set.
        if (value && value->find(watch.text) != std::string::npos && !containedBefore) {
            recordEarlyLanding(flag, "early_contains_match", tick, numChars, valueLength);
            flag.observedContainsMatch = true;
            if (!flag.observedContainsAtTick) {
                flag.observedContainsAtTick = tick;
            }
            break;
        }
        // Growth does not end the watch, so later ticks can still find a contains match. The
        // character count is tried first, and the value length only when the count check fails.
        // For example, with 10 characters before and a 4-unit text, a count of 14 fires.
        if (numChars && watch.numberOfCharactersBefore &&
            *numChars >= *watch.numberOfCharactersBefore + watch.textUTF16Length) {
            recordEarlyLanding(flag, "early_num_chars_growth", tick, numChars, valueLength);
        } else if (valueLength && *valueLength >= lengthBefore + watch.textUTF16Length) {
            recordEarlyLanding(flag, "early_length_growth", tick, numChars, valueLength);
        }
    }
    // Best effort: the element may be gone by now.
    static_cast<void>(context.accessibility.setMessagingTimeout(watch.element, 1.0f));
}

} // namespace orvane
