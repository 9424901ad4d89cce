#pragma once

#include "concurrency/Subscription.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>
#include <xcb/xcb.h>

namespace orvane::platform::linux_host {

// An owned copy of one X event (the connection frees its own right after handing it round).
struct X11Event {
    std::vector<std::uint8_t> bytes;
    std::uint8_t type() const { return bytes.empty() ? 0 : bytes[0] & 0x7f; }
    template <class T>
    const T& as() const {
        return *reinterpret_cast<const T*>(bytes.data());
    }
};

// The one X connection of the process, shared by every X11 port: a reader thread takes events off it and hands each
// to the listeners the ports registered (on the reader thread; they copy what they need and post to the main executor
// themselves). Requests may be made from any thread; libxcb serialises them. A thread that waits for a reply reads
// whatever arrives before it, events included, into libxcb's queue: the reader waits on that queue (libxcb wakes it
// for every event queued, whoever read it), never on the socket alone, so no event waits there for the next one.
class X11Connection {
public:
    using Listener = std::function<void(const xcb_generic_event_t&)>;
    // Told once, on the reader thread, that the connection broke while in use (libxcb's error code: the server went
    // away, a request it could not send); requests then go nowhere and their replies are none.
    using BreakHandler = std::function<void(int error)>;

    // Connects to `display` (none: $DISPLAY); the reason when no display server answers.
    [[nodiscard]] static std::expected<std::shared_ptr<X11Connection>, std::string>
    open(std::optional<std::string> display = std::nullopt, BreakHandler onBreak = {});
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    xcb_connection_t* xcb() const { return xcb_; }
    xcb_window_t root() const { return root_; }
    const xcb_screen_t& screen() const { return *screen_; }

    // The atom of a name, interned once and remembered; XCB_ATOM_NONE when the server refuses.
    xcb_atom_t atom(std::string_view name);
    // The name of an atom, remembered; empty when the server knows none.
    std::string atomName(xcb_atom_t atom);

    // The listener hears every event from now until the subscription ends; ending it waits for a call in progress.
    concurrency::Subscription addListener(Listener listener);

    // Returns once every event the server sent before this call has been handed to the listeners, or the connection
    // broke.
    void sync();
    // Whether the server offers an extension. Asked before the extension's first request: libxcb shuts down a
    // connection that sends a request of an extension the server lacks. libxcb keeps the answer per connection.
    bool offers(xcb_extension_t& extension) const;
    // The first event code of an extension, once queried (for its event numbers); none when the server lacks it.
    std::optional<std::uint8_t> firstEvent(xcb_extension_t& extension) const;
    // The process of the local client that made `window`, as the server recorded it (X-Resource); none for a client on
    // another machine or a server without the extension.
    std::optional<std::int32_t> localClientProcessOf(xcb_window_t window) const;

    // Adds events to those this client selects on the root window (each client has one mask there, shared by the
    // ports).
    void selectRootEvents(std::uint32_t mask);

    // A second connection to the same display that no thread reads: the reply to a request made on it waits in its
    // socket until its owner asks for it, where on this connection the reader thread would wake for it. None when the
    // server refuses a connection.
    struct UnreadConnectionCloser {
        void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
    };
    using UnreadConnection = std::unique_ptr<xcb_connection_t, UnreadConnectionCloser>;
    UnreadConnection openUnreadConnection() const;

    // A new unmapped window of this client with the given event mask (selection owner, property transfers).
    xcb_window_t createWindow(std::uint32_t eventMask);
    // The server's current time, read from a property change on `window` (its mask must include property changes).
    std::optional<xcb_timestamp_t> serverTime(xcb_window_t window, std::chrono::milliseconds limit);

    // Collects the events that match `filter` from the moment it is made, for a thread that waits for an answer.
    class Mailbox {
    public:
        ~Mailbox();
        Mailbox(const Mailbox&) = delete;
        Mailbox& operator=(const Mailbox&) = delete;
        // The next matching event, or none when `deadline` passed first or the connection broke.
        std::optional<X11Event> next(std::chrono::steady_clock::time_point deadline);

    private:
        friend class X11Connection;
        struct State {
            std::mutex mutex;
            std::condition_variable arrived;
            std::deque<X11Event> events;
        };
        explicit Mailbox(X11Connection& connection) : connection_(connection) {}
        X11Connection& connection_;
        std::shared_ptr<State> state_ = std::make_shared<State>();
        concurrency::Subscription subscription_;
    };
    std::unique_ptr<Mailbox> mailbox(std::function<bool(const xcb_generic_event_t&)> filter);

private:
    X11Connection() = default;
    void readEvents();
    // Ends the reader's wait inside libxcb, which a connection libxcb shut down itself does not end: the socket stays
    // open and the reader polls it for ever. Shut down, the socket reads as closed and the reader's wait returns.
    void shutDownSocket() const;
    // A break noticed outside the reader (a request libxcb would not send): remembers its cause and ends the reader.
    void noticeBreak();
    void dispatch(const xcb_generic_event_t& event);
    // Sends the reader a marker event through the server, behind every event the server has sent us so far.
    void sendMarker(std::uint64_t ticket);
    bool isMarker(const xcb_generic_event_t& event) const;

    xcb_connection_t* xcb_ = nullptr;
    // The display as named at the connection (empty: $DISPLAY's).
    std::string display_;
    xcb_window_t root_ = 0;
    const xcb_screen_t* screen_ = nullptr;
    // A window of ours that only receives the markers we send ourselves, and the markers' message type.
    xcb_window_t markerWindow_ = 0;
    xcb_atom_t markerType_ = XCB_ATOM_NONE;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> broken_{false};
    BreakHandler onBreak_;
    // libxcb's error code when a waiting thread noticed the break first; 0 otherwise.
    std::atomic<int> breakError_{0};
    std::thread reader_;

    std::mutex rootMaskMutex_;
    std::uint32_t rootMask_ = 0;

    std::mutex atomsMutex_;
    std::map<std::string, xcb_atom_t, std::less<>> atoms_;
    std::map<xcb_atom_t, std::string> atomNames_;

    // Held while a listener runs, so that ending a listener waits for its call to finish.
    std::recursive_mutex dispatchMutex_;
    std::map<std::uint64_t, std::shared_ptr<const Listener>> listeners_;
    std::uint64_t nextListener_ = 1;

    std::mutex drainMutex_;
    std::condition_variable drained_;
    std::uint64_t drainRequested_ = 0;
    std::uint64_t drainCompleted_ = 0;
    bool readerEnded_ = false;
};

// Frees an xcb reply at the end of its scope.
template <class T>
struct X11ReplyDeleter {
    void operator()(T* reply) const { std::free(reply); }
};
template <class T>
using X11Reply = std::unique_ptr<T, X11ReplyDeleter<T>>;

} // namespace orvane::platform::linux_host
