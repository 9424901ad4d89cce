#include "platform/linux/atspi/AtspiSession.h"

#include "platform/linux/atspi/AtspiRoleTable.h"

#include <dbus/dbus.h>

namespace orvane::platform::linux_host {

namespace {

constexpr const char* kSessionTextEvent = "object:text-changed";
// How long delivering one notification to observers may take on the bus.
constexpr auto kSessionNotifyBudget = std::chrono::seconds(1);

} // namespace

AtspiSession::AtspiSession(std::shared_ptr<const void> owner, AtspiPoster poster, concurrency::Executor& main,
                           std::function<bool()> keyboardGrabbedElsewhere)
    : main_(main), poster_(poster), keyboardGrabbedElsewhere_(std::move(keyboardGrabbedElsewhere)),
      elements_(std::move(owner), std::move(poster)), focus_([this](AtspiAccessible* element) {
          notifyLater(element, std::string(ax_notification::focusedUIElementChanged));
      }) {}

AtspiSession::~AtspiSession() = default;

std::optional<std::string> AtspiSession::start(GMainContext* context) {
    // 0: connected now; 1: an earlier port of this process connected already.
    const int initialized = atspi_init();
    if ((initialized != 0 && initialized != 1) || !atspi_get_a11y_bus())
        return "libatspi cannot connect to the accessibility bus";
    atspi_set_main_context(context);
    if (auto refused = focus_.start()) {
        atspi_set_main_context(g_main_context_default());
        return refused;
    }
    started_ = true;
    return std::nullopt;
}

void AtspiSession::stop() {
    if (!started_)
        return;
    focus_.stop();
    if (valueListener_) {
        static_cast<void>(atspi_event_listener_deregister(valueListener_, kSessionTextEvent, nullptr));
        g_object_unref(valueListener_);
        valueListener_ = nullptr;
    }
    elements_.clear();
    // libatspi's connection lives as long as the process; its events go back to a context nobody runs, rather than
    // to this thread's, which ends.
    atspi_set_main_context(g_main_context_default());
    started_ = false;
}

bool AtspiSession::busAnswers(const AtspiBudget& budget) {
    DBusConnection* bus = atspi_get_a11y_bus();
    const int left = budget.remainingMs();
    if (!bus || left <= 0 || !dbus_connection_get_is_connected(bus))
        return false;
    DBusMessage* call =
        dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId");
    if (!call)
        return false;
    DBusError error;
    dbus_error_init(&error);
    DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, left, &error);
    dbus_message_unref(call);
    dbus_error_free(&error);
    if (!reply)
        return false;
    dbus_message_unref(reply);
    return true;
}

AXElement AtspiSession::handleFor(AtspiAccessible* accessible, const AtspiBudget& budget) {
    if (!accessible)
        return {};
    return elements_.handleFor(accessible, processOf(accessible, budget).value_or(0));
}

AXResult<std::int32_t> AtspiSession::processOf(AtspiAccessible* accessible, const AtspiBudget& budget) {
    const AtspiObject& object = accessible->parent;
    if (!object.app || !object.app->bus_name)
        return std::unexpected(AXError::invalidUIElement);
    if (auto known = processes_.find(std::string_view(object.app->bus_name)); known != processes_.end())
        return known->second;
    auto pid = atspiProcessOf(accessible, budget);
    if (pid && *pid > 0)
        processes_.emplace(object.app->bus_name, *pid);
    return pid;
}

AtspiRef<AtspiAccessible> AtspiSession::applicationOf(AtspiAccessible* accessible) {
    const AtspiObject& object = accessible->parent;
    if (object.app && object.app->root)
        return atspiRetain(object.app->root);
    return AtspiRef<AtspiAccessible>(atspi_accessible_get_application(accessible, nullptr));
}

AXResult<AtspiRef<AtspiAccessible>> AtspiSession::applicationOfProcess(std::int32_t pid, const AtspiBudget& budget) {
    AtspiRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return std::unexpected(AXError::cannotComplete);
    auto applications = atspiChildrenOf(desktop.get(), budget);
    if (!applications)
        return std::unexpected(applications.error());
    for (auto& application : *applications) {
        auto process = processOf(application.get(), budget);
        if (process && *process == pid)
            return std::move(application);
    }
    return AtspiRef<AtspiAccessible>();
}

AXResult<bool> AtspiSession::hasState(AtspiAccessible* element, AtspiStateType state, const AtspiBudget& budget) {
    auto states = atspiStatesOf(element, budget);
    if (!states)
        return std::unexpected(states.error());
    return states->has(state);
}

AXResult<AtspiRef<AtspiAccessible>> AtspiSession::activeWindowOf(AtspiAccessible* application,
                                                                 const AtspiBudget& budget) {
    auto windows = atspiChildrenOf(application, budget);
    if (!windows)
        return std::unexpected(windows.error());
    for (auto& window : *windows) {
        auto role = atspiRoleOf(window.get(), budget);
        if (!role || !isAtspiWindowRole(*role))
            continue;
        auto active = hasState(window.get(), ATSPI_STATE_ACTIVE, budget);
        if (!active)
            return std::unexpected(active.error());
        if (*active)
            return std::move(window);
    }
    return AtspiRef<AtspiAccessible>();
}

AXResult<AtspiRef<AtspiAccessible>> AtspiSession::focusedElementOf(AtspiAccessible* application,
                                                                   const AtspiBudget& budget) {
    const AtspiObject& object = application->parent;
    if (!object.app || !object.app->bus_name)
        return std::unexpected(AXError::invalidUIElement);
    if (auto* remembered = focus_.focusOf(object.app->bus_name)) {
        auto focused = hasState(remembered, ATSPI_STATE_FOCUSED, budget);
        if (!focused && focused.error() != AXError::invalidUIElement)
            return std::unexpected(focused.error());
        if (focused && *focused)
            return atspiRetain(remembered);
        // A toolkit drops the focus of a window that loses the keyboard as a whole, and that is also what a keyboard
        // grab looks like (our hotkey held down, the window manager's menus): GTK then reports no active window and
        // no focused element. The application's last focus is still where its typing goes once the grab ends, as an
        // application's focused element stays while it is in the background; a move inside the window leaves the
        // window active, and drops the remembered focus. While another client holds the keyboard (a password prompt)
        // the typing goes there instead: then there is no focus to offer, and it is kept for after the grab.
        if (focused) {
            auto window = activeWindowOf(application, budget);
            if (!window)
                return std::unexpected(window.error());
            if (!*window && hasState(remembered, ATSPI_STATE_SHOWING, budget).value_or(false)) {
                if (keyboardGrabbedElsewhere_ && keyboardGrabbedElsewhere_())
                    return AtspiRef<AtspiAccessible>();
                return atspiRetain(remembered);
            }
        }
        focus_.forget(remembered);
    }
    // Nothing announced (the focus was there before the port started listening): the focused element of the active
    // window, which toolkits report only while their window has the keyboard.
    auto window = activeWindowOf(application, budget);
    if (!window || !*window)
        return window;
    auto found = atspiFindFocused(window->get(), budget);
    if (found && *found)
        focus_.remember(found->get());
    return found;
}

AXResult<AtspiRef<AtspiAccessible>> AtspiSession::focusedApplication(const AtspiBudget& budget) {
    if (auto* latest = focus_.latest()) {
        auto focused = hasState(latest, ATSPI_STATE_FOCUSED, budget);
        if (focused && *focused)
            return applicationOf(latest);
        if (focused || focused.error() == AXError::invalidUIElement)
            focus_.forget(latest);
    }
    AtspiRef<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop)
        return std::unexpected(AXError::cannotComplete);
    auto applications = atspiChildrenOf(desktop.get(), budget);
    if (!applications)
        return std::unexpected(applications.error());
    for (auto& application : *applications) {
        // An application that does not answer cannot be the one the user types into right now.
        auto window = activeWindowOf(application.get(), budget);
        if (window && *window)
            return std::move(application);
    }
    return AtspiRef<AtspiAccessible>();
}

void AtspiSession::refreshValueListener() {
    const bool wanted = observers_->wantsValueChanges();
    if (wanted && !valueListener_) {
        valueListener_ = atspi_event_listener_new(&AtspiSession::onValueEvent, this, nullptr);
        if (!atspi_event_listener_register(valueListener_, kSessionTextEvent, nullptr)) {
            g_object_unref(valueListener_);
            valueListener_ = nullptr;
        }
    } else if (!wanted && valueListener_) {
        static_cast<void>(atspi_event_listener_deregister(valueListener_, kSessionTextEvent, nullptr));
        g_object_unref(valueListener_);
        valueListener_ = nullptr;
    }
}

void AtspiSession::onValueEvent(AtspiEvent* event, void* session) {
    if (event->source)
        static_cast<AtspiSession*>(session)->notifyLater(event->source, std::string(ax_notification::valueChanged));
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void AtspiSession::notifyLater(AtspiAccessible* element, std::string notification) {
    poster_.post([this, element = std::shared_ptr<AtspiAccessible>(atspiRetain(element).release(), AtspiUnref()),
                  notification = std::move(notification)] { notifyObservers(element.get(), notification); });
}

void AtspiSession::notifyObservers(AtspiAccessible* element, const std::string& notification) {
    if (!started_)
        return;
    const AtspiBudget budget(AtspiLoop::Clock::now() + kSessionNotifyBudget);
    auto pid = processOf(element, budget);
    if (!pid)
        return;
    auto application = applicationOf(element);
    const auto applicationNode = application ? elements_.nodeOf(application.get()) : std::nullopt;
    auto interested = observers_->interested(*pid, elements_.nodeOf(element), applicationNode, notification);
    for (auto& observer : interested) {
        main_.post([observer, handle = elements_.handleFor(element, *pid), notification] {
            if (observer->alive)
                observer->callback(handle, notification);
        });
    }
}

} // namespace orvane::platform::linux_host
