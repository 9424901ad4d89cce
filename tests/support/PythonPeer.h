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

// A Python standard-library peer of tests/support/programs that takes a folder of its own as its first argument and
// announces the port it listens on in FOLDER/port; what it records it writes into that folder too.
class PythonPeer {
public:
    // Runs `script` with the folder and `arguments`, after `prepare` put what the peer reads into the folder, and waits
    // (real time, bounded) until the peer listens.
    [[nodiscard]] static std::expected<std::unique_ptr<PythonPeer>, std::string>
    start(const std::string& script, const std::vector<std::string>& arguments,
          const std::function<void(const std::filesystem::path& folder)>& prepare = {});
    ~PythonPeer();
    PythonPeer(const PythonPeer&) = delete;
    PythonPeer& operator=(const PythonPeer&) = delete;

    std::uint16_t port() const { return port_; }
    const std::filesystem::path& folder() const { return folder_.path(); }
    // The complete lines of a file the peer writes (one still being written is left out).
    std::vector<std::string> lines(const std::string& file) const;
    std::string errors() const;

private:
    PythonPeer() = default;

    TemporaryDirectory folder_;
    pid_t pid_ = -1;
    std::uint16_t port_ = 0;
};

} // namespace orvane::testsupport
