#pragma once

#include "concurrency/Executor.h"
#include "platform/DistributedNotificationCenter.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/types.h>
#include <thread>

namespace orvane::platform::linux_host {

// Distributed notifications between copies of the application over AF_UNIX stream sockets in one private folder per
// user (mode 0700). Each observing copy listens on its own socket there; a post connects to every socket in the
// folder and sends the name. A receiver accepts a message only from a peer whose uid (SO_PEERCRED) is its own user's.
class LinuxDistributedNotifications final : public DistributedNotificationCenter {
public:
    struct Options {
        std::filesystem::path directory = {};
        // The user whose posts are accepted; the current user unless a test says otherwise.
        uid_t acceptedUid = static_cast<uid_t>(-1);
    };

    // Observers run on `main`.
    LinuxDistributedNotifications(concurrency::Executor& main, Options options);
    ~LinuxDistributedNotifications() override;
    LinuxDistributedNotifications(const LinuxDistributedNotifications&) = delete;
    LinuxDistributedNotifications& operator=(const LinuxDistributedNotifications&) = delete;

    // $XDG_RUNTIME_DIR/orvane-notifications, else /tmp/orvane-notifications-<uid>.
    static std::filesystem::path defaultDirectory();

    [[nodiscard]] std::expected<concurrency::Subscription, DistributedNotificationError>
    addObserver(std::string name, Handler handler) override;
    bool post(const std::string& name) override;

    // Messages refused because the sender was another user or the message was malformed.
    std::uint64_t refusedMessages() const { return refused_.load(); }

private:
    struct Observer {
        std::string name;
        std::shared_ptr<Handler> handler;
    };

    bool ensureDirectory();
    bool startListening();
    void listen();
    void receive(int connection);

    concurrency::Executor& main_;
    Options options_;
    std::mutex mutex_;
    std::map<std::uint64_t, Observer> observers_;
    std::uint64_t nextId_ = 1;
    int listenFd_ = -1;
    int wakePipe_[2] = {-1, -1};
    std::filesystem::path socketPath_;
    std::thread listener_;
    std::atomic<std::uint64_t> refused_{0};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace orvane::platform::linux_host
