#pragma once

#include "concurrency/Clocks.h"

#include <curl/curl.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace orvane::platform::linux_host {

// The one thread on which every libcurl multi handle of the process runs. It waits on all their sockets with one
// epoll set (libcurl's socket interface), fires their timers and runs commands posted from other threads. Nothing
// else may touch a multi handle or its easy handles.
class CurlNetworkThread {
public:
    // Receives the transfers of one multi handle that libcurl reports as done.
    class MultiOwner {
    public:
        virtual ~MultiOwner() = default;
        virtual void transferDone(CURL* easy, CURLcode result) = 0;
        // The thread is about to end: end every transfer and detach.
        virtual void threadStopping() = 0;
    };

    explicit CurlNetworkThread(concurrency::Clocks& clocks);
    ~CurlNetworkThread();
    CurlNetworkThread(const CurlNetworkThread&) = delete;
    CurlNetworkThread& operator=(const CurlNetworkThread&) = delete;

    // Runs `command` on the network thread, in posting order. Thread-safe.
    void post(std::function<void()> command);
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }
    concurrency::Clocks& clocks() const { return clocks_; }

    // On the network thread only. `attach` makes a multi handle that this thread drives; `detach` removes it and
    // cleans it up (closing its connections).
    CURLM* attach(MultiOwner& owner);
    void detach(CURLM* multi);

private:
    struct MultiEntry {
        CurlNetworkThread* thread;
        CURLM* multi;
        MultiOwner* owner;
        std::optional<std::chrono::steady_clock::time_point> timerDue;
    };

    static int socketCallback(CURL* easy, curl_socket_t socket, int what, void* userp, void* socketp);
    static int timerCallback(CURLM* multi, long timeoutMs, void* userp);

    void run();
    void runCommands();
    void fireDueTimers();
    void drainCompletions();
    void drainCompletions(MultiEntry& entry);
    int nextWaitMilliseconds() const;
    void updateSocket(MultiEntry& entry, curl_socket_t socket, int what);
    void wake();

    concurrency::Clocks& clocks_;
    int epollFd_ = -1;
    int wakeFd_ = -1;
    std::mutex mutex_;
    std::vector<std::function<void()>> commands_;
    std::atomic<bool> stopping_{false};
    // Network thread only.
    std::map<CURLM*, std::unique_ptr<MultiEntry>> multis_;
    std::unordered_map<curl_socket_t, MultiEntry*> sockets_;
    std::thread thread_;
};

} // namespace orvane::platform::linux_host
