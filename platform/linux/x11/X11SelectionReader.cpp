#include "platform/linux/x11/X11SelectionReader.h"

#include "platform/linux/x11/X11Connection.h"

#include <algorithm>

namespace orvane::platform::linux_host {

X11SelectionReader::X11SelectionReader(X11Connection& connection, xcb_window_t window, Limits limits)
    : connection_(connection), window_(window), limits_(limits), property_(connection.atom("_ORVANE_SELECTION")),
      incr_(connection.atom("INCR")) {}

std::optional<X11SelectionReader::Property> X11SelectionReader::takeProperty() {
    auto* xcb = connection_.xcb();
    // One request for the whole value (in 32-bit units), one unit more than the cap to see an oversized one.
    const auto units = static_cast<std::uint32_t>(limits_.maximumBytes / 4 + 1);
    X11Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        xcb, xcb_get_property(xcb, 1, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, 0, units), nullptr));
    if (!reply)
        return std::nullopt;
    Property property;
    property.type = reply->type;
    property.format = reply->format == 0 ? 8 : reply->format;
    const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
    const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
    property.bytes.assign(value, value + length);
    property.tooLarge = reply->bytes_after > 0 || length > limits_.maximumBytes;
    if (reply->bytes_after > 0)
        xcb_delete_property(xcb, window_, property_);
    return property;
}

std::optional<X11SelectionReader::Read> X11SelectionReader::read(xcb_atom_t selection, xcb_atom_t target,
                                                                 std::chrono::steady_clock::time_point deadline,
                                                                 const std::function<bool()>& ownerChanged) {
    auto* xcb = connection_.xcb();
    const auto window = window_;
    const auto property = property_;
    auto box = connection_.mailbox([window, property, selection](const xcb_generic_event_t& event) {
        const auto type = event.response_type & 0x7f;
        if (type == XCB_SELECTION_NOTIFY) {
            const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
            return notify.requestor == window && notify.selection == selection;
        }
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            return notify.window == window && notify.atom == property && notify.state == XCB_PROPERTY_NEW_VALUE;
        }
        return false;
    });
    xcb_delete_property(xcb, window_, property_);
    xcb_convert_selection(xcb, window_, selection, target, property_, XCB_CURRENT_TIME);
    xcb_flush(xcb);

    auto answerDeadline = [&] { return std::min(deadline, std::chrono::steady_clock::now() + limits_.answerLimit); };
    // Property changes before the answer belong to the conversion itself.
    std::optional<X11Event> answer;
    const auto until = answerDeadline();
    while ((answer = box->next(until)) && answer->type() != XCB_SELECTION_NOTIFY) {
    }
    if (!answer || answer->as<xcb_selection_notify_event_t>().property == XCB_ATOM_NONE || ownerChanged())
        return std::nullopt;
    auto first = takeProperty();
    if (!first || first->tooLarge)
        return std::nullopt;
    if (first->type != incr_)
        return Read{first->type, first->format, std::move(first->bytes)};

    // An incremental transfer: the owner puts each chunk once we deleted the previous one (taking it did), and ends
    // with an empty one.
    Read whole;
    for (;;) {
        auto chunk = box->next(answerDeadline());
        if (!chunk || ownerChanged())
            return std::nullopt;
        auto part = takeProperty();
        if (!part || part->tooLarge || whole.bytes.size() + part->bytes.size() > limits_.maximumBytes)
            return std::nullopt;
        if (part->bytes.empty())
            return whole;
        whole.type = part->type;
        whole.format = part->format;
        whole.bytes.insert(whole.bytes.end(), part->bytes.begin(), part->bytes.end());
        if (progress_)
            progress_(whole.bytes.size());
    }
}

} // namespace orvane::platform::linux_host
