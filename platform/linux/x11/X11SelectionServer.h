#pragma once

#include "concurrency/Subscription.h"
#include "platform/linux/x11/X11ClipboardTargets.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>
#include <xcb/xcb.h>

namespace orvane::platform::linux_host {

class X11Connection;

// The bounds of what other clients can make a selection server do.
struct X11SelectionServerLimits {
    // Values above `chunkBytes` go in chunks of that size.
    std::size_t chunkBytes = 256u << 10;
    // Requests and chunk notices waiting for the answering thread.
    std::size_t waitingEvents = 1024;
    // Transfers in progress to one requestor window, and to all.
    std::size_t transfersPerRequestor = 4;
    std::size_t transfers = 32;
    // A requestor that has not taken a chunk for this long is gone; its transfer is dropped.
    std::chrono::milliseconds abandonedTransfer{10000};
};

// Answers other clients' requests for a selection we own: TARGETS, TIMESTAMP and the content's targets, values larger
// than one chunk through incremental (INCR) transfers. A transfer in progress keeps the content it started with,
// whatever the owner puts on the selection meanwhile.
//
// The answers are written on a thread of the server's own (so a paste is served even while the main thread is busy),
// never on the connection's reader, which also hands out the hot keys: the reader only queues a copy of each request.
// That thread starts with the first request, so a server nobody has pasted from costs no thread.
// Whatever other clients send, the work stays bounded: requests that the server did not make (sent with SendEvent) are
// ignored, the queue of requests waiting for an answer is bounded (beyond it, requests go unanswered, as to an owner
// that is busy), and so are the transfers in progress, per requestor and in all; a transfer to a window that does not
// exist is refused, and one whose requestor stops taking chunks is dropped.
class X11SelectionServer {
public:
    using Limits = X11SelectionServerLimits;

    X11SelectionServer(std::shared_ptr<X11Connection> connection, xcb_window_t window, xcb_atom_t selection,
                       Limits limits = {});
    ~X11SelectionServer();
    X11SelectionServer(const X11SelectionServer&) = delete;
    X11SelectionServer& operator=(const X11SelectionServer&) = delete;

    // What to answer from now on, and the time our ownership began (requests from before it are refused).
    void serve(std::vector<X11ClipboardTarget> targets, xcb_timestamp_t since);
    // Nothing more to serve (ownership lost).
    void stop();
    // Called on the answering thread with the target of each request answered with content.
    using AnswerObserver = std::function<void(xcb_atom_t target)>;
    void setAnswerObserver(AnswerObserver observer);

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
    using TransferKey = std::pair<xcb_window_t, xcb_atom_t>; // requestor window, property
    struct Transfer {
        xcb_atom_t type = XCB_ATOM_NONE;
        std::shared_ptr<const PasteboardData> data;
        std::size_t offset = 0;
        std::chrono::steady_clock::time_point lastProgress;
    };
    // A request to answer, or a requestor's deletion of a chunk (the call for the next one).
    struct Work {
        bool request = true;
        xcb_selection_request_event_t selectionRequest{};
        TransferKey chunkTaken{};
    };

    // On the reader thread: queues what needs an answer.
    void onEvent(const xcb_generic_event_t& event);
    void answerQueuedWork();
    void answer(const xcb_selection_request_event_t& request);
    // Writes the answer's value; false when the request cannot be answered.
    bool put(const xcb_selection_request_event_t& request, xcb_atom_t property);
    bool startTransfer(const xcb_selection_request_event_t& request, xcb_atom_t property,
                       const Content::Target& target);
    void continueTransfer(TransferKey key);
    std::size_t transfersTo(xcb_window_t requestor) const;

    std::shared_ptr<X11Connection> connection_;
    xcb_window_t window_;
    xcb_atom_t selection_;
    Limits limits_;
    xcb_atom_t targetsAtom_, timestampAtom_, incrAtom_, multipleAtom_;

    std::mutex contentMutex_;
    std::shared_ptr<const Content> content_;
    std::shared_ptr<const AnswerObserver> answerObserver_;

    std::mutex workMutex_;
    std::condition_variable workArrived_;
    std::deque<Work> work_;
    bool stopping_ = false;
    // The transfers in progress; the reader looks keys up here to know which deletions are calls for a chunk.
    std::map<TransferKey, Transfer> transfers_;

    concurrency::Subscription events_;
    // Started by the reader with the first request, under the work mutex; joined after the reader lets go.
    std::thread answering_;
};

} // namespace orvane::platform::linux_host
