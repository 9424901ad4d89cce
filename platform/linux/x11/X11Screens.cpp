/*
 * Lists an X screen's displays and tells observers when they change. The constructor checks for
 * RandR and notes whether it can list monitors (1.5), then installs one listener for RandR notices
 * and for root property changes of the work-area and current-desktop atoms. Each change is posted
 * to the main executor behind a weak flag, so none fires after destruction. screens() joins
 * monitors(), which falls back to the root window's size and puts the primary display first, with
 * workArea(), then turns each frame to a bottom-left origin.
 */
#include "platform/linux/x11/X11Screens.h"

#include "platform/linux/x11/X11Connection.h"

#include <algorithm>
#include <cstring>
#include <xcb/randr.h>

namespace orvane::platform::linux_host {

namespace {

// A 32-bit CARDINAL property read as integers, at most 1024 of them; empty when the property is
// absent, has another format or the request fails.
std::vector<std::uint32_t> screensCardinals(xcb_connection_t* xcb, xcb_window_t window, xcb_atom_t property) {
    X11Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(xcb, xcb_get_property(xcb, 0, window, property, XCB_ATOM_CARDINAL, 0, 1024), nullptr));
    std::vector<std::uint32_t> values;
    if (!reply || reply->format != 32)
        return values;
    // The value length is in bytes, so four of them make one CARDINAL.
    const auto count = static_cast<std::size_t>(xcb_get_property_value_length(reply.get())) / 4;
    values.resize(count);
    std::memcpy(values.data(), xcb_get_property_value(reply.get()), count * 4);
    return values;
}

} // namespace

X11Screens::X11Screens(concurrency::Executor& main, std::shared_ptr<X11Connection> connection)
    : main_(main), connection_(std::move(connection)), workAreaAtom_(connection_->atom("_NET_WORKAREA")),
      currentDesktopAtom_(connection_->atom("_NET_CURRENT_DESKTOP")) {
    auto* xcb = connection_->xcb();
    // Asked before any RandR request: a request of an extension the server lacks ends the shared connection.
    std::optional<std::uint8_t> randrEvent;
    if (const auto first = connection_->firstEvent(xcb_randr_id)) {
        X11Reply<xcb_randr_query_version_reply_t> version(
            xcb_randr_query_version_reply(xcb, xcb_randr_query_version(xcb, 1, 5), nullptr));
        if (version) {
            randrEvent = first;
            // A server answering 1.4, for example, leaves this false, and monitors() then reports
            // one display the size of the root window.
            monitorsListed_ = version->major_version > 1 || version->minor_version >= 5;
        }
    }
    events_ = connection_->addListener([this, randrEvent,
                                        alive = std::weak_ptr<bool>(alive_)](const xcb_generic_event_t& event) {
        const auto type = event.response_type & 0x7f;
        bool changed = randrEvent &&
                       (type == *randrEvent + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == *randrEvent + XCB_RANDR_NOTIFY);
        // RandR notices never have this type, so overwriting the RandR result here loses nothing.
        if (type == XCB_PROPERTY_NOTIFY) {
            const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            changed = notify.window == connection_->root() &&
                      (notify.atom == workAreaAtom_ || notify.atom == currentDesktopAtom_);
        }
        if (changed)
            main_.post([this, alive] {
                // alive_ is reset in the destructor, so a post still queued then finds the flag
                // gone and emits nothing.
                if (alive.lock())
                    changed_.emit();
            });
    });
    if (randrEvent)
        xcb_randr_select_input(xcb, connection_->root(),
                               XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                                   XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE);
    connection_->selectRootEvents(XCB_EVENT_MASK_PROPERTY_CHANGE);
}

X11Screens::~X11Screens() {
    // The listener goes first so that no new post is queued while the flag is being dropped.
    events_.reset();
    alive_.reset();
}

concurrency::Subscription X11Screens::addChangeObserver(std::function<void()> observer) {
    return changed_.connect(std::move(observer));
}

std::vector<std::pair<X11Screens::Area, bool>> X11Screens::monitors() const {
    auto* xcb = connection_->xcb();
    std::vector<std::pair<Area, bool>> found;
    X11Reply<xcb_randr_get_monitors_reply_t> reply(
        monitorsListed_
            ? xcb_randr_get_monitors_reply(xcb, xcb_randr_get_monitors(xcb, connection_->root(), 1), nullptr)
            : nullptr);
    if (reply)
        for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
             xcb_randr_monitor_info_next(&it))
            if (it.data->width > 0 && it.data->height > 0)
                found.push_back(
                    {{double(it.data->x), double(it.data->y), double(it.data->width), double(it.data->height)},
                     it.data->primary != 0});
    // Also reached when RandR lists only monitors of zero width or height.
    if (found.empty()) {
        const auto& screen = connection_->screen();
        found.push_back({{0, 0, double(screen.width_in_pixels), double(screen.height_in_pixels)}, true});
    }
    // The primary display first; without one marked, the first RandR lists.
    auto primary = std::ranges::find_if(found, [](const auto& monitor) { return monitor.second; });
    if (primary != found.end())
        std::rotate(found.begin(), primary, primary + 1);
    return found;
}

std::optional<X11Screens::Area> X11Screens::workArea() const {
    auto* xcb = connection_->xcb();
    const auto areas = screensCardinals(xcb, connection_->root(), workAreaAtom_);
    const auto desktop = screensCardinals(xcb, connection_->root(), currentDesktopAtom_);
    // Without _NET_CURRENT_DESKTOP the first desktop is taken; the work area holds four values per
    // desktop, so desktop 2 needs at least 12.
    const std::size_t index = desktop.empty() ? 0 : desktop.front();
    if (areas.size() < (index + 1) * 4)
        return std::nullopt;
    return Area{double(areas[index * 4]), double(areas[index * 4 + 1]), double(areas[index * 4 + 2]),
                double(areas[index * 4 + 3])};
}

std::vector<Screen> X11Screens::screens() const {
    const auto found = monitors();
    const auto work = workArea();
    // monitors() always returns at least one entry, so front() has an element.
    const Area& primary = found.front().first;
    // Bottom-left origin with the primary display at (0, 0): y grows upwards from the primary's bottom edge.
    auto converted = [&](const Area& area) {
        // With the primary at (0, 0, 1920, 1080), a display above it at (0, -1080, 1920, 1080)
        // gets y = 1080 - 0 = 1080, which places it above the primary.
        return Rect{{area.x - primary.x, (primary.y + primary.height) - (area.y + area.height)},
                    {area.width, area.height}};
    };
    std::vector<Screen> result;
    for (const auto& [area, isPrimary] : found) {
        Area visible = area;
        if (work) {
            const double left = std::max(area.x, work->x);
            const double top = std::max(area.y, work->y);
            const double right = std::min(area.x + area.width, work->x + work->width);
            const double bottom = std::min(area.y + area.height, work->y + work->height);
            // A work area that does not overlap this display leaves the whole frame as visible.
            if (right > left && bottom > top)
                visible = {left, top, right - left, bottom - top};
        }
        result.push_back(Screen{converted(area), converted(visible), 1.0});
    }
    return result;
}

} // namespace orvane::platform::linux_host
