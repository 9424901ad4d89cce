// A selection owner whose every answer waits until the test lets it go: the busy application whose answer comes after
// its reader gave up. It takes <selection>, prints "owning", and converts to UTF8_STRING only:
//   plain <text>          the whole text at once;
//   incr <text> <chunk>   incrementally (INCR, announcing the text's size), <chunk> bytes at a time.
// Each step it would take waits in turn for one SIGRTMIN (queued, never merged): the answer to a request (the value,
// the INCR header, or a refusal), and each chunk once the requestor deleted the last one. With "prompt" after the
// mode's arguments, it takes every step at once.
//
// It prints a line for everything it sees or does: "asked <target>", "deleted" (a requestor deleted what it was
// given), and for each step "answered", "refused", "sent", "done" (the empty closing chunk) or, when the
// requestor's window no longer exists, "gone" (and drops that transfer, as toolkits do). A step's line comes once the
// server has carried it out. It keeps answering after it lost the selection, and ends with the display or SIGTERM.

#include <xcb/xcb.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {

xcb_connection_t* heldXcb = nullptr;

xcb_atom_t heldAtom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        heldXcb, xcb_intern_atom(heldXcb, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

void heldSay(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Whether the server carried out the property change: it fails (BadWindow) once the requestor's window is gone.
bool heldPut(xcb_window_t window, xcb_atom_t property, xcb_atom_t type, std::uint8_t format, std::uint32_t count,
             const void* data) {
    auto* error = xcb_request_check(heldXcb, xcb_change_property_checked(heldXcb, XCB_PROP_MODE_REPLACE, window,
                                                                         property, type, format, count, data));
    std::free(error);
    return error == nullptr;
}

void heldNotify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    char bytes[32]{};
    std::memcpy(bytes, &notify, sizeof notify);
    xcb_send_event(heldXcb, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, bytes);
    // A round trip: the notice is on its way to the requestor before the line says so.
    std::free(xcb_get_input_focus_reply(heldXcb, xcb_get_input_focus(heldXcb), nullptr));
}

struct HeldTransfer {
    xcb_window_t requestor = 0;
    xcb_atom_t property = 0;
    std::size_t sent = 0;
    bool closed = false;
};

struct HeldStep {
    std::optional<xcb_selection_request_event_t> request; // none: the next chunk of the transfer
};

} // namespace

int main(int argc, char** argv) {
    const bool incremental = argc >= 3 && std::strcmp(argv[2], "incr") == 0;
    const int promptAt = incremental ? 5 : 4;
    if (argc < promptAt || argc > promptAt + 1 || (!incremental && std::strcmp(argv[2], "plain") != 0) ||
        (argc == promptAt + 1 && std::strcmp(argv[promptAt], "prompt") != 0)) {
        std::fprintf(stderr, "usage: %s <selection> plain <text> [prompt] | <selection> incr <text> <chunk> [prompt]\n",
                     argv[0]);
        return 2;
    }
    const std::string text = argv[3];
    const std::size_t chunk = incremental ? std::max(1ul, std::strtoul(argv[4], nullptr, 10)) : text.size();
    const bool prompt = argc == promptAt + 1;

    sigset_t stepSignal;
    sigemptyset(&stepSignal);
    sigaddset(&stepSignal, SIGRTMIN);
    sigprocmask(SIG_BLOCK, &stepSignal, nullptr);
    const int steps = signalfd(-1, &stepSignal, SFD_CLOEXEC | SFD_NONBLOCK);

    heldXcb = xcb_connect(nullptr, nullptr);
    if (steps < 0 || xcb_connection_has_error(heldXcb)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(heldXcb)).data;
    const xcb_window_t window = xcb_generate_id(heldXcb);
    xcb_create_window(heldXcb, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const auto selection = heldAtom(argv[1]);
    const auto utf8 = heldAtom("UTF8_STRING");
    const auto incr = heldAtom("INCR");
    xcb_set_selection_owner(heldXcb, window, selection, XCB_CURRENT_TIME);
    auto* owner = xcb_get_selection_owner_reply(heldXcb, xcb_get_selection_owner(heldXcb, selection), nullptr);
    if (!owner || owner->owner != window) {
        std::fprintf(stderr, "could not take %s\n", argv[1]);
        return 1;
    }
    std::free(owner);
    heldSay("owning");

    std::optional<HeldTransfer> transfer;
    std::deque<HeldStep> due;
    std::uint64_t allowed = 0;
    auto answer = [&](const xcb_selection_request_event_t& request) {
        if (request.target != utf8) {
            heldNotify(request, XCB_ATOM_NONE);
            heldSay("refused");
            return;
        }
        if (!incremental) {
            if (!heldPut(request.requestor, request.property, utf8, 8, static_cast<std::uint32_t>(text.size()),
                         text.data()))
                return heldSay("gone");
            heldNotify(request, request.property);
            return heldSay("answered");
        }
        // Deletions of the property ask for the next chunk: heard before the header can be deleted.
        const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_change_window_attributes(heldXcb, request.requestor, XCB_CW_EVENT_MASK, mask);
        const auto announced = static_cast<std::uint32_t>(text.size());
        if (!heldPut(request.requestor, request.property, incr, 32, 1, &announced))
            return heldSay("gone");
        transfer = HeldTransfer{request.requestor, request.property};
        heldNotify(request, request.property);
        heldSay("answered");
    };
    auto sendChunk = [&] {
        if (!transfer)
            return;
        const auto length = std::min(chunk, text.size() - transfer->sent);
        if (!heldPut(transfer->requestor, transfer->property, utf8, 8, static_cast<std::uint32_t>(length),
                     text.data() + transfer->sent)) {
            transfer.reset();
            return heldSay("gone");
        }
        transfer->sent += length;
        if (length > 0)
            return heldSay("sent");
        transfer->closed = true;
        heldSay("done");
    };

    const int descriptor = xcb_get_file_descriptor(heldXcb);
    for (;;) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(heldXcb)) {
            const auto type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST) {
                const auto& request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
                heldSay("asked " + std::string(request.target == utf8 ? "UTF8_STRING" : "other"));
                due.push_back({request});
            } else if (type == XCB_PROPERTY_NOTIFY && !(event->response_type & 0x80)) {
                const auto& notice = *reinterpret_cast<xcb_property_notify_event_t*>(event);
                // One chunk waits at a time: a second deletion before it went asks for nothing more.
                if (notice.state == XCB_PROPERTY_DELETE && transfer && !transfer->closed &&
                    notice.window == transfer->requestor && notice.atom == transfer->property) {
                    heldSay("deleted");
                    if (std::none_of(due.begin(), due.end(), [](const HeldStep& step) { return !step.request; }))
                        due.push_back({});
                }
            }
            std::free(event);
        }
        if (xcb_connection_has_error(heldXcb))
            return 0;
        if (!due.empty() && (prompt || allowed > 0)) {
            if (!prompt)
                --allowed;
            const auto step = due.front();
            due.pop_front();
            if (step.request)
                answer(*step.request);
            else
                sendChunk();
            continue; // its round trips may have queued events
        }
        xcb_flush(heldXcb);
        pollfd ready[] = {{descriptor, POLLIN, 0}, {steps, POLLIN, 0}};
        (void)::poll(ready, 2, -1);
        if (ready[1].revents & POLLIN) {
            signalfd_siginfo received{};
            while (::read(steps, &received, sizeof received) == static_cast<ssize_t>(sizeof received))
                ++allowed;
        }
    }
}
