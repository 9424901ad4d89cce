/*
 * Answers workspace questions on an X display by reading EWMH properties of the root and of client
 * windows, one synchronous property request at a time. The frontmost application comes from the
 * root's active-window property, checked against a live window manager, turned into facts (pid,
 * WM_CLASS, GTK id, executable) and then into a RunningApplication; the last result is cached per
 * window under cacheMutex_. A listener on the connection's events drops that cache whenever the
 * active-window property changes and posts activeWindowChanged to the main executor, which
 * compares against lastActive_ and emits deactivate, then activate notices. Activation sends a
 * client message to the root for the application's top-most window.
 */
#include "platform/linux/x11/X11Workspace.h"

#include "platform/linux/x11/X11Connection.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <unistd.h>

namespace orvane::platform::linux_host {

namespace {

// Asks for up to `units` 32-bit units of the property from offset 0 without deleting it, and waits
// for the reply; the reply is null when the request fails, for example for a window that no longer
// exists.
X11Reply<xcb_get_property_reply_t> workspaceProperty(xcb_connection_t* xcb, xcb_window_t window, xcb_atom_t property,
                                                     xcb_atom_t type, std::uint32_t units = 1) {
    return X11Reply<xcb_get_property_reply_t>(
        xcb_get_property_reply(xcb, xcb_get_property(xcb, 0, window, property, type, 0, units), nullptr));
}

// The first 32-bit value of a property; 0 (no window, no process) when it has none or another format. A plain value
// rather than an optional: nothing is read from a reply unless the reply holds it.
std::uint32_t firstCardinal(const X11Reply<xcb_get_property_reply_t>& reply) {
    // The value length is in bytes, so fewer than 4 means there is no whole 32-bit value to read.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4)
        return 0;
    std::uint32_t value = 0;
    // Copying the bytes, rather than reading through a cast pointer, avoids any alignment or
    // aliasing concern about the reply's storage.
    std::memcpy(&value, xcb_get_property_value(reply.get()), 4);
    return value;
}

// A process identifier from a 32-bit value another client wrote: none for 0 and for values no process can have
// (above the largest pid_t, which would read as negative, -1 among them: "every process" to kill).
std::optional<std::int32_t> processIdentifierFrom(std::uint32_t value) {
    // For example, 0xFFFFFFFF is above INT32_MAX and gives none instead of -1, while 4242 passes
    // through unchanged.
    if (value == 0 || value > static_cast<std::uint32_t>(INT32_MAX))
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<std::filesystem::path> executableOfProcess(std::int32_t pid) {
    char buffer[PATH_MAX];
    const auto link = "/proc/" + std::to_string(pid) + "/exe";
    // readlink does not add a terminator, so the returned length alone bounds the string; a
    // failure (no such process, no permission) or an empty result gives none.
    auto length = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    if (length <= 0)
        return std::nullopt;
    return std::filesystem::path(std::string(buffer, static_cast<std::size_t>(length)));
}

} // namespace

X11Workspace::X11Workspace(concurrency::Executor& main, std::shared_ptr<X11Connection> connection,
                           LinuxWorkspace::Options base, std::shared_ptr<DesktopEntryIndex> entries)
    : main_(main), connection_(std::move(connection)), base_(std::move(base)), entries_(std::move(entries)),
      activeWindowAtom_(connection_->atom("_NET_ACTIVE_WINDOW")),
      clientListAtom_(connection_->atom("_NET_CLIENT_LIST")),
      stackingAtom_(connection_->atom("_NET_CLIENT_LIST_STACKING")), wmPidAtom_(connection_->atom("_NET_WM_PID")),
      supportingAtom_(connection_->atom("_NET_SUPPORTING_WM_CHECK")),
      gtkIdAtom_(connection_->atom("_GTK_APPLICATION_ID")) {
    // The current frontmost application becomes the baseline, so the first change notice is
    // compared with it and not with none.
    auto front = frontmost();
    if (front)
        lastActive_ = front->application;
    rootChanges_ =
        connection_->addListener([this, alive = std::weak_ptr<bool>(alive_)](const xcb_generic_event_t& event) {
            // The high bit marks events that another client sent; masking it lets those count as
            // property notifications too.
            if ((event.response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                return;
            const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
            // Only the root's active-window property matters here; changes to the root's other
            // properties arrive as well, because all of the root's property changes are selected.
            if (notify.window != connection_->root() || notify.atom != activeWindowAtom_)
                return;
            {
                // Window ids come back once their client has ended: the same id set again may be another
                // application's window, and what was described of the old one no longer holds.
                std::lock_guard lock(cacheMutex_);
                cached_.reset();
            }
            // The notice runs on the main executor; the weak pointer makes it do nothing once the
            // destructor has dropped alive_.
            main_.post([this, alive] {
                if (alive.lock())
                    activeWindowChanged();
            });
        });
    // The listener is added before the root's property changes are selected, so no notification
    // can arrive without a receiver.
    connection_->selectRootEvents(XCB_EVENT_MASK_PROPERTY_CHANGE);
}

X11Workspace::~X11Workspace() {
    // Stopping the listener first keeps new notices from being posted; dropping alive_ afterwards
    // makes any notices already posted do nothing.
    rootChanges_.reset();
    alive_.reset();
}

bool X11Workspace::hasWindowManager() const {
    auto* xcb = connection_->xcb();
    // The root names the window manager's check window, and that window must name itself in the
    // same property. A check window that no longer exists gives a failed reply, which reads as 0,
    // so it also counts as no window manager.
    const auto check = firstCardinal(workspaceProperty(xcb, connection_->root(), supportingAtom_, XCB_ATOM_WINDOW));
    if (check == 0)
        return false;
    // A window manager that ended leaves the root's property behind; its check window then no longer points to itself.
    return firstCardinal(workspaceProperty(xcb, check, supportingAtom_, XCB_ATOM_WINDOW)) == check;
}

std::optional<xcb_window_t> X11Workspace::activeWindow() const {
    // Without a live window manager, the root's property could be left over from one that ended,
    // so no window is reported.
    if (!hasWindowManager())
        return std::nullopt;
    const auto window =
        firstCardinal(workspaceProperty(connection_->xcb(), connection_->root(), activeWindowAtom_, XCB_ATOM_WINDOW));
    // A value of 0 is the property's way of saying that no window is active.
    if (window == 0)
        return std::nullopt;
    return window;
}

std::optional<std::int32_t> X11Workspace::pidOf(xcb_window_t window) const {
    auto* xcb = connection_->xcb();
    // _NET_WM_PID is tried first; an absent value, 0 or an out-of-range value falls through to the
    // server's own record.
    if (auto pid = processIdentifierFrom(firstCardinal(workspaceProperty(xcb, window, wmPidAtom_, XCB_ATOM_CARDINAL))))
        return pid;
    // The server knows the pid of every local client, whatever the toolkit set.
    return connection_->localClientProcessOf(window);
}

X11WindowFacts X11Workspace::factsOf(xcb_window_t window) const {
    auto* xcb = connection_->xcb();
    X11WindowFacts facts;
    facts.pid = pidOf(window);
    // WM_CLASS holds two NUL-terminated strings, instance then class, read up to 256 units (1024
    // bytes). For example, "xterm\0XTerm\0" gives instance "xterm" and class "XTerm"; with no NUL,
    // the whole value becomes the instance and no class is set. c_str ends the class at its own
    // terminator.
    if (auto wmClass = workspaceProperty(xcb, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 256)) {
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(wmClass.get()));
        const std::string both(bytes, static_cast<std::size_t>(xcb_get_property_value_length(wmClass.get())));
        const auto split = both.find('\0');
        facts.instanceName = both.substr(0, split);
        if (split != std::string::npos)
            facts.className = std::string(both.c_str() + split + 1);
    }
    // The GTK application id is accepted in any type and is taken as the raw bytes of the value.
    if (auto gtkId = workspaceProperty(xcb, window, gtkIdAtom_, XCB_GET_PROPERTY_TYPE_ANY, 256))
        facts.gtkApplicationId = std::string(static_cast<const char*>(xcb_get_property_value(gtkId.get())),
                                             static_cast<std::size_t>(xcb_get_property_value_length(gtkId.get())));
    // The executable is looked up through /proc, so it is found only when a pid is known.
    if (facts.pid)
        facts.executable = executableOfProcess(*facts.pid);
    return facts;
}

X11Workspace::Described X11Workspace::describe(const X11WindowFacts& facts, bool active) const {
    Described described;
    // This executable's own copies keep the identity the application gives itself.
    if (facts.pid)
        if (auto own = base_.runningApplication(*facts.pid)) {
            own->isActive = active;
            described.application = std::move(*own);
            return described;
        }
    const auto identity = identifyApplication(facts, *entries_);
    auto& app = described.application;
    // An unknown pid is stored as 0.
    app.pid = facts.pid.value_or(0);
    app.bundleIdentifier = identity.bundleIdentifier;
    app.localizedName = identity.localizedName;
    app.executablePath = facts.executable;
    // bundlePath prefers the desktop file, then the executable's directory (/usr/bin/xterm gives
    // /usr/bin), and otherwise stays unset.
    if (identity.desktopFile)
        app.bundlePath = identity.desktopFile;
    else if (facts.executable)
        app.bundlePath = facts.executable->parent_path();
    if (facts.pid)
        app.launchDate = base_.launchDate(*facts.pid);
    app.isActive = active;
    app.isTerminal = identity.terminal;
    return described;
}

std::optional<X11Workspace::Described> X11Workspace::frontmost() const {
    auto window = activeWindow();
    if (!window)
        return std::nullopt;
    {
        std::lock_guard lock(cacheMutex_);
        // The cache is used only while the same window id is still active; the listener clears it
        // on every change, so a reused id is never matched against an old description.
        if (cached_ && cached_->first == *window)
            return cached_->second;
    }
    // The description is built outside the lock, because factsOf and describe make several server
    // round trips and read /proc. Two threads that miss the cache together both describe the
    // window, and the later store wins.
    auto described = describe(factsOf(*window), true);
    std::lock_guard lock(cacheMutex_);
    cached_.emplace(*window, described);
    return described;
}

std::optional<RunningApplication> X11Workspace::frontmostApplication() const {
    auto front = frontmost();
    if (!front)
        return std::nullopt;
    return front->application;
}

std::optional<X11FrontmostFacts> X11Workspace::frontmostFacts() const {
    auto front = frontmost();
    if (!front)
        return std::nullopt;
    return X11FrontmostFacts{front->application.pid};
}

std::vector<xcb_window_t> X11Workspace::clientWindows() const {
    // The stacking list is preferred because it runs bottom to top, an order activate relies on;
    // the client list is the fallback. At most 4096 window ids are read.
    auto reply = workspaceProperty(connection_->xcb(), connection_->root(), stackingAtom_, XCB_ATOM_WINDOW, 4096);
    if (!reply || reply->format != 32)
        reply = workspaceProperty(connection_->xcb(), connection_->root(), clientListAtom_, XCB_ATOM_WINDOW, 4096);
    std::vector<xcb_window_t> windows;
    if (!reply || reply->format != 32)
        return windows;
    const auto* values = static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    // The byte length divided by 4 is the number of window ids; for example, 12 bytes give 3
    // windows.
    windows.assign(values, values + xcb_get_property_value_length(reply.get()) / 4);
    return windows;
}

std::optional<RunningApplication> X11Workspace::runningApplication(std::int32_t pid) const {
    // Signal 0 only probes the process. ESRCH means no such process, while other failures such as
    // EPERM still count the process as running.
    if (pid <= 0 || (::kill(pid, 0) != 0 && errno == ESRCH))
        return std::nullopt;
    const auto front = frontmost();
    const bool active = front && front->application.pid == pid;
    // The first window whose owner matches supplies full facts. Otherwise the process is described
    // from its executable alone, and a process without a readable executable gives none.
    for (auto window : clientWindows())
        if (pidOf(window) == pid)
            return describe(factsOf(window), active).application;
    X11WindowFacts facts;
    facts.pid = pid;
    facts.executable = executableOfProcess(pid);
    if (!facts.executable)
        return std::nullopt;
    return describe(facts, active).application;
}

std::vector<RunningApplication> X11Workspace::runningApplications() const {
    // The list starts from base_'s entries. A window's application is added only if its pid is not
    // listed yet, so each pid appears once, described by the first window found for it.
    auto result = base_.runningApplications();
    const auto front = frontmost();
    for (auto window : clientWindows()) {
        auto facts = factsOf(window);
        if (!facts.pid || std::ranges::any_of(result, [&](const auto& app) { return app.pid == *facts.pid; }))
            continue;
        result.push_back(describe(facts, front && front->application.pid == *facts.pid).application);
    }
    // The active flag is set again on every entry, base_'s entries included, from the single
    // frontmost reading above.
    for (auto& app : result)
        app.isActive = front && front->application.pid == app.pid;
    // Missing launch dates sort as the clock's epoch, which puts them before every dated entry;
    // the stable sort keeps equal dates in the order they were found.
    std::ranges::stable_sort(result, [](const RunningApplication& a, const RunningApplication& b) {
        return a.launchDate.value_or(std::chrono::system_clock::time_point{}) <
               b.launchDate.value_or(std::chrono::system_clock::time_point{});
    });
    return result;
}

bool X11Workspace::activate(std::int32_t pid, unsigned) {
    // Activating this process itself needs no request and counts as done.
    if (pid == ::getpid())
        return true;
    if (!hasWindowManager())
        return false;
    // The stacking list runs bottom to top: the application's top-most window is its last.
    std::optional<xcb_window_t> target;
    for (auto window : clientWindows())
        if (pidOf(window) == pid)
            target = window;
    if (!target)
        return false;
    // The message follows EWMH for _NET_ACTIVE_WINDOW: data32[1] is the timestamp, and data32[2]
    // is the currently active window, or 0 when there is none.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = *target;
    message.type = activeWindowAtom_;
    message.data.data32[0] = 2; // the request comes from a pager-like tool, which window managers honour
    message.data.data32[1] = XCB_CURRENT_TIME;
    message.data.data32[2] = activeWindow().value_or(0);
    // xcb_send_event takes exactly 32 bytes of event, so the message is copied into a zeroed
    // buffer of that size.
    char bytes[32]{};
    std::memcpy(bytes, &message, sizeof message);
    // Sent to the root with the substructure masks, so that it reaches the window manager rather
    // than the target window's own client.
    xcb_send_event(connection_->xcb(), 0, connection_->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, bytes);
    xcb_flush(connection_->xcb());
    // true means the request was sent, not that the window manager acted on it.
    return true;
}

concurrency::Subscription X11Workspace::addObserver(WorkspaceEvent event, Observer observer) {
    // The signal for an event is created the first time someone subscribes to it.
    return observers_[event].connect(std::move(observer));
}

void X11Workspace::activeWindowChanged() {
    auto front = frontmost();
    std::optional<RunningApplication> now;
    if (front)
        now = front->application;
    // The same pid and bundle identifier, or no application both before and after, counts as no
    // change, so switching between two windows of one application sends no notice.
    const bool same = (now && lastActive_ && now->pid == lastActive_->pid &&
                       now->bundleIdentifier == lastActive_->bundleIdentifier) ||
                      (!now && !lastActive_);
    if (same)
        return;
    // The old application is announced as deactivated, with isActive cleared, before the new one
    // is announced as activated.
    auto previous = std::exchange(lastActive_, now);
    if (previous) {
        previous->isActive = false;
        observers_[WorkspaceEvent::didDeactivateApplication].emit({WorkspaceEvent::didDeactivateApplication, previous});
    }
    if (now)
        observers_[WorkspaceEvent::didActivateApplication].emit({WorkspaceEvent::didActivateApplication, now});
}

} // namespace orvane::platform::linux_host
