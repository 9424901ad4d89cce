#pragma once

// A message bus of the test's own: a dbus-daemon on a socket in a temporary folder, which carries messages only (no
// service is started on demand) and lets any client own any name, so a test can stand in for a system service or let
// dbus-send speak to the code under test. Stopped and removed when the object goes.

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::testsupport {

class PrivateMessageBus {
public:
    // A running bus, or why there is none (no dbus-daemon installed, it did not start).
    [[nodiscard]] static std::expected<std::unique_ptr<PrivateMessageBus>, std::string> start();
    ~PrivateMessageBus();
    PrivateMessageBus(const PrivateMessageBus&) = delete;
    PrivateMessageBus& operator=(const PrivateMessageBus&) = delete;

    // "unix:path=…".
    const std::string& address() const { return address_; }
    // Runs dbus-send on this bus with the arguments; its output, or why it failed.
    [[nodiscard]] std::expected<std::string, std::string> send(const std::vector<std::string>& arguments) const;

private:
    PrivateMessageBus() = default;

    std::filesystem::path directory_;
    std::string address_;
    pid_t pid_ = -1;
};

} // namespace orvane::testsupport
