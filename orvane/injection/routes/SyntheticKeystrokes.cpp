/*
 * Posts synthetic key presses as a key-down followed by a key-up built from the same event, so
 * both carry the same code, flags, tag and receiver. Command-V also stops the bound read-metrics
 * recorder first and, on success, records the posting time in the bound latency ledger.
 */
#include "orvane/injection/routes/SyntheticKeystrokes.h"

#include "concurrency/Clocks.h"
#include "concurrency/TaskLocal.h"
#include "orvane/injection/targeting/AXReadMetricsRecorder.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"
#include "platform/KeyboardEvents.h"

#include <chrono>

namespace orvane {
namespace {

platform::KeyPostResult syntheticPostKeyPress(platform::KeyboardEvents& keyboard, std::uint16_t keyCode,
                                              std::uint64_t flags, std::optional<std::int64_t> tag,
                                              KeystrokeReceiver receiver) {
    platform::KeyEvent down{
        .type = platform::KeyEventType::keyDown, .keyCode = keyCode, .modifierFlags = flags, .sourceUserData = tag};
    down.toTerminal = receiver == KeystrokeReceiver::terminal;
    platform::KeyEvent up = down;
    up.type = platform::KeyEventType::keyUp;
    // A failed key-down returns its failure and no key-up is posted, so the target never sees a
    // lone key-up.
    if (auto pressed = keyboard.post(down); !pressed) {
        return pressed;
    }
    return keyboard.post(up);
}

} // namespace

platform::KeyPostResult postSyntheticCommandV(platform::KeyboardEvents& keyboard, const concurrency::Clocks& clocks,
                                              std::optional<std::int64_t> tag, KeystrokeReceiver receiver) {
    if (const auto& recorder = AXReadMetricsRecorder::current().get()) {
        recorder->stopAcceptingReads();
    }
    const auto start = clocks.uptime();
    if (auto posted =
            syntheticPostKeyPress(keyboard, platform::key_code::v, platform::modifier_flag::command, tag, receiver);
        !posted) {
        return posted;
    }
    if (const auto& ledger = InjectionLatencyLedger::current().get()) {
        // Clamped at zero so a clock that steps back cannot give a negative count, which the
        // unsigned cast would turn into a huge value.
        const auto elapsed = std::max(clocks.uptime() - start, concurrency::Duration::zero());
        ledger->recordDispatch(static_cast<std::uint64_t>(elapsed.count()));
    }
    return {};
}

bool sendSyntheticSpace(platform::KeyboardEvents& keyboard) {
    // Only success is kept; the platform's failure detail is dropped.
    return syntheticPostKeyPress(keyboard, platform::key_code::space, 0, std::nullopt, KeystrokeReceiver::application)
        .has_value();
}

} // namespace orvane
