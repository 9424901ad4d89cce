#include "platform/linux/x11/X11Pasteboard.h"

#include "platform/linux/x11/X11ClipboardTargets.h"
#include "platform/linux/x11/X11Connection.h"
#include "platform/linux/x11/X11SelectionServer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <xcb/xfixes.h>

namespace orvane::platform::linux_host {

namespace {

constexpr auto kServerTimeLimit = std::chrono::milliseconds(1000);
// More distinct targets than any application offers (they list a few dozen): a longer list is not content but an
// attempt to keep us busy, and reads as unreadable.
constexpr std::size_t kMostTargets = 1024;

} // namespace

std::unique_ptr<X11Pasteboard> X11Pasteboard::create(std::shared_ptr<X11Connection> connection, Options options) {
    // Asked of the server before any request of the extension: libxcb ends a connection that sends one to a server
    // without it.
    auto first = connection->firstEvent(xcb_xfixes_id);
    if (first) {
        auto* xcb = connection->xcb();
        X11Reply<xcb_xfixes_query_version_reply_t> version(
            xcb_xfixes_query_version_reply(xcb, xcb_xfixes_query_version(xcb, 5, 0), nullptr));
        if (!version)
            first.reset();
    }
    return std::unique_ptr<X11Pasteboard>(new X11Pasteboard(std::move(connection), options, first));
}

X11Pasteboard::X11Pasteboard(std::shared_ptr<X11Connection> connection, Options options,
                             std::optional<std::uint8_t> xfixesEvent)
    : connection_(std::move(connection)), options_(options),
      window_(connection_->createWindow(XCB_EVENT_MASK_PROPERTY_CHANGE)), clipboard_(connection_->atom("CLIPBOARD")),
      server_(std::make_unique<X11SelectionServer>(connection_, window_, clipboard_)),
      reader_(std::make_unique<X11SelectionReader>(*connection_, options.limits)),
      ownerNoticesHeard_(xfixesEvent.has_value()) {
    if (!xfixesEvent) {
        lastSeenOwner_ = currentOwner();
        return;
    }
    const auto noticeType = static_cast<std::uint8_t>(*xfixesEvent + XCB_XFIXES_SELECTION_NOTIFY);
    ownerNotices_ = connection_->addListener([this, noticeType](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7f) != noticeType)
            return;
        const auto& notice = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
        if (notice.selection == clipboard_)
            onOwnerChange(notice.owner, notice.selection_timestamp);
    });
    xcb_xfixes_select_selection_input(connection_->xcb(), window_, clipboard_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    connection_->sync();
}

X11Pasteboard::~X11Pasteboard() {
    (void)handOverToClipboardManager();
    ownerNotices_.reset();
    server_.reset();
    xcb_destroy_window(connection_->xcb(), window_);
    xcb_flush(connection_->xcb());
}

bool X11Pasteboard::handOverToClipboardManager() {
    {
        std::lock_guard lock(mutex_);
        if (!owned_ || items_.empty())
            return false;
        // A transcript left on the clipboard is not for keeping: a manager that saved it would keep it for good.
        if (std::ranges::any_of(items_.front().representations, [](const PasteboardRepresentation& representation) {
                return representation.type == pasteboard_type::transient ||
                       representation.type == pasteboard_type::concealed;
            }))
            return false;
    }
    auto* xcb = connection_->xcb();
    const auto manager = connection_->atom("CLIPBOARD_MANAGER");
    X11Reply<xcb_get_selection_owner_reply_t> managerOwner(
        xcb_get_selection_owner_reply(xcb, xcb_get_selection_owner(xcb, manager), nullptr));
    if (!managerOwner || managerOwner->owner == XCB_NONE)
        return false;
    const auto window = window_;
    auto answer = connection_->mailbox([window, manager](const xcb_generic_event_t& event) {
        if ((event.response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            return false;
        const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
        return notify.requestor == window && notify.selection == manager;
    });
    // No list of targets on the property: the manager saves every target we offer, reading them from our selection
    // server meanwhile.
    const auto property = connection_->atom("_ORVANE_SAVE_TARGETS");
    xcb_delete_property(xcb, window_, property);
    xcb_convert_selection(xcb, window_, manager, connection_->atom("SAVE_TARGETS"), property, XCB_CURRENT_TIME);
    xcb_flush(xcb);
    auto notice = answer->next(std::chrono::steady_clock::now() + options_.handOverLimit);
    return notice && notice->as<xcb_selection_notify_event_t>().property != XCB_ATOM_NONE;
}

void X11Pasteboard::setReadProgressObserver(X11SelectionReader::ProgressObserver observer) {
    reader_->setProgressObserver(std::move(observer));
}

void X11Pasteboard::setAnswerObserver(std::function<void(xcb_atom_t target)> observer) {
    server_->setAnswerObserver(std::move(observer));
}

// Without XFixes no notice comes: each look at the clipboard asks the server who owns it now, and a new owner is a
// change. A second copy from the window that already owned it goes unseen that way.
void X11Pasteboard::lookForNewOwner() const {
    if (ownerNoticesHeard_)
        return;
    const auto owner = currentOwner();
    {
        std::lock_guard lock(mutex_);
        if (owner == lastSeenOwner_)
            return;
        lastSeenOwner_ = owner;
    }
    // What the server says now is newer than any taking of ours.
    onOwnerChange(owner, std::numeric_limits<xcb_timestamp_t>::max());
}

// On the reader thread (or the one that looked). Our own takings were counted when we made them.
void X11Pasteboard::onOwnerChange(xcb_window_t owner, xcb_timestamp_t since) const {
    if (owner == window_)
        return;
    ++foreignChanges_;
    ++changeCount_;
    std::lock_guard lock(mutex_);
    // A notice stamped before our latest taking describes an owner we replaced already.
    if (owned_ && since >= ownedSince_) {
        owned_ = false;
        items_.clear();
        server_->stop();
    }
}

std::int64_t X11Pasteboard::changeCount() const {
    connection_->sync();
    lookForNewOwner();
    return changeCount_;
}

xcb_window_t X11Pasteboard::currentOwner() const {
    auto* xcb = connection_->xcb();
    X11Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(xcb, xcb_get_selection_owner(xcb, clipboard_), nullptr));
    return reply ? reply->owner : static_cast<xcb_window_t>(XCB_NONE);
}

void X11Pasteboard::serveFirstItem() {
    std::lock_guard lock(mutex_);
    server_->serve(items_.empty() ? std::vector<X11ClipboardTarget>{} : clipboardTargetsForItem(items_.front()),
                   ownedSince_);
}

bool X11Pasteboard::takeOwnership() {
    auto time = connection_->serverTime(window_, kServerTimeLimit);
    if (!time)
        return false;
    {
        std::lock_guard lock(mutex_);
        owned_ = true;
        ownedSince_ = *time;
    }
    serveFirstItem();
    xcb_set_selection_owner(connection_->xcb(), window_, clipboard_, *time);
    if (currentOwner() == window_)
        return true;
    std::lock_guard lock(mutex_);
    owned_ = false;
    server_->stop();
    return false;
}

std::optional<std::vector<PasteboardItem>> X11Pasteboard::items() const {
    connection_->sync();
    lookForNewOwner();
    {
        std::lock_guard lock(mutex_);
        if (owned_)
            return items_;
    }
    const auto owner = currentOwner();
    if (owner == XCB_NONE)
        return std::vector<PasteboardItem>{};
    if (owner == window_) {
        std::lock_guard lock(mutex_);
        return items_;
    }
    return readFromOwner();
}

std::optional<std::vector<std::pair<std::string, xcb_atom_t>>>
X11Pasteboard::offeredTargets(const std::vector<std::uint8_t>& list,
                              std::chrono::steady_clock::time_point deadline) const {
    std::vector<xcb_atom_t> atoms;
    for (std::size_t at = 0; at + 4 <= list.size(); at += 4) {
        xcb_atom_t atom = 0;
        std::memcpy(&atom, list.data() + at, 4);
        if (atom != XCB_ATOM_NONE && std::ranges::find(atoms, atom) == atoms.end())
            atoms.push_back(atom);
    }
    // Asked all at once, and not remembered: an owner's names are its own, and need not grow ours.
    auto* xcb = connection_->xcb();
    std::vector<xcb_get_atom_name_cookie_t> asked;
    asked.reserve(atoms.size());
    for (const auto atom : atoms)
        asked.push_back(xcb_get_atom_name(xcb, atom));
    std::vector<std::pair<std::string, xcb_atom_t>> named;
    for (std::size_t index = 0; index < atoms.size(); ++index) {
        X11Reply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(xcb, asked[index], nullptr));
        if (reply)
            named.emplace_back(std::string(xcb_get_atom_name_name(reply.get()),
                                           static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get()))),
                               atoms[index]);
    }
    if (std::chrono::steady_clock::now() >= deadline)
        return std::nullopt;
    return named;
}

std::optional<std::vector<PasteboardItem>> X11Pasteboard::readFromOwner() const {
    const auto before = foreignChanges_.load();
    auto ownerChanged = [&] { return foreignChanges_.load() != before; };
    const auto deadline = std::chrono::steady_clock::now() + options_.readLimit;
    std::optional<std::vector<std::pair<std::string, xcb_atom_t>>> offered;
    {
        // A list longer than the most targets fails like any value over its cap.
        const auto list = reader_->read(clipboard_, connection_->atom("TARGETS"), deadline, ownerChanged,
                                        std::min(options_.maximumTotalBytes, kMostTargets * sizeof(xcb_atom_t)));
        if (!list || list->type != XCB_ATOM_ATOM || list->format != 32)
            return std::nullopt;
        offered = offeredTargets(list->bytes, deadline);
    }
    if (!offered)
        return std::nullopt;
    std::vector<std::string> names;
    names.reserve(offered->size());
    for (const auto& entry : *offered)
        names.push_back(entry.first);
    std::size_t budget = options_.maximumTotalBytes;
    std::vector<std::pair<std::string, std::optional<PasteboardData>>> read;
    for (auto& name : clipboardTargetsToRead(names)) {
        const auto atom = std::ranges::find(*offered, name, &std::pair<std::string, xcb_atom_t>::first)->second;
        // Past the deadline or the budget a read fails at once: what is left is listed without data.
        auto value = reader_->read(clipboard_, atom, deadline, ownerChanged, budget);
        if (value)
            budget -= value->bytes.capacity();
        read.emplace_back(std::move(name), value ? std::optional(std::move(value->bytes)) : std::nullopt);
    }
    // Another copy during the read: what came in may mix two contents, so none of it counts as read.
    connection_->sync();
    lookForNewOwner();
    if (ownerChanged())
        for (auto& entry : read)
            entry.second.reset();
    auto item = itemFromClipboardTargets(std::move(read));
    if (item.representations.empty())
        return std::vector<PasteboardItem>{};
    std::vector<PasteboardItem> items;
    items.push_back(std::move(item));
    return items;
}

std::int64_t X11Pasteboard::clearContents() {
    connection_->sync();
    {
        std::lock_guard lock(mutex_);
        items_.clear();
    }
    (void)takeOwnership();
    return ++changeCount_;
}

bool X11Pasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    connection_->sync();
    lookForNewOwner();
    bool owned = false;
    {
        std::lock_guard lock(mutex_);
        owned = owned_;
    }
    // Adding after another owner's content would mean taking it over unread: callers clear first.
    if (!owned && currentOwner() != XCB_NONE)
        return false;
    {
        std::lock_guard lock(mutex_);
        items_.insert(items_.end(), items.begin(), items.end());
    }
    // Taken again even when we own it: clipboard managers watching the owner then read the new content.
    if (!takeOwnership())
        return false;
    ++changeCount_;
    return true;
}

bool X11Pasteboard::setData(std::string_view type, const PasteboardData& data) {
    connection_->sync();
    lookForNewOwner();
    bool owned = false;
    {
        std::lock_guard lock(mutex_);
        owned = owned_;
    }
    if (!owned && currentOwner() != XCB_NONE)
        return false;
    bool created = false;
    {
        std::lock_guard lock(mutex_);
        if (items_.empty()) {
            items_.emplace_back();
            created = true;
        }
        items_.front().setData(type, data);
    }
    if (!created) {
        serveFirstItem();
        return true;
    }
    if (!takeOwnership())
        return false;
    ++changeCount_;
    return true;
}

} // namespace orvane::platform::linux_host
