#include "platform/linux/x11/X11SelectionServer.h"

#include "platform/linux/x11/X11Connection.h"

#include <algorithm>
#include <cstring>

namespace orvane::platform::linux_host {

namespace {

// A requestor that has not taken a chunk for this long is gone; its transfer is dropped.
constexpr auto kAbandonedTransfer = std::chrono::seconds(10);

} // namespace

X11SelectionServer::X11SelectionServer(std::shared_ptr<X11Connection> connection, xcb_window_t window,
                                       xcb_atom_t selection, std::size_t chunkBytes)
    : connection_(std::move(connection)), window_(window), selection_(selection), chunkBytes_(chunkBytes),
      targetsAtom_(connection_->atom("TARGETS")), timestampAtom_(connection_->atom("TIMESTAMP")),
      incrAtom_(connection_->atom("INCR")), multipleAtom_(connection_->atom("MULTIPLE")) {
    events_ = connection_->addListener([this](const xcb_generic_event_t& event) { onEvent(event); });
}

X11SelectionServer::~X11SelectionServer() {
    events_.reset();
}

void X11SelectionServer::serve(std::vector<X11ClipboardTarget> targets, xcb_timestamp_t since) {
    auto content = std::make_shared<Content>();
    content->since = since;
    for (auto& target : targets)
        content->targets.push_back(
            {connection_->atom(target.name), connection_->atom(target.type),
             target.data ? std::make_shared<const PasteboardData>(std::move(*target.data)) : nullptr});
    std::lock_guard lock(mutex_);
    content_ = std::move(content);
}

void X11SelectionServer::stop() {
    std::lock_guard lock(mutex_);
    content_.reset();
}

void X11SelectionServer::onEvent(const xcb_generic_event_t& event) {
    const auto type = event.response_type & 0x7f;
    if (type == XCB_SELECTION_REQUEST) {
        const auto& request = reinterpret_cast<const xcb_selection_request_event_t&>(event);
        if (request.owner == window_ && request.selection == selection_)
            answer(request);
    } else if (type == XCB_PROPERTY_NOTIFY) {
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (notify.state == XCB_PROPERTY_DELETE)
            continueTransfer(notify.window, notify.atom);
    }
}

bool X11SelectionServer::put(const xcb_selection_request_event_t& request, xcb_atom_t property) {
    std::shared_ptr<const Content> content;
    {
        std::lock_guard lock(mutex_);
        content = content_;
    }
    // A request stamped before our ownership began asks for an earlier owner's content.
    if (!content || (request.time != XCB_CURRENT_TIME && request.time < content->since))
        return false;
    auto* xcb = connection_->xcb();
    if (request.target == targetsAtom_) {
        std::vector<xcb_atom_t> atoms{targetsAtom_, timestampAtom_};
        for (const auto& target : content->targets)
            atoms.push_back(target.name);
        xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM, 32,
                            static_cast<std::uint32_t>(atoms.size()), atoms.data());
        return true;
    }
    if (request.target == timestampAtom_) {
        const std::uint32_t since = content->since;
        xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_INTEGER, 32, 1, &since);
        return true;
    }
    auto found = std::ranges::find_if(content->targets,
                                      [&](const Content::Target& target) { return target.name == request.target; });
    if (found == content->targets.end() || !found->data)
        return false;
    const auto& data = *found->data;
    if (data.size() <= chunkBytes_) {
        xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, request.requestor, property, found->type, 8,
                            static_cast<std::uint32_t>(data.size()), data.data());
        return true;
    }
    // Too large for one request: announce the size, then a chunk each time the requestor deletes the property.
    const std::uint32_t values[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_change_window_attributes(xcb, request.requestor, XCB_CW_EVENT_MASK, values);
    const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(data.size(), UINT32_MAX));
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, request.requestor, property, incrAtom_, 32, 1, &size);
    std::lock_guard lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    std::erase_if(transfers_, [&](const Transfer& transfer) {
        return now - transfer.lastProgress > kAbandonedTransfer ||
               (transfer.requestor == request.requestor && transfer.property == property);
    });
    transfers_.push_back({request.requestor, property, found->type, found->data, 0, now});
    return true;
}

void X11SelectionServer::answer(const xcb_selection_request_event_t& request) {
    // Clients older than the conventions name no property: the target's own name serves.
    const xcb_atom_t property = request.property == XCB_ATOM_NONE ? request.target : request.property;
    const bool answered = request.target != multipleAtom_ && put(request, property);
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = answered ? property : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    char bytes[32]{};
    std::memcpy(bytes, &notify, sizeof notify);
    xcb_send_event(connection_->xcb(), 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, bytes);
    xcb_flush(connection_->xcb());
}

void X11SelectionServer::continueTransfer(xcb_window_t window, xcb_atom_t property) {
    std::lock_guard lock(mutex_);
    auto transfer = std::ranges::find_if(transfers_, [&](const Transfer& candidate) {
        return candidate.requestor == window && candidate.property == property;
    });
    if (transfer == transfers_.end())
        return;
    const auto& data = *transfer->data;
    const auto length = std::min(chunkBytes_, data.size() - transfer->offset);
    // The last chunk is empty: it tells the requestor the value is complete.
    xcb_change_property(connection_->xcb(), XCB_PROP_MODE_REPLACE, window, property, transfer->type, 8,
                        static_cast<std::uint32_t>(length), data.data() + transfer->offset);
    xcb_flush(connection_->xcb());
    if (length == 0) {
        transfers_.erase(transfer);
        return;
    }
    transfer->offset += length;
    transfer->lastProgress = std::chrono::steady_clock::now();
}

} // namespace orvane::platform::linux_host
