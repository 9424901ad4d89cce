#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace orvane::platform::linux_host {

// Hands work to an AtspiLoop from any thread, also after the loop has stopped (the work is then dropped). Work is
// always queued, never run inside `post`, even when posted from the loop's own thread.
class AtspiPoster {
public:
    void post(std::function<void()> work) const;

private:
    friend class AtspiLoop;
    struct Mailbox;
    explicit AtspiPoster(std::shared_ptr<Mailbox> mailbox) : mailbox_(std::move(mailbox)) {}
    std::shared_ptr<Mailbox> mailbox_;
};

// One thread with a GLib main context of its own. libatspi is not thread-safe and delivers its events on the main
// context it is given, so every call into it runs here; callers on other threads hand work over and wait for it at
// most until their deadline. Work whose caller has stopped waiting before it began is skipped, so a queue of calls
// behind an application that stopped answering drains at once.
class AtspiLoop {
public:
    using Clock = std::chrono::steady_clock;

    AtspiLoop();
    // Stops the thread: work still queued is dropped.
    ~AtspiLoop();
    AtspiLoop(const AtspiLoop&) = delete;
    AtspiLoop& operator=(const AtspiLoop&) = delete;

    AtspiPoster poster() const { return AtspiPoster(mailbox_); }
    GMainContext* context() const { return context_; }
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

    // Runs `work(deadline)` on the loop and answers its result; none when the deadline passed first. On the loop's own
    // thread it runs at once.
    template <class R>
    std::optional<R> call(std::function<R(Clock::time_point deadline)> work, Clock::time_point deadline);

private:
    template <class R>
    struct Pending {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<R> result;
        bool abandoned = false;
    };

    void run();

    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::shared_ptr<AtspiPoster::Mailbox> mailbox_;
    std::thread thread_;
};

template <class R>
std::optional<R> AtspiLoop::call(std::function<R(Clock::time_point deadline)> work, Clock::time_point deadline) {
    if (isCurrent())
        return work(deadline);
    auto pending = std::make_shared<Pending<R>>();
    poster().post([pending, work = std::move(work), deadline] {
        {
            std::lock_guard lock(pending->mutex);
            if (pending->abandoned || Clock::now() >= deadline)
                return;
        }
        auto result = work(deadline);
        std::lock_guard lock(pending->mutex);
        pending->result = std::move(result);
        pending->done.notify_all();
    });
    std::unique_lock lock(pending->mutex);
    if (!pending->done.wait_until(lock, deadline, [&] { return pending->result.has_value(); })) {
        pending->abandoned = true;
        return std::nullopt;
    }
    return std::move(pending->result);
}

} // namespace orvane::platform::linux_host
