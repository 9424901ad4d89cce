/*
 * Starts the tests' held selection owner program through X11PeerProcess with arguments built from
 * Options, waits until it prints "owning", then lets a test step it with signals and wait for the
 * lines it prints. awaitLine rereads the program's whole output on each poll, keeps only complete
 * lines and resumes at linesSeen_, so each printed line is matched at most once across waits.
 */
#include "tests/support/HeldSelectionOwner.h"

#include "tests/support/BuildLocations.h"

#include <algorithm>
#include <csignal>
#include <sstream>
#include <thread>
#include <vector>

namespace orvane::testsupport {

namespace {

// The program prints its lines into a file: the waits look at it this often.
constexpr auto kHeldOwnerPoll = std::chrono::milliseconds(5);
// Bounds only the first wait, for "owning"; later waits take the caller's limit.
constexpr auto kHeldOwnerStartLimit = std::chrono::seconds(60);

// getline sets eof only when the last piece has no newline, so that piece is skipped:
// "owning\nans" yields just "owning", while "owning\n" yields "owning".
std::vector<std::string> heldOwnerLines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream text(output);
    // A line still being written (no newline yet) is left for the next look.
    for (std::string line; std::getline(text, line);)
        if (!text.eof())
            lines.push_back(line);
    return lines;
}

} // namespace

std::expected<std::unique_ptr<HeldSelectionOwner>, std::string> HeldSelectionOwner::start(const XvfbDisplay& display,
                                                                                          const Options& options) {
    // Argument order is the selection, then "incr" with text and chunk size or "plain" with text,
    // then "prompt" if set; for example PRIMARY incr abc 2.
    std::vector<std::string> arguments{options.selection};
    if (options.chunkBytes)
        arguments.insert(arguments.end(), {"incr", options.text, std::to_string(*options.chunkBytes)});
    else
        arguments.insert(arguments.end(), {"plain", options.text});
    if (options.prompt)
        arguments.emplace_back("prompt");
    auto process = X11PeerProcess::start(display, kHeldSelectionOwnerExecutable, arguments);
    if (!process)
        return std::unexpected(process.error());
    std::unique_ptr<HeldSelectionOwner> owner(new HeldSelectionOwner());
    owner->process_ = std::move(*process);
    // On failure the new owner is destroyed when the error is returned, and the message carries
    // everything the program printed.
    if (!owner->awaitLine({"owning"}, kHeldOwnerStartLimit))
        return std::unexpected("the held selection owner did not take " + options.selection + ": " + owner->output());
    return owner;
}

// True only when kill accepted the signal, which says nothing about whether the program has acted
// on it yet.
bool HeldSelectionOwner::letGo() {
    // A real-time signal: two sent before it looked are two steps, not one.
    return ::kill(process_->pid(), SIGRTMIN) == 0;
}

std::optional<std::string> HeldSelectionOwner::awaitLine(std::initializer_list<std::string_view> lines,
                                                         std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto printed = heldOwnerLines(process_->output());
        // linesSeen_ advances past lines that do not match too, so they are passed over for good;
        // on a match it steps past the returned line, so the next wait starts after it.
        for (; linesSeen_ < printed.size(); ++linesSeen_)
            if (std::ranges::find(lines, std::string_view(printed[linesSeen_])) != lines.end())
                return printed[linesSeen_++];
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(kHeldOwnerPoll);
    }
}

} // namespace orvane::testsupport
