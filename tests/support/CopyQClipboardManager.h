#pragma once

// CopyQ, Debian's clipboard manager, on a test's display: it watches the CLIPBOARD selection and keeps what it reads
// there in its history, except content its owner marks as not to be kept. Each instance runs in a session and a
// settings folder of its own, so that tests running side by side never share a server. The `copyq` command line reads
// its history.

#include "tests/support/X11DesktopPeers.h"
#include "tests/support/XvfbDisplay.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orvane::testsupport {

class CopyQClipboardManager {
public:
    // Once it watches the clipboard (its history then holds the copies it was tried with). The reason when CopyQ is
    // missing or does not start here.
    [[nodiscard]] static std::expected<std::unique_ptr<CopyQClipboardManager>, std::string>
    start(const XvfbDisplay& display);
    ~CopyQClipboardManager();
    CopyQClipboardManager(const CopyQClipboardManager&) = delete;
    CopyQClipboardManager& operator=(const CopyQClipboardManager&) = delete;

    // The texts of its history, newest first; the reason when the command line failed.
    [[nodiscard]] std::expected<std::vector<std::string>, std::string> history() const;
    // Waits (at most `limit`) until the newest entry of its history is `text`.
    [[nodiscard]] bool waitUntilNewest(const std::string& text, std::chrono::milliseconds limit) const;

private:
    CopyQClipboardManager(const XvfbDisplay& display, std::filesystem::path folder);
    // Runs the command line against this instance's server.
    [[nodiscard]] std::expected<std::string, std::string> command(const std::vector<std::string>& arguments) const;

    const XvfbDisplay& display_;
    std::filesystem::path folder_;
    std::string session_;
    std::unique_ptr<X11PeerProcess> server_;
};

} // namespace orvane::testsupport
