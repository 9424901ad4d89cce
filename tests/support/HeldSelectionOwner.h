#pragma once

// A selection owner of the tests' own (tests/support/programs/HeldSelectionOwner.cpp) whose every step waits until the
// test lets it go: the answer to a conversion, and each chunk of an incremental transfer. It stands for the busy
// application whose answer comes after its reader gave up, at a moment the test chooses. It prints what it sees and
// does, one line each: "asked UTF8_STRING", "answered", "refused", "deleted", "sent", "done", and "gone" when
// the requestor's window no longer existed.

#include "tests/support/X11DesktopPeers.h"
#include "tests/support/XvfbDisplay.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace orvane::testsupport {

class HeldSelectionOwner {
public:
    struct Options {
        std::string selection = "PRIMARY";
        std::string text;
        // Incremental (INCR) in chunks of this many bytes; none: the whole text at once.
        std::optional<std::size_t> chunkBytes = std::nullopt;
        // Every step at once, nothing held.
        bool prompt = false;
    };

    // Once it owns the selection.
    [[nodiscard]] static std::expected<std::unique_ptr<HeldSelectionOwner>, std::string>
    start(const XvfbDisplay& display, const Options& options);

    pid_t pid() const { return process_->pid(); }
    // Lets its next step go, now or as soon as one is due.
    bool letGo();
    // The next line it prints, from where the last wait stopped, that is one of `lines` (earlier lines are passed
    // over); none when it printed none within `limit`.
    std::optional<std::string> awaitLine(std::initializer_list<std::string_view> lines,
                                         std::chrono::milliseconds limit);
    // What it printed, for failure messages.
    std::string output() const { return process_->output() + process_->errors(); }

private:
    HeldSelectionOwner() = default;
    std::unique_ptr<X11PeerProcess> process_;
    std::size_t linesSeen_ = 0;
};

} // namespace orvane::testsupport
