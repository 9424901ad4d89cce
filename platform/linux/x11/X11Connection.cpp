#include "platform/linux/x11/X11Connection.h"

#include "concurrency/ThreadName.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <xcb/res.h>

namespace orvane::platform::linux_host {

namespace {

// How often a wait for the server looks at whether libxcb shut the connection down, which it tells no one. Only a
// thread that awaits an answer looks: an idle connection gains no wake-up from it.
constexpr auto kBreakCheckInterval = std::chrono::milliseconds(50);

// X events are 32 bytes, except the generic ones (extensions such as XInput 2) that carry more after them.
std::size_t connectionEventSize(const xcb_generic_event_t& event) {
    constexpr std::size_t kCoreEventSize = 32;
    if ((event.response_type & 0x7f) == XCB_GE_GENERIC) {
        const auto& generic = reinterpret_cast<const xcb_ge_generic_event_t&>(event);
        return kCoreEventSize + 4u * generic.length;
    }
    return kCoreEventSize;
}

} // namespace

std::expected<std::shared_ptr<X11Connection>, std::string> X11Connection::open(std::optional<std::string> display,
                                                                               BreakHandler onBreak) {
    std::shared_ptr<X11Connection> connection(new X11Connection());
    connection->onBreak_ = std::move(onBreak);
    int screenNumber = 0;
    connection->display_ = display.value_or("");
    connection->xcb_ = xcb_connect(display ? display->c_str() : nullptr, &screenNumber);
    if (int error = xcb_connection_has_error(connection->xcb_))
        return std::unexpected("no X display answers (connection error " + std::to_string(error) + ")");
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection->xcb_));
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index)
        xcb_screen_next(&screens);
    if (screens.rem == 0)
        return std::unexpected("the X display has no screen " + std::to_string(screenNumber));
    connection->screen_ = screens.data;
    connection->root_ = screens.data->root;
    connection->markerType_ = connection->atom("_ORVANE_READER_MARKER");
    connection->markerWindow_ = connection->createWindow(XCB_EVENT_MASK_NO_EVENT);
    if (connection->markerType_ == XCB_ATOM_NONE || xcb_connection_has_error(connection->xcb_))
        return std::unexpected("the X display refused the connection's first requests");
    connection->reader_ = std::thread([raw = connection.get()] {
        concurrency::nameCurrentThread("x11-events");
        raw->readEvents();
    });
    return connection;
}

X11Connection::~X11Connection() {
    stopping_ = true;
    if (reader_.joinable()) {
        // What the ports sent last goes out first; a marker would not end the reader on a connection libxcb shut down,
        // the socket's shutdown ends it in every state (the server then ends this client as on a close).
        xcb_flush(xcb_);
        shutDownSocket();
        reader_.join();
    }
    if (xcb_)
        xcb_disconnect(xcb_);
}

void X11Connection::sendMarker(std::uint64_t ticket) {
    xcb_client_message_event_t marker{};
    marker.response_type = XCB_CLIENT_MESSAGE;
    marker.format = 32;
    marker.window = markerWindow_;
    marker.type = markerType_;
    marker.data.data32[0] = static_cast<std::uint32_t>(ticket);
    marker.data.data32[1] = static_cast<std::uint32_t>(ticket >> 32);
    char bytes[32]{};
    std::memcpy(bytes, &marker, sizeof marker);
    // No event mask: the server hands it to the window's creator, us, after every event it sent us before.
    xcb_send_event(xcb_, 0, markerWindow_, XCB_EVENT_MASK_NO_EVENT, bytes);
    xcb_flush(xcb_);
}

void X11Connection::shutDownSocket() const {
    ::shutdown(xcb_get_file_descriptor(xcb_), SHUT_RDWR);
}

void X11Connection::noticeBreak() {
    int none = 0;
    breakError_.compare_exchange_strong(none, xcb_connection_has_error(xcb_));
    shutDownSocket();
}

bool X11Connection::isMarker(const xcb_generic_event_t& event) const {
    if ((event.response_type & 0x7f) != XCB_CLIENT_MESSAGE)
        return false;
    const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
    return message.window == markerWindow_ && message.type == markerType_;
}

void X11Connection::readEvents() {
    // libxcb's own wait: it reads the socket itself when no other thread does, and otherwise sleeps until the thread
    // that reads (for a reply) queues an event. Waiting on the socket instead would miss events such a thread queued.
    while (xcb_generic_event_t* event = xcb_wait_for_event(xcb_)) {
        if (!isMarker(*event)) {
            dispatch(*event);
        } else {
            const auto& marker = reinterpret_cast<const xcb_client_message_event_t&>(*event);
            const auto ticket = std::uint64_t{marker.data.data32[0]} | std::uint64_t{marker.data.data32[1]} << 32;
            {
                std::lock_guard lock(drainMutex_);
                drainCompleted_ = std::max(drainCompleted_, ticket);
            }
            drained_.notify_all();
        }
        std::free(event);
        if (stopping_)
            break;
    }
    broken_ = true;
    {
        std::lock_guard lock(drainMutex_);
        readerEnded_ = true;
    }
    drained_.notify_all();
    if (!stopping_ && onBreak_) {
        // The first cause: a socket we shut down ourselves on noticing the break reads as a plain connection error.
        const int noticed = breakError_;
        onBreak_(noticed != 0 ? noticed : xcb_connection_has_error(xcb_));
    }
}

void X11Connection::dispatch(const xcb_generic_event_t& event) {
    std::lock_guard lock(dispatchMutex_);
    // A listener may end itself or another one: walk by key so that a removal never breaks the walk, and hold the
    // listener meanwhile (a reference count, not a copy: every event passes here).
    for (auto it = listeners_.begin(); it != listeners_.end();) {
        const auto key = it->first;
        const auto listener = it->second;
        (*listener)(event);
        it = listeners_.upper_bound(key);
    }
}

concurrency::Subscription X11Connection::addListener(Listener listener) {
    std::lock_guard lock(dispatchMutex_);
    const auto key = nextListener_++;
    listeners_.emplace(key, std::make_shared<const Listener>(std::move(listener)));
    return concurrency::Subscription([this, key] {
        std::lock_guard lock(dispatchMutex_);
        listeners_.erase(key);
    });
}

void X11Connection::sync() {
    if (std::this_thread::get_id() == reader_.get_id()) {
        // The reader cannot wait for itself: the round trip at least brings every earlier event into the queue.
        X11Reply<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(xcb_, xcb_get_input_focus(xcb_), nullptr));
        return;
    }
    if (xcb_connection_has_error(xcb_)) {
        noticeBreak();
        return;
    }
    std::unique_lock lock(drainMutex_);
    const auto ticket = ++drainRequested_;
    lock.unlock();
    sendMarker(ticket);
    lock.lock();
    while (!drained_.wait_for(lock, kBreakCheckInterval, [&] { return drainCompleted_ >= ticket || readerEnded_; }))
        if (xcb_connection_has_error(xcb_)) {
            // The marker never reaches the reader now; the reader ends, and every other wait with it.
            noticeBreak();
            return;
        }
}

xcb_atom_t X11Connection::atom(std::string_view name) {
    {
        std::lock_guard lock(atomsMutex_);
        if (auto found = atoms_.find(name); found != atoms_.end())
            return found->second;
    }
    X11Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        xcb_, xcb_intern_atom(xcb_, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr));
    if (!reply)
        return XCB_ATOM_NONE;
    std::lock_guard lock(atomsMutex_);
    atoms_.emplace(std::string(name), reply->atom);
    atomNames_.emplace(reply->atom, std::string(name));
    return reply->atom;
}

std::string X11Connection::atomName(xcb_atom_t atom) {
    {
        std::lock_guard lock(atomsMutex_);
        if (auto found = atomNames_.find(atom); found != atomNames_.end())
            return found->second;
    }
    X11Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(xcb_, xcb_get_atom_name(xcb_, atom), nullptr));
    if (!reply)
        return {};
    std::string name(xcb_get_atom_name_name(reply.get()),
                     static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get())));
    std::lock_guard lock(atomsMutex_);
    atomNames_.emplace(atom, name);
    atoms_.emplace(name, atom);
    return name;
}

bool X11Connection::offers(xcb_extension_t& extension) const {
    const auto* data = xcb_get_extension_data(xcb_, &extension);
    return data && data->present;
}

std::optional<std::uint8_t> X11Connection::firstEvent(xcb_extension_t& extension) const {
    if (!offers(extension))
        return std::nullopt;
    return xcb_get_extension_data(xcb_, &extension)->first_event;
}

std::optional<std::int32_t> X11Connection::localClientProcessOf(xcb_window_t window) const {
    // Without X-Resource a window's process is unknown, as for a client on another machine.
    if (!offers(xcb_res_id))
        return std::nullopt;
    xcb_res_client_id_spec_t spec{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    X11Reply<xcb_res_query_client_ids_reply_t> reply(
        xcb_res_query_client_ids_reply(xcb_, xcb_res_query_client_ids(xcb_, 1, &spec), nullptr));
    if (!reply)
        return std::nullopt;
    for (auto ids = xcb_res_query_client_ids_ids_iterator(reply.get()); ids.rem > 0;
         xcb_res_client_id_value_next(&ids)) {
        if (!(ids.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) ||
            xcb_res_client_id_value_value_length(ids.data) < 1)
            continue;
        const auto pid = *xcb_res_client_id_value_value(ids.data);
        if (pid > 0 && pid <= static_cast<std::uint32_t>(INT32_MAX))
            return static_cast<std::int32_t>(pid);
    }
    return std::nullopt;
}

void X11Connection::selectRootEvents(std::uint32_t mask) {
    std::lock_guard lock(rootMaskMutex_);
    rootMask_ |= mask;
    const std::uint32_t values[] = {rootMask_};
    xcb_change_window_attributes(xcb_, root_, XCB_CW_EVENT_MASK, values);
    xcb_flush(xcb_);
}

X11Connection::UnreadConnection X11Connection::openUnreadConnection() const {
    UnreadConnection connection(xcb_connect(display_.empty() ? nullptr : display_.c_str(), nullptr));
    if (xcb_connection_has_error(connection.get()))
        return nullptr;
    return connection;
}

xcb_window_t X11Connection::createWindow(std::uint32_t eventMask) {
    const xcb_window_t window = xcb_generate_id(xcb_);
    const std::uint32_t values[] = {eventMask};
    xcb_create_window(xcb_, XCB_COPY_FROM_PARENT, window, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, values);
    xcb_flush(xcb_);
    return window;
}

std::optional<xcb_timestamp_t> X11Connection::serverTime(xcb_window_t window, std::chrono::milliseconds limit) {
    const auto property = atom("_ORVANE_TIMESTAMP");
    auto box = mailbox([window, property](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
            return false;
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        return notify.window == window && notify.atom == property;
    });
    // A zero-length append changes nothing but still reports the server's time of the change.
    xcb_change_property(xcb_, XCB_PROP_MODE_APPEND, window, property, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(xcb_);
    auto event = box->next(std::chrono::steady_clock::now() + limit);
    if (!event)
        return std::nullopt;
    return event->as<xcb_property_notify_event_t>().time;
}

std::unique_ptr<X11Connection::Mailbox> X11Connection::mailbox(std::function<bool(const xcb_generic_event_t&)> filter) {
    std::unique_ptr<Mailbox> box(new Mailbox(*this));
    box->subscription_ =
        addListener([state = box->state_, filter = std::move(filter)](const xcb_generic_event_t& event) {
            if (!filter(event))
                return;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(&event);
            X11Event copy{std::vector<std::uint8_t>(bytes, bytes + connectionEventSize(event))};
            {
                std::lock_guard lock(state->mutex);
                state->events.push_back(std::move(copy));
            }
            state->arrived.notify_all();
        });
    return box;
}

X11Connection::Mailbox::~Mailbox() {
    subscription_.reset();
}

std::optional<X11Event> X11Connection::Mailbox::next(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    while (state_->events.empty()) {
        if (connection_.broken_)
            return std::nullopt;
        if (xcb_connection_has_error(connection_.xcb_)) {
            connection_.noticeBreak();
            return std::nullopt;
        }
        // Short slices: a broken connection is noticed without a notification of its own.
        const auto slice = std::min(deadline, std::chrono::steady_clock::now() + kBreakCheckInterval);
        state_->arrived.wait_until(lock, slice);
        if (state_->events.empty() && std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
    }
    auto event = std::move(state_->events.front());
    state_->events.pop_front();
    return event;
}

} // namespace orvane::platform::linux_host
