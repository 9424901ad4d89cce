#include "ui/qt/host/BorrowedInputFocus.h"

#include "ui/qt/host/QtX11Connection.h"

#include <QGuiApplication>

#include <cstdlib>
#include <optional>
#include <utility>
#include <xcb/xcb.h>

namespace orvane::ui {

namespace {

// The focus now: the window (or None, or PointerRoot) and where it goes when that window goes.
std::optional<std::pair<xcb_window_t, std::uint8_t>> focusNow(xcb_connection_t* connection) {
    auto* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (!reply)
        return std::nullopt;
    const std::pair focus{reply->focus, reply->revert_to};
    std::free(reply);
    return focus;
}

// Sets the focus, checked so that a window gone meanwhile is an answer here rather than an error in Qt's log.
void setFocus(xcb_connection_t* connection, xcb_window_t window, std::uint8_t revertTo) {
    const auto cookie = xcb_set_input_focus_checked(connection, revertTo, window, XCB_CURRENT_TIME);
    std::free(xcb_request_check(connection, cookie));
}

} // namespace

BorrowedInputFocus::BorrowedInputFocus(std::uint32_t borrower) : borrower_(borrower) {
    xcb_connection_t* connection = qtX11Connection();
    if (!connection)
        return;
    const auto previous = focusNow(connection);
    if (!previous)
        return;
    previous_ = previous->first;
    previousRevertTo_ = previous->second;
    // Should the borrower go without giving the focus back, the keyboard follows the pointer.
    setFocus(connection, borrower_, XCB_INPUT_FOCUS_POINTER_ROOT);
    lent_ = true;
}

BorrowedInputFocus::~BorrowedInputFocus() {
    xcb_connection_t* connection = lent_ ? qtX11Connection() : nullptr;
    if (!connection)
        return;
    if (const auto focus = focusNow(connection); focus && focus->first == borrower_)
        setFocus(connection, previous_, previousRevertTo_);
}

} // namespace orvane::ui
