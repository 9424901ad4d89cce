/*
 * Answers selection requests on a thread of its own. The connection's listener filters each event
 * and queues a copy, and answerQueuedWork pops the queue and either answers a request or sends the
 * next chunk of a transfer. Content is swapped whole under the content mutex and read through a
 * shared pointer, so one answer uses one snapshot even while serve replaces it. Transfers live in
 * a map keyed by requestor window and property, guarded by the work mutex, which the listener
 * consults to tell calls for a chunk from other property deletions.
 */
#include "platform/linux/x11/X11SelectionServer.h"

#include "platform/linux/x11/X11Connection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace orvane::platform::linux_host {

X11SelectionServer::X11SelectionServer(std::shared_ptr<X11Connection> connection, xcb_window_t window,
                                       xcb_atom_t selection, Limits limits)
    : connection_(std::move(connection)), window_(window), selection_(selection), limits_(limits),
      targetsAtom_(connection_->atom("TARGETS")), timestampAtom_(connection_->atom("TIMESTAMP")),
      incrAtom_(connection_->atom("INCR")), multipleAtom_(connection_->atom("MULTIPLE")) {
    // The listener runs on the connection's reader thread, and it is subscribed only after every
    // atom it compares against has been fetched.
    events_ = connection_->addListener([this](const xcb_generic_event_t& event) { onEvent(event); });
}

X11SelectionServer::~X11SelectionServer() {
    // The subscription is dropped before the answering thread is told to stop, so the reader stops
    // handing over events first; work still queued at that point is left unanswered.
    events_.reset();
    {
        std::lock_guard lock(workMutex_);
        stopping_ = true;
    }
    workArrived_.notify_one();
    if (answering_.joinable())
        answering_.join();
}

void X11SelectionServer::serve(std::vector<X11ClipboardTarget> targets, xcb_timestamp_t since) {
    // Each target's data moves into a shared pointer that a transfer in progress can keep after
    // the content is replaced; a target without data gets a null pointer and is listed in TARGETS
    // but refused.
    auto content = std::make_shared<Content>();
    content->since = since;
    for (auto& target : targets)
        content->targets.push_back(
            {connection_->atom(target.name), connection_->atom(target.type),
             target.data ? std::make_shared<const PasteboardData>(std::move(*target.data)) : nullptr});
    std::lock_guard lock(contentMutex_);
    content_ = std::move(content);
}

void X11SelectionServer::stop() {
    std::lock_guard lock(contentMutex_);
    content_.reset();
}

void X11SelectionServer::setAnswerObserver(AnswerObserver observer) {
    // Kept behind a shared pointer so that answer can copy it under the lock and call it outside,
    // even if another observer is set meanwhile.
    auto shared = observer ? std::make_shared<const AnswerObserver>(std::move(observer)) : nullptr;
    std::lock_guard lock(contentMutex_);
    answerObserver_ = std::move(shared);
}

void X11SelectionServer::onEvent(const xcb_generic_event_t& event) {
    // The top bit of response_type marks an event sent with SendEvent; masking it leaves the event
    // code.
    const auto type = event.response_type & 0x7f;
    Work work;
    if (type == XCB_SELECTION_REQUEST) {
        // Only the server makes requests: one sent by a client with SendEvent is nobody's paste.
        if (event.response_type & 0x80)
            return;
        const auto& request = reinterpret_cast<const xcb_selection_request_event_t&>(event);
        if (request.owner != window_ || request.selection != selection_)
            return;
        work.selectionRequest = request;
    } else if (type == XCB_PROPERTY_NOTIFY) {
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        // Only deletions matter: the requestor deleting the property is its call for the next
        // chunk.
        if (notify.state != XCB_PROPERTY_DELETE)
            return;
        work.request = false;
        work.chunkTaken = {notify.window, notify.atom};
    } else {
        return;
    }
    {
        std::lock_guard lock(workMutex_);
        // A deletion on a property with no transfer is dropped here, before it takes a queue slot.
        if (!work.request && !transfers_.contains(work.chunkTaken))
            return;
        // When the queue is full the event is dropped and never answered.
        if (work_.size() >= limits_.waitingEvents)
            return;
        // The first request starts the answering thread: a server nobody pastes from costs none.
        if (!answering_.joinable()) {
            try {
                answering_ = std::thread([this] { answerQueuedWork(); });
            } catch (const std::system_error&) {
                return; // unanswered, as when too many wait: the requestor gives up
            }
        }
        work_.push_back(work);
    }
    workArrived_.notify_one();
}

void X11SelectionServer::answerQueuedWork() {
    std::unique_lock lock(workMutex_);
    for (;;) {
        workArrived_.wait(lock, [&] { return stopping_ || !work_.empty(); });
        if (stopping_)
            return;
        const auto work = work_.front();
        work_.pop_front();
        // The lock is released while answering so that the reader can keep queueing; items are
        // handled one at a time in arrival order.
        lock.unlock();
        if (work.request)
            answer(work.selectionRequest);
        else
            continueTransfer(work.chunkTaken);
        lock.lock();
    }
}

bool X11SelectionServer::put(const xcb_selection_request_event_t& request, xcb_atom_t property) {
    std::shared_ptr<const Content> content;
    {
        std::lock_guard lock(contentMutex_);
        content = content_;
    }
    // A request stamped before our ownership began asks for an earlier owner's content.
    if (!content || (request.time != XCB_CURRENT_TIME && request.time < content->since))
        return false;
    auto* xcb = connection_->xcb();
    // TARGETS lists the two targets answered here plus every content target, including those
    // without data, as 32-bit atoms.
    if (request.target == targetsAtom_) {
        std::vector<xcb_atom_t> atoms{targetsAtom_, timestampAtom_};
        for (const auto& target : content->targets)
            atoms.push_back(target.name);
        xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(atoms.size()), atoms.data());
        return true;
    }
    if (request.target == timestampAtom_) {
        // The ownership timestamp goes out as one 32-bit INTEGER.
        const std::uint32_t since = content->since;
        xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32, 1, &since);
        return true;
    }
    auto found = std::ranges::find_if(content->targets,
                                      [&](const Content::Target& target) { return target.name == request.target; });
    // A target that is not named, or is named without data, is refused.
    if (found == content->targets.end() || !found->data)
        return false;
    const auto& data = *found->data;
    // Example with the default chunkBytes of 256 KiB: a 100 KiB value goes in one property change,
    // while a 1 MiB value starts an incremental transfer.
    if (data.size() <= limits_.chunkBytes) {
        xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, request.requestor, property, found->type, 8,
                            static_cast<std::uint32_t>(data.size()), data.data());
        return true;
    }
    return startTransfer(request, property, *found);
}

std::size_t X11SelectionServer::transfersTo(xcb_window_t requestor) const {
    // Keys are ordered by window and then by property, so every key of `requestor` lies between
    // {requestor, 0} and {requestor + 1, 0}.
    auto first = transfers_.lower_bound({requestor, 0});
    auto end = transfers_.lower_bound({requestor + 1, 0});
    return static_cast<std::size_t>(std::distance(first, end));
}

bool X11SelectionServer::startTransfer(const xcb_selection_request_event_t& request, xcb_atom_t property,
                                       const Content::Target& target) {
    const TransferKey key{request.requestor, property};
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(workMutex_);
        // A new request for the same window and property replaces the transfer already there, and
        // transfers idle longer than abandonedTransfer are purged here; apart from completion,
        // this is the only place transfers are dropped.
        std::erase_if(transfers_, [&](const auto& entry) {
            return entry.first == key || now - entry.second.lastProgress > limits_.abandonedTransfer;
        });
        // Example with the defaults: a fifth transfer to one window, or a 33rd in all, is refused,
        // and the requestor is told the conversion failed.
        if (transfersTo(request.requestor) >= limits_.transfersPerRequestor || transfers_.size() >= limits_.transfers)
            return false;
    }
    // Too large for one request: the chunks follow the requestor's deletions of the property, which we hear only by
    // watching its window; a window that does not exist refuses that, and so the transfer.
    auto* xcb = connection_->xcb();
    const std::uint32_t values[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    // The checked request waits for the server's reply, so this blocks the answering thread for
    // one round trip.
    if (auto* error = xcb_request_check(
            xcb, xcb_change_window_attributes_checked(xcb, request.requestor, XCB_CW_EVENT_MASK, values))) {
        std::free(error);
        return false;
    }
    {
        std::lock_guard lock(workMutex_);
        // The map holds its own reference to the data, so serve or stop replacing the content does
        // not cut the transfer short.
        transfers_[key] = Transfer{target.type, target.data, 0, now};
    }
    // Announced after the transfer is known, so that the requestor's deletion of the announcement finds it.
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(target.data->size(), UINT32_MAX));
    // The INCR property carries the size, capped at UINT32_MAX for values too large for 32 bits.
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, request.requestor, property, incrAtom_, 32, 1, &size);
    return true;
}

void X11SelectionServer::answer(const xcb_selection_request_event_t& request) {
    // Clients older than the conventions name no property: the target's own name serves.
    const xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
    // MULTIPLE is always refused, without reading the pairs it asks for.
    const bool answered = request.target != multipleAtom_ && put(request, property);
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = answered ? property : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    // SendEvent takes exactly 32 bytes, so the notice is copied into a zeroed buffer of that size.
    char bytes[32]{};
    std::memcpy(bytes, &notify, sizeof notify);
    // With propagation off and an empty mask, the notice goes to the client that created the
    // requestor window.
    xcb_send_event(connection_->xcb(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, bytes);
    xcb_flush(connection_->xcb());
    // The observer hears only answers that put wrote, not refusals.
    if (!answered)
        return;
    std::shared_ptr<const AnswerObserver> observer;
    {
        std::lock_guard lock(contentMutex_);
        observer = answerObserver_;
    }
    if (observer)
        (*observer)(request.target);
}

void X11SelectionServer::continueTransfer(TransferKey key) {
    // Only this thread changes the transfers; the lock keeps the reader's look-ups apart from the changes.
    auto transfer = transfers_.find(key);
    // The transfer may be gone if startTransfer purged it after this deletion was queued.
    if (transfer == transfers_.end())
        return;
    const auto& data = *transfer->second.data;
    const auto offset = transfer->second.offset;
    // Example: with 256 KiB chunks and a 600 KiB value, deletions bring 256, 256 and 88 KiB; after
    // that the offset equals the size, so the next length is 0.
    const auto length = std::min(limits_.chunkBytes, data.size() - offset);
    // The last chunk is empty: it tells the requestor the value is complete.
    xcb_change_property(connection_->xcb(), XCB_PROP_MODE_REPLACE, key.first, key.second, transfer->second.type, 8,
                        static_cast<std::uint32_t>(length), data.data() + offset);
    xcb_flush(connection_->xcb());
    std::lock_guard lock(workMutex_);
    // The transfer is erased only after its empty closing chunk has been sent.
    if (length == 0) {
        transfers_.erase(transfer);
        return;
    }
    transfer->second.offset += length;
    // Each chunk sent resets the idle time that startTransfer checks when it purges.
    transfer->second.lastProgress = std::chrono::steady_clock::now();
}

} // namespace orvane::platform::linux_host
