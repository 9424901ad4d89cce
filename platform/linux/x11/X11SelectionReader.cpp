#include "platform/linux/x11/X11SelectionReader.h"

#include "platform/linux/x11/X11Connection.h"

#include <algorithm>

namespace orvane::platform::linux_host {

X11SelectionReader::X11SelectionReader(X11Connection& connection, xcb_window_t window, Limits limits)
    : connection_(connection), window_(window), limits_(limits), property_(connection.atom("_ORVANE_SELECTION")),
      incr_(connection.atom("INCR")) {}

namespace {

// One GetProperty reply at most this large: a deadline is looked at between two.
constexpr std::uint32_t kSliceUnits = (4u << 20) / 4;

} // namespace

std::optional<X11SelectionReader::Property>
X11SelectionReader::takeProperty(std::size_t maximumBytes, std::chrono::steady_clock::time_point deadline) {
    auto* xcb = connection_.xcb();
    struct DeleteWhenDone {
        xcb_connection_t* xcb;
        xcb_window_t window;
        xcb_atom_t property;
        // Deleting it is also what asks an incremental sender for its next chunk.
        ~DeleteWhenDone() {
            xcb_delete_property(xcb, window, property);
            xcb_flush(xcb);
        }
    } deleteWhenDone{xcb, window_, property_};
    Property property;
    std::uint32_t offsetUnits = 0;
    for (;;) {
        X11Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            xcb, xcb_get_property(xcb, 0, window_, property_, XCB_GET_PROPERTY_TYPE_ANY, offsetUnits, kSliceUnits),
            nullptr));
        if (!reply)
            return std::nullopt;
        property.type = reply->type;
        property.format = reply->format == 0 ? 8 : reply->format;
        const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
        const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
        if (property.bytes.size() + length + reply->bytes_after > maximumBytes) {
            property.tooLarge = true;
            return property;
        }
        property.bytes.insert(property.bytes.end(), value, value + length);
        if (reply->bytes_after == 0)
            return property;
        if (length % 4 != 0 || std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        offsetUnits += static_cast<std::uint32_t>(length / 4);
    }
}

std::optional<X11SelectionReader::Read> X11SelectionReader::read(xcb_atom_t selection, xcb_atom_t target,
                                                                 std::chrono::steady_clock::time_point deadline,
                                                                 const std::function<bool()>& ownerChanged,
                                                                 std::size_t byteBudget) {
    const auto maximumBytes = std::min(limits_.maximumBytes, byteBudget);
    if (std::chrono::steady_clock::now() >= deadline)
        return std::nullopt;
    auto* xcb = connection_.xcb();
    const auto window = window_;
    const auto property = property_;
    auto box = connection_.mailbox([window, property, selection, target](const xcb_generic_event_t& event) {
        const auto type = event.response_type & 0x7f;
        if (type == XCB_SELECTION_NOTIFY) {
            // The target too: a late answer to an earlier read that gave up is not this read's.
            const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
            return notify.requestor == window && notify.selection == selection && notify.target == target;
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
    auto first = takeProperty(maximumBytes, deadline);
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
        auto part = takeProperty(maximumBytes - whole.bytes.size(), deadline);
        if (!part || part->tooLarge || std::chrono::steady_clock::now() >= deadline)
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
