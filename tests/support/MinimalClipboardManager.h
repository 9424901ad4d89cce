#pragma once

// A clipboard manager as the X conventions describe one, and no more, for tests of the hand-over at quit: it owns the
// CLIPBOARD_MANAGER selection, and when a client that is about to quit asks it to save (a conversion to SAVE_TARGETS),
// it reads the client's CLIPBOARD as UTF-8 text, takes the CLIPBOARD itself and answers; from then on it serves that
// text to whoever pastes. Content that comes incrementally is beyond it.

#include "tests/support/XvfbDisplay.h"

#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <xcb/xcb.h>

namespace orvane::testsupport {

class MinimalClipboardManager {
public:
    // Once it owns CLIPBOARD_MANAGER on the display.
    [[nodiscard]] static std::expected<std::unique_ptr<MinimalClipboardManager>, std::string>
    start(const XvfbDisplay& display);
    ~MinimalClipboardManager();
    MinimalClipboardManager(const MinimalClipboardManager&) = delete;
    MinimalClipboardManager& operator=(const MinimalClipboardManager&) = delete;

    // How many times a client asked it to save.
    int saveRequests() const { return saveRequests_; }

private:
    MinimalClipboardManager() = default;
    void serve();
    void save(const xcb_selection_request_event_t& request);
    void answerPaste(const xcb_selection_request_event_t& request);
    void notify(const xcb_selection_request_event_t& request, bool answered);
    xcb_atom_t atom(const char* name);

    xcb_connection_t* xcb_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_atom_t manager_ = 0, clipboard_ = 0, saveTargets_ = 0, targets_ = 0, utf8_ = 0, property_ = 0;
    std::string saved_;
    bool holdsSaved_ = false;
    std::atomic<int> saveRequests_{0};
    std::thread thread_;
};

} // namespace orvane::testsupport
