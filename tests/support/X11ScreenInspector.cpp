/*
 * Reads what a private display shows over one xcb connection that the inspector owns. connect
 * checks that the chosen screen has depth 24 and that SHAPE is present, then keeps the root window
 * and screen size that picture and mappedWindowsNamed work from. Each query sends a request,
 * blocks on its reply and frees it with free; a missing reply, as for a window that is gone,
 * becomes an empty result or none. showColourBelow records the windows it makes in shown_, and
 * pressesReceived counts only button presses on those windows, keeping a running total in
 * presses_.
 */
#include "tests/support/X11ScreenInspector.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <xcb/shape.h>
#include <xcb/xcb.h>

namespace orvane::testsupport {

namespace {

// Asks for at most 256 four-byte units of WM_NAME of any type, and takes only 8-bit data, so an
// absent property or one of another format gives an empty name.
std::string windowName(xcb_connection_t* connection, xcb_window_t window) {
    auto* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_NAME, XCB_ATOM_ANY, 0, 256), nullptr);
    std::string name;
    if (reply && reply->format == 8)
        name.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                    static_cast<std::size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return name;
}

// Only VIEWABLE counts, so a window that is mapped but has an unmapped ancestor is reported as not
// mapped; a missing reply also gives false.
bool isMapped(xcb_connection_t* connection, xcb_window_t window) {
    auto* reply = xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    const bool mapped = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return mapped;
}

} // namespace

std::expected<std::unique_ptr<X11ScreenInspector>, std::string>
X11ScreenInspector::connect(const XvfbDisplay& display) {
    std::unique_ptr<X11ScreenInspector> inspector(new X11ScreenInspector());
    int screenNumber = 0;
    // xcb_connect sets screenNumber from the display name, such as 1 for ":8.1". connection_ is
    // stored before the error check, so the destructor disconnects even a failed connection when
    // an error is returned.
    inspector->connection_ = xcb_connect(display.name().c_str(), &screenNumber);
    if (xcb_connection_has_error(inspector->connection_))
        return std::unexpected("cannot connect to the display " + display.name());
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(inspector->connection_));
    // Steps the roots iterator to that screen; a number past the last screen leaves rem at 0,
    // which the next check reports.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (!screens.rem)
        return std::unexpected("the display " + display.name() + " has no screen " + std::to_string(screenNumber));
    // picture depends on this, because it reads 4 bytes a pixel.
    if (screens.data->root_depth != 24)
        return std::unexpected("the screen's depth is not 24");
    // Needs a round trip the first time, and the server's answer is cached in the connection.
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(inspector->connection_, &xcb_shape_id);
    if (!shape || !shape->present)
        return std::unexpected("the display has no SHAPE extension");
    inspector->root_ = screens.data->root;
    // The screen rectangle always starts at 0,0, so areas are clipped against the root's full
    // size.
    inspector->screen_ = {0, 0, screens.data->width_in_pixels, screens.data->height_in_pixels};
    return inspector;
}

X11ScreenInspector::~X11ScreenInspector() {
    if (connection_)
        xcb_disconnect(connection_);
}

ScreenRect X11ScreenInspector::screen() const {
    return screen_;
}

// The root window's image is the screen as the server shows it, every window on it included. A screen of depth 24
// comes as 32 bits a pixel, blue in the lowest byte.
ScreenPicture X11ScreenInspector::picture(ScreenRect area) {
    // Intersects the area with the screen. For example, {-10, 200, 50, 100} on a 320x240 screen
    // gives left 0, top 200, right 40 and bottom 240, so the area becomes {0, 200, 40, 40}.
    const int left = std::max(area.x, screen_.x);
    const int top = std::max(area.y, screen_.y);
    const int right = std::min(area.x + area.width, screen_.x + screen_.width);
    const int bottom = std::min(area.y + area.height, screen_.y + screen_.height);
    ScreenPicture picture{.area = {left, top, std::max(0, right - left), std::max(0, bottom - top)}, .pixels = {}};
    // An area wholly off the screen gives an empty picture without a request.
    if (picture.area.width == 0 || picture.area.height == 0)
        return picture;
    auto* reply = xcb_get_image_reply(connection_,
                                      xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_,
                                                    static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                                                    static_cast<std::uint16_t>(picture.area.width),
                                                    static_cast<std::uint16_t>(picture.area.height), ~0u),
                                      nullptr);
    const auto count = static_cast<std::size_t>(picture.area.width) * static_cast<std::size_t>(picture.area.height);
    // Pixels are copied only when the data is exactly 4 bytes a pixel with no row padding. A
    // failed request or any other layout sets the area to zero size, so the pixels and the area
    // stay consistent for at().
    if (reply && static_cast<std::size_t>(xcb_get_image_data_length(reply)) == count * 4) {
        picture.pixels.resize(count);
        std::memcpy(picture.pixels.data(), xcb_get_image_data(reply), count * 4);
        // Clears the top byte, which is not colour, leaving 0xRRGGBB.
        for (auto& pixel : picture.pixels)
            pixel &= 0xffffff;
    } else {
        picture.area.width = picture.area.height = 0;
    }
    std::free(reply);
    return picture;
}

// Looks only at direct children of the root, which the server lists bottom-first in stacking
// order, so the result keeps that order.
std::vector<std::uint32_t> X11ScreenInspector::mappedWindowsNamed(const std::string& name) {
    std::vector<std::uint32_t> found;
    auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
    if (!tree)
        return found;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i)
        if (windowName(connection_, children[i]) == name && isMapped(connection_, children[i]))
            found.push_back(children[i]);
    std::free(tree);
    return found;
}

// The geometry gives the size without the border, and translating 0,0 to the root gives the
// window's origin on the screen. If either reply is missing, the result is none.
std::optional<ScreenRect> X11ScreenInspector::placeOnScreen(std::uint32_t window) {
    auto* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    auto* translated = xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
    std::optional<ScreenRect> place;
    if (geometry && translated)
        place = ScreenRect{translated->dst_x, translated->dst_y, geometry->width, geometry->height};
    std::free(geometry);
    std::free(translated);
    return place;
}

std::optional<bool> X11ScreenInspector::hasBoundingShape(std::uint32_t window) {
    auto* extents = xcb_shape_query_extents_reply(connection_, xcb_shape_query_extents(connection_, window), nullptr);
    std::optional<bool> shaped;
    if (extents)
        shaped = extents->bounding_shaped != 0;
    std::free(extents);
    return shaped;
}

std::optional<std::vector<ScreenRect>> X11ScreenInspector::shape(std::uint32_t window, ShapeKind kind) {
    // Only the bounding and input kinds can be asked for.
    const auto shapeKind = kind == ShapeKind::bounding ? XCB_SHAPE_SK_BOUNDING : XCB_SHAPE_SK_INPUT;
    auto* reply =
        xcb_shape_get_rectangles_reply(connection_, xcb_shape_get_rectangles(connection_, window, shapeKind), nullptr);
    if (!reply)
        return std::nullopt;
    std::vector<ScreenRect> rectangles;
    const xcb_rectangle_t* listed = xcb_shape_get_rectangles_rectangles(reply);
    for (int i = 0; i < xcb_shape_get_rectangles_rectangles_length(reply); ++i)
        rectangles.push_back({listed[i].x, listed[i].y, listed[i].width, listed[i].height});
    std::free(reply);
    return rectangles;
}

std::uint32_t X11ScreenInspector::showColourBelow(std::uint32_t sibling, ScreenRect area, std::uint32_t rgb) {
    const xcb_window_t window = xcb_generate_id(connection_);
    // A TrueColor screen of depth 24 takes the colour as its pixel value.
    const std::uint32_t values[] = {rgb, 1, XCB_EVENT_MASK_BUTTON_PRESS};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window, root_, static_cast<std::int16_t>(area.x),
                      static_cast<std::int16_t>(area.y), static_cast<std::uint16_t>(area.width),
                      static_cast<std::uint16_t>(area.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    // Stacking is set before the window is mapped, so it appears already below `sibling`; the
    // sibling has to be another child of the root.
    const std::uint32_t stacking[] = {sibling, XCB_STACK_MODE_BELOW};
    xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, stacking);
    xcb_map_window(connection_, window);
    // Round trip: the window is on screen once this returns.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    // Only windows recorded here are counted by pressesReceived.
    shown_.push_back(window);
    return window;
}

int X11ScreenInspector::pressesReceived() {
    // The round trip first ensures that events the server sent before now are in the queue before
    // it is drained.
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // Masking with 0x7f clears the bit that marks events sent with SendEvent, so synthetic
        // presses count as well.
        if ((event->response_type & 0x7f) == XCB_BUTTON_PRESS) {
            const auto* press = reinterpret_cast<const xcb_button_press_event_t*>(event);
            if (std::find(shown_.begin(), shown_.end(), press->event) != shown_.end())
                ++presses_;
        }
        std::free(event);
    }
    // The total accumulates across calls and is never reset.
    return presses_;
}

} // namespace orvane::testsupport
