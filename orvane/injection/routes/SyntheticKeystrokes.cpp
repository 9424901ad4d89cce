#include "orvane/injection/routes/SyntheticKeystrokes.h"

#include "concurrency/Clocks.h"
#include "concurrency/TaskLocal.h"
#include "orvane/injection/targeting/AXReadMetricsRecorder.h"
#include "orvane/injection/targeting/InjectionLatencyLedger.h"
#include "platform/KeyboardEvents.h"

#include <chrono>

namespace orvane {
namespace {

bool syntheticPostKeyPress(platform::KeyboardEvents& keyboard, std::uint16_t keyCode, std::uint64_t flags,
                           std::optional<std::int64_t> tag) {
    platform::KeyEvent down{
        .type = platform::KeyEventType::keyDown, .keyCode = keyCode, .modifierFlags = flags, .sourceUserData = tag};
    platform::KeyEvent up = down;
    up.type = platform::KeyEventType::keyUp;
    return keyboard.post(down) && keyboard.post(up);
}

} // namespace

bool postSyntheticCommandV(platform::KeyboardEvents& keyboard, const concurrency::Clocks& clocks,
                           std::optional<std::int64_t> tag) {
    if (const auto& recorder = AXReadMetricsRecorder::current().get()) {
        recorder->stopAcceptingReads();
    }
    const auto start = clocks.uptime();
    if (!syntheticPostKeyPress(keyboard, platform::key_code::v, platform::modifier_flag::command, tag)) {
        return false;
    }
    if (const auto& ledger = InjectionLatencyLedger::current().get()) {
        const auto elapsed = std::max(clocks.uptime() - start, concurrency::Duration::zero());
        ledger->recordDispatch(static_cast<std::uint64_t>(elapsed.count()));
    }
    return true;
}

bool sendSyntheticSpace(platform::KeyboardEvents& keyboard) {
    return syntheticPostKeyPress(keyboard, platform::key_code::space, 0, std::nullopt);
}

} // namespace orvane
