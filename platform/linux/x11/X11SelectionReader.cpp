#include "platform/linux/x11/X11SelectionReader.h"

#include "platform/linux/x11/X11Connection.h"

#include <algorithm>
#include <cstring>

namespace orvane::platform::linux_host {

namespace {

// One GetProperty reply at most this large: a deadline is looked at between two.
constexpr std::uint32_t kSliceUnits = (4u << 20) / 4;
// Waits wake this often to notice a broken connection, which sends no notice of its own, and a caller that gave up.
constexpr auto kWakeInterval = std::chrono::milliseconds(20);
// What libxcb hands out for an id once the connection's ids are all in use.
constexpr auto kNoWindowId = static_cast<xcb_window_t>(-1);

// Room in `bytes` for `needed` bytes, growing it so that old and new buffer together (while one is copied into the
// other) stay within `limit`; false when that cannot be.
bool makeRoom(std::vector<std::uint8_t>& bytes, std::size_t needed, std::size_t limit) {
    const auto capacity = bytes.capacity();
    if (needed <= capacity)
        return true;
    if (capacity > limit || needed > limit - capacity)
        return false;
    // Doubling where the limit allows it, so that many small chunks do not copy the value each time.
    bytes.reserve(std::max(needed, std::min(capacity * 2, limit - capacity)));
    return true;
}

} // namespace

X11SelectionReader::X11SelectionReader(X11Connection& connection, Limits limits)
    : connection_(connection), limits_(limits), property_(connection.atom("_ORVANE_SELECTION")),
      incr_(connection.atom("INCR")) {
    events_ = connection_.addListener([this](const xcb_generic_event_t& event) { onEvent(event); });
}

X11SelectionReader::~X11SelectionReader() {
    events_.reset();
    // Owners that answer these now find them gone, as they would find the windows of a client that quit.
    for (const auto& kept : kept_)
        destroyWindow(kept.window);
}

void X11SelectionReader::destroyWindow(xcb_window_t window) {
    xcb_destroy_window(connection_.xcb(), window);
    xcb_flush(connection_.xcb());
}

void X11SelectionReader::endRead(xcb_window_t window, Owed owed) {
    std::optional<xcb_window_t> destroyed;
    {
        std::lock_guard lock(noticesMutex_);
        reading_ = false;
        // It may have come since the read stopped waiting.
        if ((owed == Owed::answer && answer_) || (owed == Owed::chunk && newValue_))
            owed = Owed::nothing;
        if (owed == Owed::nothing || limits_.keptWindows == 0) {
            destroyed = window;
        } else {
            kept_.push_back({window, owed});
            if (kept_.size() > limits_.keptWindows) {
                destroyed = kept_.front().window;
                kept_.pop_front();
            }
        }
    }
    if (destroyed)
        destroyWindow(*destroyed);
}

bool X11SelectionReader::settleKept(xcb_window_t window, Owed came) {
    const auto kept = std::ranges::find(kept_, window, &KeptWindow::window);
    if (kept == kept_.end() || kept->owed != came)
        return false;
    kept_.erase(kept);
    return true;
}

// On the connection's reader thread.
void X11SelectionReader::onEvent(const xcb_generic_event_t& event) {
    const auto type = event.response_type & 0x7f;
    if (type == XCB_SELECTION_NOTIFY) {
        // An answer names the window it was asked for: one to an earlier read names that read's window.
        const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
        std::unique_lock lock(noticesMutex_);
        if (settleKept(notify.requestor, Owed::answer)) {
            lock.unlock();
            return destroyWindow(notify.requestor);
        }
        if (!reading_ || notify.requestor != requestor_ || notify.selection != selection_ || notify.target != target_ ||
            (notify.property != property_ && notify.property != XCB_ATOM_NONE))
            return;
        answer_ = notify.property;
    } else if (type == XCB_PROPERTY_NOTIFY) {
        // Only the server reports property changes: one sent by a client with SendEvent reports nothing.
        if (event.response_type & 0x80)
            return;
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
        if (notify.atom != property_ || notify.state != XCB_PROPERTY_NEW_VALUE)
            return;
        std::unique_lock lock(noticesMutex_);
        if (settleKept(notify.window, Owed::chunk)) {
            lock.unlock();
            return destroyWindow(notify.window);
        }
        if (!reading_ || notify.window != requestor_)
            return;
        newValue_ = true;
    } else {
        return;
    }
    noticed_.notify_all();
}

X11SelectionReader::Failure X11SelectionReader::failureOf(Taken taken) {
    switch (taken) {
    case Taken::tooLarge:
        return Failure::tooLarge;
    case Taken::timedOut:
        return Failure::timedOut;
    case Taken::whole:
    case Taken::absent:
    case Taken::failed:
        break;
    }
    return Failure::refused;
}

std::expected<void, X11SelectionReader::Failure>
X11SelectionReader::awaitNotice(std::unique_lock<std::mutex>& lock, const std::function<bool()>& noticed,
                                std::chrono::steady_clock::time_point until, const std::function<bool()>& abandoned) {
    while (!noticed()) {
        if (xcb_connection_has_error(connection_.xcb()))
            return std::unexpected(Failure::refused);
        if (abandoned())
            return std::unexpected(Failure::abandoned);
        if (std::chrono::steady_clock::now() >= until)
            return std::unexpected(Failure::timedOut);
        noticed_.wait_until(lock, std::min(until, std::chrono::steady_clock::now() + kWakeInterval));
    }
    return {};
}

std::expected<xcb_atom_t, X11SelectionReader::Failure>
X11SelectionReader::awaitAnswer(std::chrono::steady_clock::time_point until, const std::function<bool()>& abandoned) {
    std::unique_lock lock(noticesMutex_);
    if (auto answered = awaitNotice(
            lock, [&] { return answer_.has_value(); }, until, abandoned);
        !answered)
        return std::unexpected(answered.error());
    // Property changes before the answer belong to the conversion itself.
    newValue_ = false;
    if (*answer_ == XCB_ATOM_NONE)
        return std::unexpected(Failure::refused);
    return *answer_;
}

std::expected<void, X11SelectionReader::Failure>
X11SelectionReader::awaitNewValue(std::chrono::steady_clock::time_point until, const std::function<bool()>& abandoned) {
    std::unique_lock lock(noticesMutex_);
    if (auto changed = awaitNotice(
            lock, [&] { return newValue_; }, until, abandoned);
        !changed)
        return changed;
    newValue_ = false;
    return {};
}

X11SelectionReader::Taken X11SelectionReader::takeProperty(xcb_window_t window, Read& into, std::size_t capacityLimit,
                                                           std::chrono::steady_clock::time_point deadline) {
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
    } deleteWhenDone{xcb, window, property_};
    std::uint32_t offsetUnits = 0;
    // The first slice asks for no more than could fit: the reply's count of bytes left says whether the rest does,
    // so a value far past the budget is refused having fetched about the budget.
    const auto roomUnits = (capacityLimit - std::min(capacityLimit, into.bytes.size())) / 4 + 1;
    auto sliceUnits = static_cast<std::uint32_t>(std::min<std::size_t>(kSliceUnits, roomUnits));
    for (;;) {
        X11Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            xcb, xcb_get_property(xcb, 0, window, property_, XCB_GET_PROPERTY_TYPE_ANY, offsetUnits, sliceUnits),
            nullptr));
        if (!reply)
            return Taken::failed;
        if (reply->type == XCB_ATOM_NONE)
            return offsetUnits == 0 ? Taken::absent : Taken::failed;
        const auto* value = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
        const auto length = static_cast<std::size_t>(xcb_get_property_value_length(reply.get()));
        if (offsetUnits == 0) {
            into.type = reply->type;
            into.format = reply->format == 0 ? 8 : reply->format;
            // The whole value's size is known now: room for all of it at once, or none.
            if (!makeRoom(into.bytes, into.bytes.size() + length + reply->bytes_after, capacityLimit))
                return Taken::tooLarge;
        } else if (into.bytes.size() + length + reply->bytes_after > into.bytes.capacity()) {
            return Taken::tooLarge; // it grew while we read it
        }
        into.bytes.insert(into.bytes.end(), value, value + length);
        if (reply->bytes_after == 0)
            return Taken::whole;
        if (length % 4 != 0)
            return Taken::failed;
        if (std::chrono::steady_clock::now() >= deadline)
            return Taken::timedOut;
        offsetUnits += static_cast<std::uint32_t>(length / 4);
        sliceUnits = kSliceUnits;
    }
}

std::expected<X11SelectionReader::Read, X11SelectionReader::Failure>
X11SelectionReader::read(xcb_atom_t selection, xcb_atom_t target, std::chrono::steady_clock::time_point deadline,
                         const std::function<bool()>& abandoned, std::size_t byteBudget) {
    const auto capacityLimit = std::min(limits_.maximumBytes, byteBudget);
    if (std::chrono::steady_clock::now() >= deadline)
        return std::unexpected(Failure::timedOut);
    // Made with the mask that reports its property changes (the chunks of a transfer) before anything is asked.
    const auto window = connection_.createWindow(XCB_EVENT_MASK_PROPERTY_CHANGE);
    if (window == kNoWindowId)
        return std::unexpected(Failure::refused);
    {
        std::lock_guard lock(noticesMutex_);
        reading_ = true;
        requestor_ = window;
        selection_ = selection;
        target_ = target;
        answer_.reset();
        newValue_ = false;
    }
    // However the read ends, what its owner sends afterwards lands in this window, which no later read looks at.
    auto owed = Owed::answer;
    struct EndReading {
        X11SelectionReader& reader;
        xcb_window_t window;
        const Owed& owed;
        ~EndReading() { reader.endRead(window, owed); }
    } endReading{*this, window, owed};
    auto* xcb = connection_.xcb();
    xcb_convert_selection(xcb, window, selection, target, property_, XCB_CURRENT_TIME);
    xcb_flush(xcb);

    auto answerDeadline = [&] { return std::min(deadline, std::chrono::steady_clock::now() + limits_.answerLimit); };
    const auto answered = awaitAnswer(answerDeadline(), abandoned);
    if (!answered)
        return std::unexpected(answered.error());
    owed = Owed::nothing;
    if (abandoned())
        return std::unexpected(Failure::abandoned);
    Read first;
    const auto takenFirst = takeProperty(window, first, capacityLimit, deadline);
    // Taking an incremental transfer's header deleted it, which asks its owner for the first chunk.
    if (first.type == incr_)
        owed = Owed::chunk;
    if (takenFirst != Taken::whole)
        return std::unexpected(failureOf(takenFirst));
    if (first.type != incr_)
        return first;

    // An incremental transfer: the owner puts each chunk once we deleted the previous one (taking it did), and ends
    // with an empty one. It announced a lower bound of the size: room for that much from the start, if it fits.
    std::uint32_t announced = 0;
    if (first.format == 32 && first.bytes.size() >= 4)
        std::memcpy(&announced, first.bytes.data(), 4);
    first = {};
    Read whole;
    if (!makeRoom(whole.bytes, announced, capacityLimit))
        return std::unexpected(Failure::tooLarge);
    for (;;) {
        const auto chunk = awaitNewValue(answerDeadline(), abandoned);
        if (!chunk)
            return std::unexpected(chunk.error());
        owed = Owed::nothing;
        if (abandoned())
            return std::unexpected(Failure::abandoned);
        const auto before = whole.bytes.size();
        // Taking a chunk deletes it, which asks for the next (a notice of one already taken leaves that one owed).
        const auto taken = takeProperty(window, whole, capacityLimit, deadline);
        owed = Owed::chunk;
        if (taken == Taken::absent)
            continue;
        if (taken != Taken::whole)
            return std::unexpected(failureOf(taken));
        if (std::chrono::steady_clock::now() >= deadline)
            return std::unexpected(Failure::timedOut);
        if (whole.bytes.size() == before) {
            // The empty chunk that closes the transfer: its deletion asks for nothing more.
            owed = Owed::nothing;
            return whole;
        }
        if (progress_)
            progress_(whole.bytes.size());
    }
}

} // namespace orvane::platform::linux_host
