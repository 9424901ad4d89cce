#include "platform/linux/x11/X11PrimarySelection.h"

#include "platform/linux/x11/X11ClipboardTargets.h"
#include "platform/linux/x11/X11Connection.h"

#include <xcb/xfixes.h>

namespace orvane::platform::linux_host {

namespace {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isUtf8(const std::vector<std::uint8_t>& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = bytes[at];
        std::size_t length = 0;
        std::uint32_t value = 0;
        if (lead < 0x80) {
            ++at;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
        } else {
            return false;
        }
        if (at + length > bytes.size())
            return false;
        for (std::size_t next = 1; next < length; ++next) {
            if ((bytes[at + next] & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (bytes[at + next] & 0x3F);
        }
        constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        at += length;
    }
    return true;
}

} // namespace

std::expected<std::unique_ptr<X11PrimarySelection>, std::string>
X11PrimarySelection::create(std::shared_ptr<X11Connection> connection, Options options) {
    auto* xcb = connection->xcb();
    X11Reply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(xcb, xcb_xfixes_query_version(xcb, 5, 0), nullptr));
    auto first = connection->firstEvent(xcb_xfixes_id);
    if (!version || !first)
        return std::unexpected("the X display lacks the XFixes extension (selection-owner notices)");
    return std::unique_ptr<X11PrimarySelection>(new X11PrimarySelection(std::move(connection), options, *first));
}

X11PrimarySelection::X11PrimarySelection(std::shared_ptr<X11Connection> connection, Options options,
                                         std::uint8_t xfixesEvent)
    : connection_(std::move(connection)), options_(options),
      window_(connection_->createWindow(XCB_EVENT_MASK_PROPERTY_CHANGE)), primary_(XCB_ATOM_PRIMARY),
      reader_(std::make_unique<X11SelectionReader>(*connection_, window_, options.limits)) {
    const auto noticeType = static_cast<std::uint8_t>(xfixesEvent + XCB_XFIXES_SELECTION_NOTIFY);
    // On the reader thread.
    ownerNotices_ = connection_->addListener([this, noticeType](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7f) != noticeType)
            return;
        const auto& notice = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
        if (notice.window == window_ && notice.selection == primary_)
            ++ownerChanges_;
    });
    xcb_xfixes_select_selection_input(connection_->xcb(), window_, primary_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    connection_->sync();
}

X11PrimarySelection::~X11PrimarySelection() {
    ownerNotices_.reset();
    xcb_destroy_window(connection_->xcb(), window_);
    xcb_flush(connection_->xcb());
}

xcb_window_t X11PrimarySelection::currentOwner() const {
    auto* xcb = connection_->xcb();
    X11Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(xcb, xcb_get_selection_owner(xcb, primary_), nullptr));
    return reply ? reply->owner : static_cast<xcb_window_t>(XCB_NONE);
}

// The owner window is rarely a top-level with _NET_WM_PID (toolkits own selections from hidden or child windows), so
// the server's own record of the client that made it decides. None for a client on another machine.
std::optional<std::int32_t> X11PrimarySelection::processOf(xcb_window_t window) const {
    return connection_->localClientProcessOf(window);
}

std::optional<std::string> X11PrimarySelection::readText(xcb_atom_t target,
                                                         std::chrono::steady_clock::time_point deadline,
                                                         std::uint64_t changesBefore) {
    auto ownerChanged = [&] { return ownerChanges_.load() != changesBefore; };
    auto read = reader_->read(primary_, target, deadline, ownerChanged, options_.maximumBytes);
    if (!read || read->format != 8)
        return std::nullopt;
    // The type the owner wrote the bytes with says how to take them, whichever target was asked for.
    if (read->type == XCB_ATOM_STRING) {
        const auto utf8 = utf8FromLatin1(read->bytes);
        return std::string(utf8.begin(), utf8.end());
    }
    if (!isUtf8(read->bytes))
        return std::nullopt;
    return std::string(read->bytes.begin(), read->bytes.end());
}

PrimarySelectionRead X11PrimarySelection::readHeldBy(std::int32_t pid) {
    connection_->sync();
    const auto changesBefore = ownerChanges_.load();
    const auto owner = currentOwner();
    if (owner == XCB_NONE || processOf(owner) != pid)
        return PrimarySelectionRead::notHeld();
    const auto deadline = std::chrono::steady_clock::now() + options_.readLimit;
    auto text = readText(connection_->atom(x11_target::utf8String), deadline, changesBefore);
    // Older clients convert only to Latin-1 STRING.
    if (!text && ownerChanges_.load() == changesBefore)
        text = readText(XCB_ATOM_STRING, deadline, changesBefore);
    // A new owner (or a new selection of the same one) during the read: the bytes may belong to either.
    connection_->sync();
    if (!text || ownerChanges_.load() != changesBefore)
        return PrimarySelectionRead::unreadable();
    return PrimarySelectionRead::selected(std::move(*text));
}

} // namespace orvane::platform::linux_host
