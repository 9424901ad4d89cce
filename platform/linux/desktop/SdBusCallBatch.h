#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <systemd/sd-bus.h>

namespace orvane::platform::linux_host {

struct SdBusMessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using SdBusMessage = std::unique_ptr<sd_bus_message, SdBusMessageUnref>;

// Method calls sent at once on one sd-bus connection and waited for together under one deadline: peers that never
// answer cost that deadline once, however many they are, where calls made one after another would cost it each. The
// wait also ends as soon as the owning thread is asked to stop, so no peer holds that thread past the deadline or the
// stop. Used on one thread, the connection's.
class SdBusCallBatch {
public:
    enum class End { answered, deadline, stopped, busFailed };

    SdBusCallBatch(sd_bus* bus, std::chrono::steady_clock::time_point deadline);
    // Forgets the calls still unanswered: their answers, should they come, are dropped.
    ~SdBusCallBatch();
    SdBusCallBatch(const SdBusCallBatch&) = delete;
    SdBusCallBatch& operator=(const SdBusCallBatch&) = delete;

    // A method call to fill with arguments and send; none when the connection cannot make one.
    static SdBusMessage methodCall(sd_bus* bus, const char* destination, const char* path, const char* interface,
                                   const char* member);

    // Sends the call; its index among this batch's calls. A call that is none or cannot be sent is settled at once,
    // failed.
    std::size_t send(SdBusMessage call);
    // Shown each reply (not an error) as it comes, in the order the connection delivers it among the peers' signals:
    // what a reply says can then be weighed against what its peer signalled before and after it.
    using ReplyObserver = std::function<void(std::size_t call, sd_bus_message* reply)>;
    void observeReplies(ReplyObserver observer) { observer_ = std::move(observer); }
    // Processes the connection until every call is settled, the deadline passes, or `wake` (an eventfd, then drained)
    // is signalled while `stopping` is set. Signals of the connection are dispatched meanwhile.
    End wait(int wake, const std::atomic<bool>& stopping);

    // The call's reply when it is one (not an error); null otherwise.
    sd_bus_message* reply(std::size_t call) const;
    // Why the call has no reply, as a negative errno: the error's, -ETIMEDOUT when no answer came; 0 for a reply.
    int failure(std::size_t call) const;

private:
    struct Call {
        SdBusCallBatch* batch = nullptr;
        std::size_t index = 0;
        sd_bus_slot* slot = nullptr;
        SdBusMessage answer;
        int sendError = 0;
        bool settled = false;
    };
    static int onAnswer(sd_bus_message* message, void* call, sd_bus_error* error);
    void settle(Call& call);

    sd_bus* bus_;
    std::chrono::steady_clock::time_point deadline_;
    std::deque<Call> calls_; // a deque: each call's address is handed to sd-bus and must not move
    std::size_t unsettled_ = 0;
    ReplyObserver observer_;
};

} // namespace orvane::platform::linux_host
