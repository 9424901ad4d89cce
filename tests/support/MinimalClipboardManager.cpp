/*
 * Runs a minimal X clipboard manager on its own XCB connection and thread. start connects, makes
 * an input-only 1x1 window and interns the atoms. It then claims CLIPBOARD_MANAGER and checks the
 * claim before it starts the serving thread. serve sends SAVE_TARGETS requests on the manager
 * selection to save, CLIPBOARD requests to answerPaste, and refuses all others; every path ends in
 * notify. saved_ and holdsSaved_ are touched only on the serving thread, while saveRequests_ is
 * atomic because tests read it from theirs. The destructor breaks the serving loop by shutting
 * down the connection's socket, then joins and disconnects.
 */
#include "tests/support/MinimalClipboardManager.h"

#include <cstdlib>
#include <cstring>
#include <sys/socket.h>

namespace orvane::testsupport {

namespace {

template <class T>
struct ManagerReply {
    // XCB replies are released with free. free on a null reply does nothing, so a failed request
    // needs no special case.
    T* reply;
    ~ManagerReply() { std::free(reply); }
};

} // namespace

std::expected<std::unique_ptr<MinimalClipboardManager>, std::string>
MinimalClipboardManager::start(const XvfbDisplay& display) {
    std::unique_ptr<MinimalClipboardManager> manager(new MinimalClipboardManager());
    // xcb_connect returns a connection object even on failure, and the destructor disconnects it
    // on every early return from here on.
    manager->xcb_ = xcb_connect(display.name().c_str(), nullptr);
    if (xcb_connection_has_error(manager->xcb_))
        return std::unexpected("the clipboard manager cannot reach the display");
    // The window goes under the root of the first screen.
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(manager->xcb_)).data;
    manager->window_ = xcb_generate_id(manager->xcb_);
    const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(manager->xcb_, XCB_COPY_FROM_PARENT, manager->window_, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);
    manager->manager_ = manager->atom("CLIPBOARD_MANAGER");
    manager->clipboard_ = manager->atom("CLIPBOARD");
    manager->saveTargets_ = manager->atom("SAVE_TARGETS");
    manager->targets_ = manager->atom("TARGETS");
    manager->utf8_ = manager->atom("UTF8_STRING");
    manager->property_ = manager->atom("_MANAGER_SAVED");
    // Setting an owner has no reply, so the owner is read back to confirm the claim. Another
    // client keeping it, or a missing reply, ends start with an error.
    xcb_set_selection_owner(manager->xcb_, manager->window_, manager->manager_, XCB_CURRENT_TIME);
    ManagerReply<xcb_get_selection_owner_reply_t> owner{xcb_get_selection_owner_reply(
        manager->xcb_, xcb_get_selection_owner(manager->xcb_, manager->manager_), nullptr)};
    if (!owner.reply || owner.reply->owner != manager->window_)
        return std::unexpected("the clipboard manager could not own CLIPBOARD_MANAGER");
    // Captures a raw pointer, so the thread must end before the object goes away. The destructor
    // joins it before anything else is released.
    manager->thread_ = std::thread([raw = manager.get()] { raw->serve(); });
    return manager;
}

MinimalClipboardManager::~MinimalClipboardManager() {
    if (thread_.joinable()) {
        // Ends the wait for the next event.
        ::shutdown(xcb_get_file_descriptor(xcb_), SHUT_RDWR);
        thread_.join();
    }
    if (xcb_)
        xcb_disconnect(xcb_);
}

xcb_atom_t MinimalClipboardManager::atom(const char* name) {
    // only_if_exists is 0, so the atom is created when new. A failed reply yields XCB_ATOM_NONE.
    ManagerReply<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
        xcb_, xcb_intern_atom(xcb_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr)};
    return reply.reply ? reply.reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

void MinimalClipboardManager::serve() {
    while (xcb_generic_event_t* event = xcb_wait_for_event(xcb_)) {
        // Masking with 0x7f clears the bit the server sets on events delivered by SendEvent, so
        // forwarded requests are dispatched too.
        if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
            // Copied because the event is freed at the end of this iteration.
            const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
            if (request.selection == manager_ && request.target == saveTargets_)
                save(request);
            else if (request.selection == clipboard_)
                answerPaste(request);
            else
                notify(request, false);
        }
        std::free(event);
    }
}

// Reads the quitting client's text, takes the clipboard, and tells the client it may go.
void MinimalClipboardManager::save(const xcb_selection_request_event_t& request) {
    ++saveRequests_;
    // Asks the CLIPBOARD owner to store UTF8_STRING in property_ on this window. Its answer
    // arrives as a SelectionNotify event.
    xcb_convert_selection(xcb_, window_, clipboard_, utf8_, property_, XCB_CURRENT_TIME);
    xcb_flush(xcb_);
    bool converted = false;
    // Blocks on this thread until the SelectionNotify arrives. Any other event read here is freed
    // without being dispatched.
    while (xcb_generic_event_t* event = xcb_wait_for_event(xcb_)) {
        const bool answer = (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY;
        if (answer)
            converted = reinterpret_cast<xcb_selection_notify_event_t*>(event)->property != XCB_ATOM_NONE;
        std::free(event);
        if (answer)
            break;
    }
    if (converted) {
        ManagerReply<xcb_get_property_reply_t> value{xcb_get_property_reply(
            xcb_, xcb_get_property(xcb_, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 20), nullptr)};
        // Only a value typed UTF8_STRING is kept, so an INCR transfer, whose type differs, is not
        // saved.
        if (value.reply && value.reply->type == utf8_) {
            saved_.assign(static_cast<const char*>(xcb_get_property_value(value.reply)),
                          static_cast<std::size_t>(xcb_get_property_value_length(value.reply)));
            holdsSaved_ = true;
            // Taking CLIPBOARD sends later pastes here, to answerPaste.
            xcb_set_selection_owner(xcb_, window_, clipboard_, XCB_CURRENT_TIME);
        }
    }
    notify(request, holdsSaved_);
}

void MinimalClipboardManager::answerPaste(const xcb_selection_request_event_t& request) {
    if (!holdsSaved_) {
        notify(request, false);
        return;
    }
    if (request.target == targets_) {
        // TARGETS is answered with the two targets served, as two 32-bit atoms.
        const xcb_atom_t offered[] = {targets_, utf8_};
        xcb_change_property(xcb_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, XCB_ATOM_ATOM, 32, 2,
                            offered);
        notify(request, true);
        return;
    }
    if (request.target == utf8_) {
        // Format 8, so the count is the byte length of the saved text.
        xcb_change_property(xcb_, XCB_PROP_MODE_REPLACE, request.requestor, request.property, utf8_, 8,
                            static_cast<std::uint32_t>(saved_.size()), saved_.data());
        notify(request, true);
        return;
    }
    notify(request, false);
}

void MinimalClipboardManager::notify(const xcb_selection_request_event_t& request, bool answered) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    // A property of NONE is how the requestor learns the request was refused.
    notify.property = answered ? request.property : xcb_atom_t{XCB_ATOM_NONE};
    // xcb_send_event copies exactly 32 bytes, so the event goes into a zeroed buffer of that size.
    char bytes[32]{};
    std::memcpy(bytes, &notify, sizeof notify);
    // With propagate 0 and an empty mask, the event goes to the client that created the requestor
    // window.
    xcb_send_event(xcb_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, bytes);
    xcb_flush(xcb_);
}

} // namespace orvane::testsupport
