// A clipboard owner that makes its readers' lives hard, for the tests of a bounded clipboard read. It takes the
// CLIPBOARD selection, prints "owning", and offers plain text and HTML (and, given a count, that many more targets of
// its own), each only incrementally (INCR), announcing far less than it sends:
//   trickle <interval ms> [targets]  one byte per chunk, each a little before the reader's patience would run out,
//                                    forever;
//   flood <bytes> [targets]          chunks as large as the server takes, right after each deletion, until <bytes>
//                                    went out (0: forever); every chunk comes with a burst of forged property
//                                    notices, as if more had arrived.
// It serves any number of readers and ends when the display does.

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct HostileTransfer {
    xcb_window_t requestor = 0;
    xcb_atom_t property = 0;
    xcb_atom_t type = 0;
    std::uint64_t sent = 0;
    bool due = false; // trickle: a deletion asked for the next chunk
    Clock::time_point dueAt;
};

xcb_connection_t* hostileXcb = nullptr;

xcb_atom_t hostileAtom(const char* name) {
    auto* reply = xcb_intern_atom_reply(
        hostileXcb, xcb_intern_atom(hostileXcb, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : 0;
    std::free(reply);
    return atom;
}

void hostileNotify(const xcb_selection_request_event_t& request, xcb_atom_t property) {
    xcb_selection_notify_event_t notify{};
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    char bytes[32]{};
    std::memcpy(bytes, &notify, sizeof notify);
    xcb_send_event(hostileXcb, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, bytes);
}

// A property notice the server never sent: "a new value arrived".
void hostileForgedNotice(const HostileTransfer& transfer) {
    xcb_property_notify_event_t notice{};
    notice.response_type = XCB_PROPERTY_NOTIFY;
    notice.window = transfer.requestor;
    notice.atom = transfer.property;
    notice.state = XCB_PROPERTY_NEW_VALUE;
    char bytes[32]{};
    std::memcpy(bytes, &notice, sizeof notice);
    xcb_send_event(hostileXcb, 0, transfer.requestor, XCB_EVENT_MASK_PROPERTY_CHANGE, bytes);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (std::strcmp(argv[1], "trickle") != 0 && std::strcmp(argv[1], "flood") != 0)) {
        std::fprintf(stderr, "usage: %s trickle <interval ms> [targets] | flood <bytes> [targets]\n", argv[0]);
        return 2;
    }
    const auto moreTargets = argc == 4 ? std::strtoul(argv[3], nullptr, 10) : 0ul;
    const bool trickle = std::strcmp(argv[1], "trickle") == 0;
    const auto interval = std::chrono::milliseconds(trickle ? std::atoll(argv[2]) : 0);
    const std::uint64_t floodBytes = trickle ? 0 : std::strtoull(argv[2], nullptr, 10);

    hostileXcb = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(hostileXcb)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    // Large chunks need the big-requests extension, which asking for the limit turns on.
    const std::size_t largestChunk =
        std::min<std::size_t>(4u << 20, std::size_t{xcb_get_maximum_request_length(hostileXcb)} * 4 - 64);
    const std::vector<std::uint8_t> floodChunk(largestChunk, 'f');
    auto* screen = xcb_setup_roots_iterator(xcb_get_setup(hostileXcb)).data;
    const xcb_window_t window = xcb_generate_id(hostileXcb);
    xcb_create_window(hostileXcb, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const auto clipboard = hostileAtom("CLIPBOARD");
    const auto targets = hostileAtom("TARGETS");
    const auto incr = hostileAtom("INCR");
    std::vector<xcb_atom_t> offered{targets, hostileAtom("UTF8_STRING"), hostileAtom("text/html")};
    // Asked all at once: tens of thousands of names take a moment, not one round trip each.
    std::vector<xcb_intern_atom_cookie_t> interning;
    for (unsigned long index = 0; index < moreTargets; ++index) {
        const auto name = "x-hostile-target-" + std::to_string(index);
        interning.push_back(xcb_intern_atom(hostileXcb, 0, static_cast<std::uint16_t>(name.size()), name.c_str()));
    }
    for (const auto cookie : interning) {
        auto* reply = xcb_intern_atom_reply(hostileXcb, cookie, nullptr);
        if (reply)
            offered.push_back(reply->atom);
        std::free(reply);
    }
    xcb_set_selection_owner(hostileXcb, window, clipboard, XCB_CURRENT_TIME);
    auto* owner = xcb_get_selection_owner_reply(hostileXcb, xcb_get_selection_owner(hostileXcb, clipboard), nullptr);
    if (!owner || owner->owner != window) {
        std::fprintf(stderr, "could not take the clipboard\n");
        return 1;
    }
    std::free(owner);
    std::printf("owning\n");
    std::fflush(stdout);

    std::vector<HostileTransfer> transfers;
    auto sendChunk = [&](HostileTransfer& transfer) {
        if (trickle) {
            const std::uint8_t byte = 't';
            xcb_change_property(hostileXcb, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property, transfer.type,
                                8, 1, &byte);
            ++transfer.sent;
            return;
        }
        const auto left = floodBytes == 0 ? floodChunk.size() : floodBytes - transfer.sent;
        const auto length = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, floodChunk.size()));
        xcb_change_property(hostileXcb, XCB_PROP_MODE_REPLACE, transfer.requestor, transfer.property, transfer.type, 8,
                            length, floodChunk.data());
        transfer.sent += length;
        for (int forged = 0; forged < 1000; ++forged)
            hostileForgedNotice(transfer);
    };
    const int descriptor = xcb_get_file_descriptor(hostileXcb);
    for (;;) {
        xcb_flush(hostileXcb);
        int timeout = -1;
        const auto now = Clock::now();
        for (const auto& transfer : transfers)
            if (transfer.due)
                timeout = std::max(
                    0, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(transfer.dueAt - now).count()));
        pollfd readable{descriptor, POLLIN, 0};
        if (xcb_connection_has_error(hostileXcb))
            return 0;
        (void)::poll(&readable, 1, timeout);
        for (auto& transfer : transfers)
            if (transfer.due && Clock::now() >= transfer.dueAt) {
                transfer.due = false;
                sendChunk(transfer);
            }
        while (xcb_generic_event_t* event = xcb_poll_for_event(hostileXcb)) {
            const auto type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST) {
                const auto request = *reinterpret_cast<xcb_selection_request_event_t*>(event);
                if (request.target == targets) {
                    xcb_change_property(hostileXcb, XCB_PROP_MODE_REPLACE, request.requestor, request.property,
                                        XCB_ATOM_ATOM, 32, static_cast<std::uint32_t>(offered.size()), offered.data());
                    hostileNotify(request, request.property);
                } else if (std::find(offered.begin(), offered.end(), request.target) != offered.end()) {
                    const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
                    xcb_change_window_attributes(hostileXcb, request.requestor, XCB_CW_EVENT_MASK, mask);
                    std::erase_if(transfers, [&](const HostileTransfer& each) {
                        return each.requestor == request.requestor && each.property == request.property;
                    });
                    // A lower bound, as the conventions allow: far lower than what follows.
                    const std::uint32_t announced = 1;
                    xcb_change_property(hostileXcb, XCB_PROP_MODE_REPLACE, request.requestor, request.property, incr,
                                        32, 1, &announced);
                    transfers.push_back({request.requestor, request.property, request.target, 0, false, {}});
                    hostileNotify(request, request.property);
                } else {
                    hostileNotify(request, XCB_ATOM_NONE);
                }
            } else if (type == XCB_PROPERTY_NOTIFY) {
                const auto& notice = *reinterpret_cast<xcb_property_notify_event_t*>(event);
                if (notice.state == XCB_PROPERTY_DELETE && !(event->response_type & 0x80)) {
                    for (auto& transfer : transfers) {
                        if (transfer.requestor != notice.window || transfer.property != notice.atom)
                            continue;
                        if (trickle) {
                            transfer.due = true;
                            transfer.dueAt = Clock::now() + interval;
                        } else if (floodBytes == 0 || transfer.sent < floodBytes) {
                            sendChunk(transfer);
                        } else {
                            xcb_change_property(hostileXcb, XCB_PROP_MODE_REPLACE, transfer.requestor,
                                                transfer.property, transfer.type, 8, 0, nullptr);
                        }
                    }
                }
            }
            std::free(event);
        }
    }
}
