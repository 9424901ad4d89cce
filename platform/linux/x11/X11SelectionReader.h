#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

namespace orvane::platform::linux_host {

class X11Connection;

// Reads a selection from its owner into a property of our own window: the conversion, then either the whole value or
// an incremental (INCR) transfer in chunks, each taken in slices so that neither a large value nor a slow server holds
// the reader past its deadline. Every failure reads as none, never as empty data: the owner refusing, not answering in
// time, sending more than the size cap, or the owner changing while the bytes come in. Runs on the calling thread,
// which it blocks for at most the time limit (and one slice).
class X11SelectionReader {
public:
    struct Limits {
        // Bytes of one target, beyond which the read fails.
        std::size_t maximumBytes = 64u << 20;
        // How long the owner may take for each answer (the conversion, each chunk).
        std::chrono::milliseconds answerLimit{1000};
    };
    // Called after each chunk of an incremental transfer with the bytes read so far.
    using ProgressObserver = std::function<void(std::size_t bytesSoFar)>;

    X11SelectionReader(X11Connection& connection, xcb_window_t window, Limits limits);

    struct Read {
        xcb_atom_t type = XCB_ATOM_NONE;
        std::uint8_t format = 8;
        std::vector<std::uint8_t> bytes;
    };
    // The selection converted to `target`, read completely before `deadline` and within `byteBudget` (and the cap of
    // one target); none on any failure. `ownerChanged` answers whether the selection's owner changed since the read
    // began (then the bytes would mix two contents).
    [[nodiscard]] std::optional<Read> read(xcb_atom_t selection, xcb_atom_t target,
                                           std::chrono::steady_clock::time_point deadline,
                                           const std::function<bool()>& ownerChanged, std::size_t byteBudget);

    void setProgressObserver(ProgressObserver observer) { progress_ = std::move(observer); }

private:
    struct Property {
        xcb_atom_t type = XCB_ATOM_NONE;
        std::uint8_t format = 8;
        std::vector<std::uint8_t> bytes;
        bool tooLarge = false;
    };
    // Reads our property (in slices) and deletes it; none when the server fails or the deadline passes in between.
    std::optional<Property> takeProperty(std::size_t maximumBytes, std::chrono::steady_clock::time_point deadline);

    X11Connection& connection_;
    xcb_window_t window_;
    Limits limits_;
    xcb_atom_t property_;
    xcb_atom_t incr_;
    ProgressObserver progress_;
};

} // namespace orvane::platform::linux_host
