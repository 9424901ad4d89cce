#pragma once

#include "concurrency/Subscription.h"
#include "platform/linux/x11/X11ClipboardTargets.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <vector>
#include <xcb/xcb.h>

namespace orvane::platform::linux_host {

class X11Connection;

// Answers other clients' requests for a selection we own, on the connection's reader thread (so a paste is served
// even while the main thread is busy): TARGETS, TIMESTAMP and the content's targets, values larger than one chunk
// through incremental (INCR) transfers. A transfer in progress keeps the content it started with, whatever the owner
// puts on the selection meanwhile.
class X11SelectionServer {
public:
    // Values above `chunkBytes` go in chunks of that size.
    X11SelectionServer(std::shared_ptr<X11Connection> connection, xcb_window_t window, xcb_atom_t selection,
                       std::size_t chunkBytes = 256u << 10);
    ~X11SelectionServer();
    X11SelectionServer(const X11SelectionServer&) = delete;
    X11SelectionServer& operator=(const X11SelectionServer&) = delete;

    // What to answer from now on, and the time our ownership began (requests from before it are refused).
    void serve(std::vector<X11ClipboardTarget> targets, xcb_timestamp_t since);
    // Nothing more to serve (ownership lost).
    void stop();

private:
    struct Content {
        struct Target {
            xcb_atom_t name = XCB_ATOM_NONE;
            xcb_atom_t type = XCB_ATOM_NONE;
            std::shared_ptr<const PasteboardData> data;
        };
        std::vector<Target> targets;
        xcb_timestamp_t since = 0;
    };
    struct Transfer {
        xcb_window_t requestor = 0;
        xcb_atom_t property = XCB_ATOM_NONE;
        xcb_atom_t type = XCB_ATOM_NONE;
        std::shared_ptr<const PasteboardData> data;
        std::size_t offset = 0;
        std::chrono::steady_clock::time_point lastProgress;
    };

    void onEvent(const xcb_generic_event_t& event);
    void answer(const xcb_selection_request_event_t& request);
    // Writes the answer's value; false when the request cannot be answered.
    bool put(const xcb_selection_request_event_t& request, xcb_atom_t property);
    void continueTransfer(xcb_window_t window, xcb_atom_t property);

    std::shared_ptr<X11Connection> connection_;
    xcb_window_t window_;
    xcb_atom_t selection_;
    std::size_t chunkBytes_;
    xcb_atom_t targetsAtom_, timestampAtom_, incrAtom_, multipleAtom_;
    std::mutex mutex_;
    std::shared_ptr<const Content> content_;
    std::vector<Transfer> transfers_;
    concurrency::Subscription events_;
};

} // namespace orvane::platform::linux_host
