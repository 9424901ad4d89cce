#include "platform/linux/x11/X11PrimarySelection.h"

#include "concurrency/Cancellation.h"
#include "concurrency/Continuation.h"
#include "concurrency/Error.h"
#include "concurrency/ThreadName.h"
#include "platform/linux/x11/X11ClipboardTargets.h"
#include "platform/linux/x11/X11Connection.h"

#include <stdexcept>
#include <xcb/xfixes.h>

namespace orvane::platform::linux_host {

namespace {

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isUtf8(const std::vector<std::uint8_t>& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        const auto lead = bytes[at];
        std::size_t length = 0;
        std::uint32_t value = 0;
        if (lead < 0x80) {
            ++at;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            value = lead & 0x07;
        } else {
            return false;
        }
        if (at + length > bytes.size())
            return false;
        for (std::size_t next = 1; next < length; ++next) {
            if ((bytes[at + next] & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (bytes[at + next] & 0x3F);
        }
        constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
        at += length;
    }
    return true;
}

} // namespace

// One read, shared by the awaiting task, its time limit, its cancellation and the reading thread. Whichever answers
// first is the answer; the others find it answered and go.
struct X11PrimarySelection::PendingRead {
    std::int32_t pid = 0;
    std::size_t maximumBytes = 0;
    std::chrono::steady_clock::time_point deadline;
    // Set before anyone else sees the read; none as an answer means it was cancelled.
    std::optional<concurrency::Continuation<std::optional<PrimarySelectionRead>>> continuation;
    // Nobody waits for the bytes any more: the reading stops at its next step.
    std::atomic<bool> abandoned{false};
    std::atomic<bool> answered{false};

    void answer(std::optional<PrimarySelectionRead> read) {
        if (!answered.exchange(true))
            continuation->resume(std::move(read));
    }
    void giveUp(std::optional<PrimarySelectionRead> read) {
        abandoned = true;
        answer(std::move(read));
    }
};

std::expected<std::unique_ptr<X11PrimarySelection>, std::string>
X11PrimarySelection::create(std::shared_ptr<X11Connection> connection, Options options) {
    // Asked of the server before any request of the extension: libxcb ends a connection that sends one to a server
    // without it.
    const auto first = connection->firstEvent(xcb_xfixes_id);
    if (!first)
        return std::unexpected("the X display lacks the XFixes extension (selection-owner notices)");
    auto* xcb = connection->xcb();
    X11Reply<xcb_xfixes_query_version_reply_t> version(
        xcb_xfixes_query_version_reply(xcb, xcb_xfixes_query_version(xcb, 5, 0), nullptr));
    if (!version)
        return std::unexpected("the X display lacks the XFixes extension (selection-owner notices)");
    return std::unique_ptr<X11PrimarySelection>(new X11PrimarySelection(std::move(connection), options, *first));
}

X11PrimarySelection::X11PrimarySelection(std::shared_ptr<X11Connection> connection, Options options,
                                         std::uint8_t xfixesEvent)
    : connection_(std::move(connection)), options_(options),
      window_(connection_->createWindow(XCB_EVENT_MASK_NO_EVENT)), primary_(XCB_ATOM_PRIMARY),
      reader_(std::make_unique<X11SelectionReader>(*connection_, options.limits)) {
    const auto noticeType = static_cast<std::uint8_t>(xfixesEvent + XCB_XFIXES_SELECTION_NOTIFY);
    // On the connection's event thread.
    ownerNotices_ = connection_->addListener([this, noticeType](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7f) != noticeType)
            return;
        const auto& notice = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
        if (notice.window == window_ && notice.selection == primary_)
            ++ownerChanges_;
    });
    xcb_xfixes_select_selection_input(connection_->xcb(), window_, primary_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    connection_->sync();
    readingThread_ = std::thread([this] {
        concurrency::nameCurrentThread("x11-primary");
        serveReads();
    });
}

X11PrimarySelection::~X11PrimarySelection() {
    std::deque<std::shared_ptr<PendingRead>> unread;
    {
        std::lock_guard lock(readsMutex_);
        ending_ = true;
        unread.swap(reads_);
        if (current_)
            current_->abandoned = true;
    }
    readsQueued_.notify_all();
    readingThread_.join();
    // Their tasks go on without the port.
    for (const auto& pending : unread)
        pending->giveUp(PrimarySelectionRead::unreadable());
    ownerNotices_.reset();
    reader_.reset();
    xcb_destroy_window(connection_->xcb(), window_);
    xcb_flush(connection_->xcb());
}

// Nothing of the port is touched once the read is handed over: the port may end while the task waits.
concurrency::Task<PrimarySelectionRead> X11PrimarySelection::readHeldBy(std::int32_t pid,
                                                                        PrimarySelectionReadLimits limits) {
    auto* executor = concurrency::currentExecutor();
    if (executor == nullptr)
        throw std::logic_error("a read of the primary selection must be awaited inside a task");
    if (concurrency::isCancelled())
        throw concurrency::CancellationError();
    auto pending = std::make_shared<PendingRead>();
    pending->pid = pid;
    pending->maximumBytes = limits.maximumBytes;
    pending->deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(limits.timeLimit);
    concurrency::Cancellable timeLimit;
    std::optional<concurrency::CancellationHandlerScope> onCancel;
    // The start callback captures by reference only (see the continuation's note on GCC 12).
    auto read = co_await concurrency::withContinuation<std::optional<PrimarySelectionRead>>(
        [&](concurrency::Continuation<std::optional<PrimarySelectionRead>> continuation) {
            pending->continuation = std::move(continuation);
            onCancel.emplace([pending] { pending->giveUp(std::nullopt); });
            timeLimit =
                executor->postAfter(limits.timeLimit, [pending] { pending->giveUp(PrimarySelectionRead::late()); });
            {
                std::lock_guard lock(readsMutex_);
                if (ending_) {
                    pending->giveUp(PrimarySelectionRead::unreadable());
                    return;
                }
                reads_.push_back(pending);
            }
            readsQueued_.notify_one();
        });
    timeLimit.cancel();
    onCancel.reset();
    if (!read)
        throw concurrency::CancellationError();
    co_return std::move(*read);
}

void X11PrimarySelection::serveReads() {
    for (;;) {
        std::shared_ptr<PendingRead> pending;
        {
            std::unique_lock lock(readsMutex_);
            readsQueued_.wait(lock, [&] { return ending_ || !reads_.empty(); });
            if (ending_)
                return;
            pending = std::move(reads_.front());
            reads_.pop_front();
            if (pending->abandoned)
                continue;
            current_ = pending;
        }
        auto answer = readNow(*pending);
        {
            std::lock_guard lock(readsMutex_);
            current_.reset();
        }
        pending->answer(std::move(answer));
    }
}

xcb_window_t X11PrimarySelection::currentOwner() const {
    auto* xcb = connection_->xcb();
    X11Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(xcb, xcb_get_selection_owner(xcb, primary_), nullptr));
    return reply ? reply->owner : static_cast<xcb_window_t>(XCB_NONE);
}

std::expected<std::string, PrimarySelectionRead>
X11PrimarySelection::readText(xcb_atom_t target, const PendingRead& pending, const std::function<bool()>& abandoned) {
    auto read = reader_->read(primary_, target, pending.deadline, abandoned, pending.maximumBytes);
    if (!read) {
        switch (read.error()) {
        case X11SelectionReader::Failure::timedOut:
            return std::unexpected(PrimarySelectionRead::late());
        case X11SelectionReader::Failure::tooLarge:
            return std::unexpected(PrimarySelectionRead::tooLarge());
        case X11SelectionReader::Failure::refused:
        case X11SelectionReader::Failure::abandoned:
            break;
        }
        return std::unexpected(PrimarySelectionRead::unreadable());
    }
    if (read->format != 8)
        return std::unexpected(PrimarySelectionRead::unreadable());
    // The type the owner wrote the bytes with says how to take them, whichever target was asked for.
    if (read->type == XCB_ATOM_STRING) {
        const auto utf8 = utf8FromLatin1(read->bytes);
        // Latin-1 grows as UTF-8 does: the text given back stays within the caller's bytes too.
        if (utf8.size() > pending.maximumBytes)
            return std::unexpected(PrimarySelectionRead::tooLarge());
        return std::string(utf8.begin(), utf8.end());
    }
    if (!isUtf8(read->bytes))
        return std::unexpected(PrimarySelectionRead::unreadable());
    return std::string(read->bytes.begin(), read->bytes.end());
}

// On the reading thread.
PrimarySelectionRead X11PrimarySelection::readNow(const PendingRead& pending) {
    // Owner changes the server reported before this read are not changes during it.
    connection_->sync();
    const auto changesBefore = ownerChanges_.load();
    const auto owner = currentOwner();
    // The owner window is rarely a top-level with _NET_WM_PID (toolkits own selections from hidden or child windows),
    // so the server's own record of the client that made it decides. None for a client on another machine.
    if (owner == XCB_NONE || connection_->localClientProcessOf(owner) != pending.pid)
        return PrimarySelectionRead::notHeld();
    auto abandoned = [&] { return pending.abandoned.load() || ownerChanges_.load() != changesBefore; };
    auto text = readText(connection_->atom(x11_target::utf8String), pending, abandoned);
    // Older clients convert only to Latin-1 STRING. An owner that did not answer in time, or whose text is too large,
    // would do no better in another form.
    if (!text && text.error().kind == PrimarySelectionRead::Kind::unreadable && !abandoned())
        text = readText(XCB_ATOM_STRING, pending, abandoned);
    // A new owner (or a new selection of the same one) during the read: the bytes may belong to either.
    connection_->sync();
    if (ownerChanges_.load() != changesBefore)
        return PrimarySelectionRead::unreadable();
    if (!text)
        return text.error();
    return PrimarySelectionRead::selected(std::move(*text));
}

} // namespace orvane::platform::linux_host
