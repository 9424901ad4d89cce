#include "platform/linux/desktop/SdBusCallBatch.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <unistd.h>

namespace orvane::platform::linux_host {
namespace {

using BatchClock = std::chrono::steady_clock;

// Milliseconds from now until `deadline`, rounded up so that a wait never ends just short of it.
int millisecondsUntil(BatchClock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - BatchClock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, 60'000));
}

// Milliseconds until the connection wants to be processed again (a call's own time-out); -1 when it has no such wish.
int connectionTimeout(sd_bus* bus) {
    std::uint64_t due = 0;
    if (sd_bus_get_timeout(bus, &due) < 0 || due == UINT64_MAX)
        return -1;
    // sd-bus counts in CLOCK_MONOTONIC microseconds, as the steady clock does on Linux.
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(BatchClock::now().time_since_epoch());
    const auto left = static_cast<std::int64_t>(due) - now.count();
    return left <= 0 ? 0 : static_cast<int>(std::min<std::int64_t>((left + 999) / 1000, 60'000));
}

} // namespace

SdBusCallBatch::SdBusCallBatch(sd_bus* bus, BatchClock::time_point deadline) : bus_(bus), deadline_(deadline) {}

SdBusCallBatch::~SdBusCallBatch() {
    for (auto& call : calls_)
        sd_bus_slot_unref(call.slot);
}

SdBusMessage SdBusCallBatch::methodCall(sd_bus* bus, const char* destination, const char* path, const char* interface,
                                        const char* member) {
    sd_bus_message* message = nullptr;
    if (sd_bus_message_new_method_call(bus, &message, destination, path, interface, member) < 0)
        return nullptr;
    return SdBusMessage(message);
}

std::size_t SdBusCallBatch::send(SdBusMessage message) {
    auto& call = calls_.emplace_back();
    call.batch = this;
    call.index = calls_.size() - 1;
    ++unsettled_;
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - BatchClock::now()).count();
    // sd-bus answers a call of its own with a time-out error when the deadline passes; the wait ends then too.
    const int sent = message ? sd_bus_call_async(bus_, &call.slot, message.get(), &SdBusCallBatch::onAnswer, &call,
                                                 static_cast<std::uint64_t>(std::max<std::int64_t>(left, 1)))
                             : -ENOMEM;
    if (sent < 0) {
        call.sendError = sent;
        settle(call);
    }
    return call.index;
}

int SdBusCallBatch::onAnswer(sd_bus_message* message, void* userData, sd_bus_error*) {
    auto& call = *static_cast<Call*>(userData);
    call.answer.reset(sd_bus_message_ref(message));
    call.batch->settle(call);
    if (call.batch->observer_ && !sd_bus_message_is_method_error(message, nullptr)) {
        call.batch->observer_(call.index, message);
        // reply() hands it out to be read from its start, whatever the observer read of it.
        (void)sd_bus_message_rewind(message, 1);
    }
    return 0;
}

void SdBusCallBatch::settle(Call& call) {
    if (call.settled)
        return;
    call.settled = true;
    --unsettled_;
}

SdBusCallBatch::End SdBusCallBatch::wait(int wake, const std::atomic<bool>& stopping) {
    for (;;) {
        int processed = 0;
        while ((processed = sd_bus_process(bus_, nullptr)) > 0) {
        }
        if (processed < 0)
            return End::busFailed;
        if (unsettled_ == 0)
            return End::answered;
        if (stopping.load())
            return End::stopped;
        if (BatchClock::now() >= deadline_)
            return End::deadline;
        const int untilDeadline = millisecondsUntil(deadline_);
        const int busWish = connectionTimeout(bus_);
        pollfd descriptors[2] = {{sd_bus_get_fd(bus_), static_cast<short>(sd_bus_get_events(bus_)), 0},
                                 {wake, POLLIN, 0}};
        if (::poll(descriptors, 2, busWish < 0 ? untilDeadline : std::min(busWish, untilDeadline)) < 0 &&
            errno != EINTR)
            return End::busFailed;
        if (descriptors[1].revents & POLLIN) {
            // A new request, or the stop: the request waits for the owner's next turn, the stop ends the wait above.
            std::uint64_t count = 0;
            (void)::read(wake, &count, sizeof count);
        }
    }
}

sd_bus_message* SdBusCallBatch::reply(std::size_t call) const {
    sd_bus_message* message = calls_[call].answer.get();
    return message && !sd_bus_message_is_method_error(message, nullptr) ? message : nullptr;
}

int SdBusCallBatch::failure(std::size_t call) const {
    const Call& entry = calls_[call];
    if (entry.sendError < 0)
        return entry.sendError;
    if (!entry.answer)
        return -ETIMEDOUT;
    if (!sd_bus_message_is_method_error(entry.answer.get(), nullptr))
        return 0;
    const int error = sd_bus_message_get_errno(entry.answer.get());
    return error > 0 ? -error : -EIO;
}

} // namespace orvane::platform::linux_host
