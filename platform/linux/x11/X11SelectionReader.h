#pragma once

#include "concurrency/Subscription.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

namespace orvane::platform::linux_host {

class X11Connection;

// Reads a selection from its owner into a property of our own window: the conversion, then either the whole value or
// an incremental (INCR) transfer in chunks, each taken in slices so that neither a large value nor a slow server holds
// the reader past its deadline. Every failure reads as a failure, never as empty data: the owner refusing, not
// answering in time, sending more than the size cap, or the caller abandoning the read (the owner changed while the
// bytes came in, or nobody waits for them any more). Runs on the calling thread, which it blocks for at most the time
// limit (and one slice); one read at a time.
//
// Each read has a window of its own, made when it begins: a read that gave up is routine (a busy owner answers after
// the reader's budget), and so is its owner answering later, or sending the chunk that taking the last one asked for,
// after the read refused or abandoned the transfer. What it sends then names that read's window, which no later read
// looks at. The window goes as soon as its owner owes it nothing: at once when the read ends with the exchange
// complete, otherwise once the owed answer or chunk has come (an incremental owner then waits for a deletion that
// never comes, and gives up in its own time). Destroying it earlier would fail the owner's property change, and owners
// built on Xlib's defaults exit on that error. At most `keptWindows` wait so; past that the oldest goes. A window
// costs two requests (made, destroyed) and no round trip; its id is not handed out again before the connection has
// used up its range of ids (two million on X.Org's servers).
//
// What an owner sends cannot make it hold more than its byte budget: the value's buffer stays within it, its copy
// while it grows included, and the server's notices are not queued but only noted, so that an owner provoking or
// forging notices by the thousand costs nothing. A value whose size is known (a whole property, or an incremental one
// whose owner announced its size, as toolkits do) gets its room at once; one that outgrows what its owner announced
// grows by doubling, so it fits only in about half the budget. A value known to be past the budget is refused before
// its bytes are fetched: a budget far below a selection's size costs about the budget, not the selection.
class X11SelectionReader {
public:
    struct Limits {
        // Bytes of one target, beyond which the read fails.
        std::size_t maximumBytes = 64u << 20;
        // How long the owner may take for each answer (the conversion, each chunk).
        std::chrono::milliseconds answerLimit{1000};
        // Windows of reads that ended kept for owners that still owe them an answer or a chunk.
        std::size_t keptWindows = 16;
    };
    // Called after each chunk of an incremental transfer with the bytes read so far.
    using ProgressObserver = std::function<void(std::size_t bytesSoFar)>;

    X11SelectionReader(X11Connection& connection, Limits limits);
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    enum class Failure {
        // The owner refused the conversion, or the transfer broke (a property gone in the middle, a lost connection).
        refused,
        // The deadline passed first.
        timedOut,
        // The value does not fit in the byte budget.
        tooLarge,
        // The caller's `abandoned` said so.
        abandoned,
    };

    struct Read {
        xcb_atom_t type = XCB_ATOM_NONE;
        std::uint8_t format = 8;
        // Its capacity is what the read holds (at most the budget given): an owner that announced more than it sent
        // leaves room unused.
        std::vector<std::uint8_t> bytes;
    };
    // The selection converted to `target`, read completely before `deadline` and holding at most `byteBudget` bytes
    // (and the cap of one target); the failure otherwise. `abandoned` answers whether the read is of no use any more:
    // the selection's owner changed since it began (then the bytes would mix two contents), or its caller gave up. It
    // is asked at every step and at least every few tens of milliseconds of waiting.
    [[nodiscard]] std::expected<Read, Failure> read(xcb_atom_t selection, xcb_atom_t target,
                                                    std::chrono::steady_clock::time_point deadline,
                                                    const std::function<bool()>& abandoned, std::size_t byteBudget);

    void setProgressObserver(ProgressObserver observer) { progress_ = std::move(observer); }

private:
    enum class Taken { whole, absent, tooLarge, timedOut, failed };
    // What the owner of a read still has to send: the answer to the conversion, or the chunk a deletion asked for.
    enum class Owed { nothing, answer, chunk };
    struct KeptWindow {
        xcb_window_t window;
        Owed owed;
    };
    static Failure failureOf(Taken taken);
    // Appends the value of our property on `window` (read in slices) to `into` and deletes it. `absent` when there is
    // no property (a notice for a value already taken), `tooLarge` when it would not fit in `capacityLimit`.
    Taken takeProperty(xcb_window_t window, Read& into, std::size_t capacityLimit,
                       std::chrono::steady_clock::time_point deadline);
    // Waits, under `lock` on the notices, until `noticed` holds, or says why it stopped waiting.
    [[nodiscard]] std::expected<void, Failure> awaitNotice(std::unique_lock<std::mutex>& lock,
                                                           const std::function<bool()>& noticed,
                                                           std::chrono::steady_clock::time_point until,
                                                           const std::function<bool()>& abandoned);
    // Waits for the owner's answer to the conversion in progress; its property, or why there is none.
    [[nodiscard]] std::expected<xcb_atom_t, Failure> awaitAnswer(std::chrono::steady_clock::time_point until,
                                                                 const std::function<bool()>& abandoned);
    // Waits until a new value was put on our property since the last look, or says why it stopped waiting.
    [[nodiscard]] std::expected<void, Failure> awaitNewValue(std::chrono::steady_clock::time_point until,
                                                             const std::function<bool()>& abandoned);
    // Ends the read on `window`: destroys it, or keeps it until what its owner owes has come.
    void endRead(xcb_window_t window, Owed owed);
    // Whether `window` is kept for what just came (and no longer is).
    bool settleKept(xcb_window_t window, Owed came);
    void destroyWindow(xcb_window_t window);
    void onEvent(const xcb_generic_event_t& event);

    X11Connection& connection_;
    Limits limits_;
    xcb_atom_t property_;
    xcb_atom_t incr_;
    ProgressObserver progress_;

    // What the connection's reader thread noted for the read in progress.
    std::mutex noticesMutex_;
    std::condition_variable noticed_;
    bool reading_ = false;
    // The window of the read in progress.
    xcb_window_t requestor_ = XCB_NONE;
    xcb_atom_t selection_ = XCB_ATOM_NONE;
    xcb_atom_t target_ = XCB_ATOM_NONE;
    std::optional<xcb_atom_t> answer_;
    bool newValue_ = false;
    // Oldest first.
    std::deque<KeptWindow> kept_;
    concurrency::Subscription events_;
};

} // namespace orvane::platform::linux_host
