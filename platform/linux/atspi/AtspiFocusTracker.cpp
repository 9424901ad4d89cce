#include "platform/linux/atspi/AtspiFocusTracker.h"

namespace orvane::platform::linux_host {

namespace {

constexpr const char* kFocusEvent = "object:state-changed:focused";

const char* trackerBusOf(AtspiAccessible* element) {
    const AtspiObject& object = element->parent;
    return object.app && object.app->bus_name ? object.app->bus_name : nullptr;
}

} // namespace

AtspiFocusTracker::~AtspiFocusTracker() {
    stop();
}

std::optional<std::string> AtspiFocusTracker::start() {
    listener_ = atspi_event_listener_new(&AtspiFocusTracker::onFocusEvent, this, nullptr);
    GError* error = nullptr;
    if (!atspi_event_listener_register(listener_, kFocusEvent, &error)) {
        std::string reason = error && error->message ? error->message : "refused";
        g_clear_error(&error);
        g_object_unref(listener_);
        listener_ = nullptr;
        return "cannot listen to focus events: " + reason;
    }
    return std::nullopt;
}

void AtspiFocusTracker::stop() {
    if (listener_) {
        static_cast<void>(atspi_event_listener_deregister(listener_, kFocusEvent, nullptr));
        g_object_unref(listener_);
        listener_ = nullptr;
    }
    byApplication_.clear();
    latestApplication_.clear();
}

void AtspiFocusTracker::onFocusEvent(AtspiEvent* event, void* tracker) {
    // The event is ours to free; its source is a reference of its own.
    if (event->source)
        static_cast<AtspiFocusTracker*>(tracker)->focusChanged(event->source, event->detail1 != 0);
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void AtspiFocusTracker::focusChanged(AtspiAccessible* source, bool gained) {
    // A loss is not forgotten here: it is also what a toolkit reports while another client grabs the keyboard, and
    // the element stays its application's last focus until another one gains it. Callers judge it by its live state.
    if (!gained)
        return;
    remember(source);
    if (focusGained_)
        focusGained_(source);
}

AtspiAccessible* AtspiFocusTracker::focusOf(std::string_view busName) const {
    auto found = byApplication_.find(busName);
    return found == byApplication_.end() ? nullptr : found->second.get();
}

AtspiAccessible* AtspiFocusTracker::latest() const {
    return focusOf(latestApplication_);
}

void AtspiFocusTracker::remember(AtspiAccessible* element) {
    const char* bus = trackerBusOf(element);
    if (!bus)
        return;
    // Applications that quit leave their last focus behind; libatspi cuts such elements off their application.
    std::erase_if(byApplication_, [](const auto& entry) { return !trackerBusOf(entry.second.get()); });
    byApplication_[bus] = atspiRetain(element);
    latestApplication_ = bus;
}

void AtspiFocusTracker::forget(AtspiAccessible* element) {
    const char* bus = trackerBusOf(element);
    if (!bus)
        return;
    auto found = byApplication_.find(std::string_view(bus));
    if (found != byApplication_.end() && atspiSameObject(found->second.get(), element))
        byApplication_.erase(found);
}

} // namespace orvane::platform::linux_host
