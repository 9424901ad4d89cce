#pragma once

#include "tests/support/TemporaryDirectory.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::testsupport {

// A server program from Debian (tinyproxy, microsocks, nghttpd) run on a free port of 127.0.0.1 with a folder of its
// own: started, waited for until it accepts connections, and stopped with the object.
class LoopbackDaemon {
public:
    // In `arguments`, "{port}" stands for the port chosen and "{folder}" for the folder, where `prepare` has put what
    // the program reads (its configuration, a certificate). Waits (real time, bounded) until the port accepts.
    [[nodiscard]] static std::expected<std::unique_ptr<LoopbackDaemon>, std::string>
    start(const std::string& program, const std::vector<std::string>& arguments,
          const std::function<void(const std::filesystem::path& folder, std::uint16_t port)>& prepare = {});
    ~LoopbackDaemon();
    LoopbackDaemon(const LoopbackDaemon&) = delete;
    LoopbackDaemon& operator=(const LoopbackDaemon&) = delete;

    std::uint16_t port() const { return port_; }
    const std::filesystem::path& folder() const { return folder_.path(); }
    // Its standard output and errors, for failure messages.
    std::string output() const;

private:
    LoopbackDaemon() = default;

    TemporaryDirectory folder_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace orvane::testsupport
