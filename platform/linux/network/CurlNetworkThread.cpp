/*
 * Runs every libcurl multi handle on one thread, using libcurl's socket interface over a single
 * epoll set. Other threads queue commands under a mutex and wake the loop through an eventfd.
 * libcurl's socket callback registers each socket in epoll, keyed by its descriptor. Its timer
 * callback records when each multi wants to be driven next. Each turn of the loop runs queued
 * commands, fires due timers and hands finished transfers to the multi's owner. It then waits
 * until a socket is ready, a wake arrives or the earliest timer is due. On shutdown, the remaining
 * commands run and every owner is told to end its transfers.
 */
#include "platform/linux/network/CurlNetworkThread.h"

#include "concurrency/ThreadName.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace orvane::platform::linux_host {

namespace {

// All ones serves as the eventfd's tag, because socket entries carry a non-negative descriptor and
// so can never equal it.
constexpr std::uint64_t kWakeTag = ~std::uint64_t{0};

} // namespace

CurlNetworkThread::CurlNetworkThread(concurrency::Clocks& clocks) : clocks_(clocks) {
    // Reference-counted by libcurl and thread-safe in the versions we build against.
    curl_global_init(CURL_GLOBAL_DEFAULT);
    epollFd_ = ::epoll_create1(EPOLL_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (epollFd_ < 0 || wakeFd_ < 0)
        throw std::runtime_error("cannot create the network thread's event descriptors");
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.u64 = kWakeTag;
    ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, wakeFd_, &event);
    // The thread starts last, once both descriptors exist and the eventfd is registered, because
    // run uses them from its first turn.
    thread_ = std::thread([this] {
        concurrency::nameCurrentThread("http");
        run();
    });
}

CurlNetworkThread::~CurlNetworkThread() {
    // The flag is stored before the wake, so the loop sees it once epoll_wait returns.
    stopping_.store(true, std::memory_order_release);
    wake();
    // The last owner may let go from a command running on the thread itself; it cannot wait for itself then.
    if (isCurrent())
        thread_.detach();
    else
        thread_.join();
    // Commands that never ran still own their captures; release them here, after the thread is gone.
    commands_.clear();
    // Any multi still attached after the owners were told to stop is cleaned up here, on the
    // destroying thread.
    for (auto& [multi, entry] : multis_)
        curl_multi_cleanup(multi);
    multis_.clear();
    ::close(wakeFd_);
    ::close(epollFd_);
    // This pairs with the curl_global_init call in the constructor.
    curl_global_cleanup();
}

void CurlNetworkThread::post(std::function<void()> command) {
    {
        std::lock_guard lock(mutex_);
        commands_.push_back(std::move(command));
    }
    // The wake happens outside the lock; eventfd writes add up, so several posts before the loop
    // reads still give one wakeup.
    wake();
}

void CurlNetworkThread::wake() {
    std::uint64_t one = 1;
    // The descriptor is non-blocking: a write fails only if the counter is full, and then a wakeup
    // is already pending.
    [[maybe_unused]] auto written = ::write(wakeFd_, &one, sizeof one);
}

CURLM* CurlNetworkThread::attach(MultiOwner& owner) {
    CURLM* multi = curl_multi_init();
    if (multi == nullptr)
        return nullptr;
    // The entry's address is libcurl's callback data, so it lives on the heap and stays valid
    // until detach erases it.
    auto entry = std::make_unique<MultiEntry>(MultiEntry{this, multi, &owner, std::nullopt});
    curl_multi_setopt(multi, CURLMOPT_SOCKETFUNCTION, &CurlNetworkThread::socketCallback);
    curl_multi_setopt(multi, CURLMOPT_SOCKETDATA, entry.get());
    curl_multi_setopt(multi, CURLMOPT_TIMERFUNCTION, &CurlNetworkThread::timerCallback);
    curl_multi_setopt(multi, CURLMOPT_TIMERDATA, entry.get());
    multis_.emplace(multi, std::move(entry));
    return multi;
}

void CurlNetworkThread::detach(CURLM* multi) {
    auto found = multis_.find(multi);
    if (found == multis_.end())
        return;
    // Cleanup closes the connections and reports their sockets as removed through the callback.
    curl_multi_cleanup(multi);
    MultiEntry* entry = found->second.get();
    // Sockets this multi still owns leave epoll and the map, so that no entry in sockets_ points
    // at the freed MultiEntry.
    std::erase_if(sockets_, [&](const auto& item) {
        if (item.second != entry)
            return false;
        ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, item.first, nullptr);
        return true;
    });
    multis_.erase(found);
}

int CurlNetworkThread::socketCallback(CURL*, curl_socket_t socket, int what, void* userp, void*) {
    auto* entry = static_cast<MultiEntry*>(userp);
    entry->thread->updateSocket(*entry, socket, what);
    return 0;
}

void CurlNetworkThread::updateSocket(MultiEntry& entry, curl_socket_t socket, int what) {
    if (what == CURL_POLL_REMOVE) {
        ::epoll_ctl(epollFd_, EPOLL_CTL_DEL, socket, nullptr);
        sockets_.erase(socket);
        return;
    }
    epoll_event event{};
    event.events = 0;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT)
        event.events |= EPOLLIN;
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT)
        event.events |= EPOLLOUT;
    // The descriptor travels in the event, so run can map a ready event back to its owning multi
    // through sockets_.
    event.data.u64 = static_cast<std::uint64_t>(socket);
    bool known = sockets_.contains(socket);
    if (::epoll_ctl(epollFd_, known ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, socket, &event) != 0) {
        // The descriptor may have been closed and reused behind our back; register it afresh.
        if (errno == ENOENT)
            ::epoll_ctl(epollFd_, EPOLL_CTL_ADD, socket, &event);
        else if (errno == EEXIST)
            ::epoll_ctl(epollFd_, EPOLL_CTL_MOD, socket, &event);
    }
    // A descriptor closed by one multi and reused by another is reassigned to the new owner here.
    sockets_[socket] = &entry;
}

int CurlNetworkThread::timerCallback(CURLM*, long timeoutMs, void* userp) {
    auto* entry = static_cast<MultiEntry*>(userp);
    // A negative timeout means libcurl wants no timer. A zero timeout makes timerDue now, so the
    // next fireDueTimers acts at once.
    if (timeoutMs < 0)
        entry->timerDue.reset();
    else
        entry->timerDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    return 0;
}

int CurlNetworkThread::nextWaitMilliseconds() const {
    std::optional<std::chrono::steady_clock::time_point> earliest;
    for (const auto& [multi, entry] : multis_)
        if (entry->timerDue && (!earliest || *entry->timerDue < *earliest))
            earliest = entry->timerDue;
    if (!earliest)
        return -1;
    // Example: due in 1.2 ms gives 2, so the wait never wakes early; an overdue timer gives 0;
    // with no timer, -1 waits until a socket or wake.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(*earliest - std::chrono::steady_clock::now()).count();
    return static_cast<int>(std::clamp<long long>(wait, 0, 60'000));
}

void CurlNetworkThread::run() {
    // With 64 events per wait, more ready sockets stay ready (level-triggered) and are reported on
    // the next wait.
    constexpr int kMaxEvents = 64;
    epoll_event events[kMaxEvents];
    while (!stopping_.load(std::memory_order_acquire)) {
        runCommands();
        fireDueTimers();
        drainCompletions();
        // The flag is checked again so a stop requested during this turn does not block in
        // epoll_wait.
        if (stopping_.load(std::memory_order_acquire))
            break;
        int count = ::epoll_wait(epollFd_, events, kMaxEvents, nextWaitMilliseconds());
        for (int i = 0; i < count; ++i) {
            if (events[i].data.u64 == kWakeTag) {
                std::uint64_t value;
                // Reading resets the eventfd counter; otherwise epoll would report it ready on
                // every wait.
                [[maybe_unused]] auto read = ::read(wakeFd_, &value, sizeof value);
                continue;
            }
            auto socket = static_cast<curl_socket_t>(events[i].data.u64);
            auto found = sockets_.find(socket);
            // An earlier action in this same batch may have removed the socket through the
            // callback.
            if (found == sockets_.end())
                continue;
            int flags = 0;
            if (events[i].events & EPOLLIN)
                flags |= CURL_CSELECT_IN;
            if (events[i].events & EPOLLOUT)
                flags |= CURL_CSELECT_OUT;
            if (events[i].events & (EPOLLERR | EPOLLHUP))
                flags |= CURL_CSELECT_ERR;
            int running = 0;
            // The running count is not used; finished transfers are collected by drainCompletions
            // at the top of the next turn.
            curl_multi_socket_action(found->second->multi, socket, flags, &running);
        }
    }
    // Let every owner end its transfers (their consumers learn of it) and release its multi handle.
    runCommands();
    // The owners are copied first, because threadStopping detaches, which erases from multis_.
    std::vector<MultiOwner*> owners;
    for (auto& [multi, entry] : multis_)
        owners.push_back(entry->owner);
    for (auto* owner : owners)
        owner->threadStopping();
}

void CurlNetworkThread::runCommands() {
    std::vector<std::function<void()>> batch;
    {
        std::lock_guard lock(mutex_);
        // Swapping under the lock lets commands run without holding it; anything they post lands
        // in the next batch.
        batch.swap(commands_);
    }
    for (auto& command : batch) {
        command();
        command = nullptr; // release captures on this thread
    }
}

void CurlNetworkThread::fireDueTimers() {
    auto now = std::chrono::steady_clock::now();
    // The due multis are collected first, then each is looked up again, so one removed in the
    // meantime is skipped.
    std::vector<CURLM*> due;
    for (auto& [multi, entry] : multis_)
        if (entry->timerDue && *entry->timerDue <= now)
            due.push_back(multi);
    for (CURLM* multi : due) {
        auto found = multis_.find(multi);
        if (found == multis_.end())
            continue;
        // The timer is cleared before the action, because libcurl may set a new one from inside it
        // through timerCallback.
        found->second->timerDue.reset();
        int running = 0;
        curl_multi_socket_action(multi, CURL_SOCKET_TIMEOUT, 0, &running);
    }
}

void CurlNetworkThread::drainCompletions() {
    // This is a snapshot, because an owner's transferDone may detach multis while they are being
    // drained.
    std::vector<CURLM*> all;
    all.reserve(multis_.size());
    for (auto& [multi, entry] : multis_)
        all.push_back(multi);
    for (CURLM* multi : all) {
        auto found = multis_.find(multi);
        if (found != multis_.end())
            drainCompletions(*found->second);
    }
}

void CurlNetworkThread::drainCompletions(MultiEntry& entry) {
    CURLM* multi = entry.multi;
    // The loop stops once the owner detached this multi, since its handle and entry no longer
    // exist.
    while (multis_.contains(multi)) {
        int remaining = 0;
        CURLMsg* message = curl_multi_info_read(multi, &remaining);
        if (message == nullptr)
            break;
        // Only finished transfers are reported; any other message is skipped.
        if (message->msg != CURLMSG_DONE)
            continue;
        // The owner removes the easy handle (and may detach the whole multi) inside the call.
        entry.owner->transferDone(message->easy_handle, message->data.result);
    }
}

} // namespace orvane::platform::linux_host
