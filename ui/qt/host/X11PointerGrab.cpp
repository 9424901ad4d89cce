/*
 * Grabs every XInput 2 master pointer on Qt's X connection for one window and reports whether the
 * server granted them all. masterPointers first checks that the server has the extension, then
 * lists the master devices and keeps only the pointers. grabX11Pointer grabs each of those
 * pointers in turn and waits for each reply before sending the next grab.
 */
#include "ui/qt/host/X11PointerGrab.h"

#include "ui/qt/host/QtX11Connection.h"

#include <QGuiApplication>

#include <cstdlib>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace orvane::ui {

namespace {

// An empty list stands for "no XInput 2" to the caller, and a failed query is read the same way.
std::vector<xcb_input_device_id_t> masterPointers(xcb_connection_t* connection) {
    std::vector<xcb_input_device_id_t> pointers;
    // Asked before any XInput request: libxcb shuts down Qt's connection (and Qt with it) on a request of an extension
    // the server lacks.
    const xcb_query_extension_reply_t* input = xcb_get_extension_data(connection, &xcb_input_id);
    if (!input || !input->present)
        return pointers;
    auto* reply = xcb_input_xi_query_device_reply(
        connection, xcb_input_xi_query_device(connection, XCB_INPUT_DEVICE_ALL_MASTER), nullptr);
    if (!reply)
        return pointers;
    for (auto devices = xcb_input_xi_query_device_infos_iterator(reply); devices.rem;
         xcb_input_xi_device_info_next(&devices))
        if (devices.data->type == XCB_INPUT_DEVICE_TYPE_MASTER_POINTER)
            pointers.push_back(devices.data->deviceid);
    // Replies from libxcb belong to the caller and are released with free.
    std::free(reply);
    return pointers;
}

} // namespace

bool grabX11Pointer(std::uint32_t window) {
    xcb_connection_t* connection = qtX11Connection();
    // A null connection is taken as Qt not running on X11, where there is nothing to hold, so the
    // answer is success.
    if (!connection)
        return true;
    // No XInput 2 on the server: Qt grabs the core pointer, and answers that grab's outcome itself.
    const auto pointers = masterPointers(connection);
    if (pointers.empty())
        return true;
    const std::uint32_t mask = XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE |
                               XCB_INPUT_XI_EVENT_MASK_MOTION | XCB_INPUT_XI_EVENT_MASK_ENTER |
                               XCB_INPUT_XI_EVENT_MASK_LEAVE;
    // A refusal does not stop the loop: every pointer is still grabbed, and the result is true
    // only when every reply arrived and reported success.
    bool granted = true;
    for (const xcb_input_device_id_t pointer : pointers) {
        // Asynchronous modes keep events flowing for the device and its paired keyboard. With no
        // owner events, the grabbed pointer's events are all reported to `window`. The mask is one
        // 32-bit word, hence the length 1.
        const auto cookie = xcb_input_xi_grab_device(connection, window, XCB_CURRENT_TIME, XCB_CURSOR_NONE, pointer,
                                                     XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC,
                                                     XCB_INPUT_GRAB_OWNER_NO_OWNER, 1, &mask);
        auto* reply = xcb_input_xi_grab_device_reply(connection, cookie, nullptr);
        granted = granted && reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
        // free accepts null, so a missing reply needs no check here.
        std::free(reply);
    }
    return granted;
}

} // namespace orvane::ui
