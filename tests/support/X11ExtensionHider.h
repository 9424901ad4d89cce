#pragma once

// A display in front of a real X server that answers as a server without some extensions: its clients' QueryExtension
// requests for those get "absent", and every other byte passes unchanged both ways (with the file descriptors that
// come along). libxcb and Xlib decide on that answer alone whether the extension exists, so a client then behaves as on
// a server without it: libxcb shuts down a connection that still sends one of its requests. For the extensions Xvfb
// cannot leave out (XKEYBOARD, XInputExtension). ListExtensions still names them; no client we run reads it.

#include <expected>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orvane::testsupport {

class X11ExtensionHider {
public:
    // In front of the server of display `server` (such as ":7"), hiding the extensions named as the server names them.
    [[nodiscard]] static std::expected<std::unique_ptr<X11ExtensionHider>, std::string>
    start(const std::string& server, std::vector<std::string> hidden);
    ~X11ExtensionHider();
    X11ExtensionHider(const X11ExtensionHider&) = delete;
    X11ExtensionHider& operator=(const X11ExtensionHider&) = delete;

    // The display name for clients, such as ":8".
    const std::string& name() const { return name_; }

private:
    struct Relay;
    X11ExtensionHider() = default;
    void serve();

    std::string name_;
    std::string socketPath_;
    std::string lockPath_;
    std::string serverSocketPath_;
    std::vector<std::string> hidden_;
    int listener_ = -1;
    int abstractListener_ = -1;
    // Written to end the relay's thread.
    int stopPipe_[2] = {-1, -1};
    std::thread thread_;
};

} // namespace orvane::testsupport
