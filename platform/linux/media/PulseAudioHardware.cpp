/*
 * Presents the sound server's sources and sinks as device ids over one PulseConnection. Each query
 * does a synchronous lookup under the connection's lock, and an absent server or device becomes an
 * empty list, kAudioObjectUnknown or badObject. Once the connection comes up, connected subscribes
 * to source, sink and server events, whose callbacks run on the loop's thread and end in notify.
 * notify copies the matching registrations under the listeners mutex and posts each one to its own
 * executor. defaultSource_ and defaultSink_ keep the defaults last seen, so that a server event
 * reports only the default that actually moved.
 */
#include "platform/linux/media/PulseAudioHardware.h"

#include "platform/linux/media/PulseDevices.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>

namespace orvane::platform::linux_host {

namespace {

using PulseDevices::Kind;

// Decodes the id into kind and index, looks the device up and hands its info to read. An
// undecodable id, a device the server no longer lists and a server that is not running all give
// badObject; any other lookup error passes through unchanged.
template <class T>
AudioResult<T> ofDevice(PulseConnection& connection, AudioObjectId device,
                        const std::function<T(const PulseDevices::Info&)>& read) {
    auto decoded = PulseDevices::decode(device);
    if (!decoded)
        return std::unexpected(AudioHardwareStatus::badObject);
    // No ensureConnected here: without a connection the lookup reports notRunning, which the check
    // below turns into badObject. The lock stays held while read runs.
    PulseConnection::Lock lock(connection);
    auto info = PulseDevices::byIndex(connection, decoded->first, decoded->second);
    if (!info)
        return std::unexpected(info.error() == AudioHardwareStatus::notRunning ? AudioHardwareStatus::badObject
                                                                               : info.error());
    if (!*info)
        return std::unexpected(AudioHardwareStatus::badObject);
    return read(**info);
}

} // namespace

PulseAudioHardware::PulseAudioHardware() : PulseAudioHardware(Options{}) {}

PulseAudioHardware::PulseAudioHardware(Options options)
    : connection_(PulseConnection::Options{.server = std::move(options.server), .clientName = "Orvane devices"}) {
    // Both handlers capture this. connection_ is the last member declared, so it is destroyed
    // before defaultSource_, defaultSink_ and listeners_, which the handlers touch.
    connection_.setConnectedHandler([this](pa_context* context) { connected(context); });
    connection_.setLostHandler([this] { lost(); });
}

PulseAudioHardware::~PulseAudioHardware() = default;

AudioResult<std::vector<AudioObjectId>> PulseAudioHardware::devices() {
    PulseConnection::Lock lock(connection_);
    // Without a server there are no devices, so this is an empty list rather than an error.
    if (!connection_.ensureConnected())
        return std::vector<AudioObjectId>{};
    std::vector<AudioObjectId> ids;
    // Each id carries its kind, so a source and a sink with the same server index still get
    // different ids.
    for (auto kind : {Kind::source, Kind::sink}) {
        auto found = PulseDevices::list(connection_, kind);
        // A failed listing fails the whole call, and any sources already collected are dropped.
        if (!found)
            return std::unexpected(found.error());
        for (const auto& info : *found)
            ids.push_back(PulseDevices::deviceId(kind, info.index));
    }
    return ids;
}

namespace {

// Asks the server for its default names, then resolves the name of the wanted kind. A default that
// the lookup does not find gives kAudioObjectUnknown, the same as having no server.
AudioResult<AudioObjectId> defaultDevice(PulseConnection& connection, Kind kind) {
    PulseConnection::Lock lock(connection);
    if (!connection.ensureConnected())
        return kAudioObjectUnknown;
    auto names = PulseDevices::defaults(connection);
    if (!names)
        return std::unexpected(names.error());
    auto info = PulseDevices::byName(connection, kind, kind == Kind::source ? names->source : names->sink);
    if (!info)
        return std::unexpected(info.error());
    return *info ? PulseDevices::deviceId(kind, (*info)->index) : kAudioObjectUnknown;
}

} // namespace

AudioResult<AudioObjectId> PulseAudioHardware::defaultInputDevice() {
    return defaultDevice(connection_, Kind::source);
}

AudioResult<AudioObjectId> PulseAudioHardware::defaultOutputDevice() {
    return defaultDevice(connection_, Kind::sink);
}

// The uid is the server name. Sources are searched before sinks, so a name that exists as both
// resolves to the source.
AudioResult<AudioObjectId> PulseAudioHardware::deviceForUid(std::string_view uid) {
    PulseConnection::Lock lock(connection_);
    if (!connection_.ensureConnected())
        return kAudioObjectUnknown;
    for (auto kind : {Kind::source, Kind::sink}) {
        auto info = PulseDevices::byName(connection_, kind, std::string(uid));
        if (!info)
            return std::unexpected(info.error());
        if (*info)
            return PulseDevices::deviceId(kind, (*info)->index);
    }
    return kAudioObjectUnknown;
}

AudioResult<std::string> PulseAudioHardware::deviceUid(AudioObjectId device) {
    return ofDevice<std::string>(connection_, device, [](const auto& info) { return info.name; });
}

AudioResult<std::string> PulseAudioHardware::deviceName(AudioObjectId device) {
    return ofDevice<std::string>(connection_, device, [](const auto& info) { return info.description; });
}

AudioResult<std::uint32_t> PulseAudioHardware::transportType(AudioObjectId device) {
    return ofDevice<std::uint32_t>(connection_, device, [](const auto& info) { return info.transportType; });
}

// A source counts as one input stream and a sink as none.
AudioResult<std::uint32_t> PulseAudioHardware::inputStreamCount(AudioObjectId device) {
    return ofDevice<std::uint32_t>(connection_, device,
                                   [](const auto& info) { return info.kind == Kind::source ? 1u : 0u; });
}

// A device that is gone yields a badObject error, not false.
AudioResult<bool> PulseAudioHardware::isAlive(AudioObjectId device) {
    return ofDevice<bool>(connection_, device, [](const auto&) { return true; });
}

AudioResult<concurrency::Subscription> PulseAudioHardware::addListener(AudioHardwareProperty property,
                                                                       AudioObjectId device,
                                                                       concurrency::Executor& deliverOn,
                                                                       Listener listener) {
    // Liveness can only be watched on a device that exists now.
    if (property == AudioHardwareProperty::deviceIsAlive) {
        auto alive = isAlive(device);
        if (!alive)
            return std::unexpected(AudioHardwareStatus::badObject);
    } else {
        // Connects, so that the server's events reach this listener from now on.
        PulseConnection::Lock lock(connection_);
        (void)connection_.ensureConnected();
    }
    // The flag is shared by the registration, the subscription and every posted delivery, so
    // cancelling also stops a delivery that is already queued.
    auto active = std::make_shared<std::atomic<bool>>(true);
    std::uint64_t key;
    {
        std::lock_guard lock(listeners_->mutex);
        // Keys only increase, so an erased key is never given out again.
        key = listeners_->next++;
        listeners_->entries.emplace(key, Registration{property, device, &deliverOn, std::move(listener), active});
    }
    // The subscription holds the listener set only weakly. If the hardware is already gone when it
    // is cancelled, only the flag is cleared.
    return concurrency::Subscription([weak = std::weak_ptr<Listeners>(listeners_), key, active] {
        active->store(false);
        if (auto listeners = weak.lock()) {
            std::lock_guard lock(listeners->mutex);
            listeners->entries.erase(key);
        }
    });
}

// An empty device matches every registration of the property; lost relies on this to reach every
// liveness listener.
void PulseAudioHardware::notify(AudioHardwareProperty property, std::optional<AudioObjectId> device) {
    std::vector<std::tuple<concurrency::Executor*, Listener, std::shared_ptr<std::atomic<bool>>>> targets;
    {
        std::lock_guard lock(listeners_->mutex);
        for (const auto& [key, entry] : listeners_->entries)
            if (entry.property == property && (!device || entry.device == *device))
                targets.emplace_back(entry.deliverOn, entry.listener, entry.active);
    }
    // Deliveries are posted after the mutex is released, from the copies taken under it.
    for (auto& [executor, listener, active] : targets)
        executor->post([listener = std::move(listener), active = std::move(active)] {
            // This is checked when the delivery runs, so a cancellation between posting and
            // running suppresses the call.
            if (active->load())
                listener();
        });
}

// Runs on the loop's thread each time a connection comes up, and passes this as the callback's
// user data.
void PulseAudioHardware::connected(pa_context* context) {
    pa_context_set_subscribe_callback(
        context,
        [](pa_context*, pa_subscription_event_type_t event, std::uint32_t index, void* self) {
            auto* hardware = static_cast<PulseAudioHardware*>(self);
            const unsigned facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
            const unsigned type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
            if (facility == PA_SUBSCRIPTION_EVENT_SERVER)
                hardware->serverChanged();
            else
                hardware->deviceEvent(facility, type, index);
        },
        this);
    auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK |
                                                    PA_SUBSCRIPTION_MASK_SERVER);
    // No completion callback is needed, so the operation is released at once.
    if (auto* operation = pa_context_subscribe(context, mask, nullptr, nullptr))
        pa_operation_unref(operation);
    // Clearing the baselines first makes the answer below a new baseline. A default that changed
    // while disconnected is therefore not reported here; lost has already notified for it.
    defaultSource_.reset();
    defaultSink_.reset();
    serverChanged(); // learns the defaults to compare later changes against
}

void PulseAudioHardware::serverChanged() {
    auto* context = connection_.context();
    // A null context means there is no connection, so no query is made.
    if (!context)
        return;
    auto* operation = pa_context_get_server_info(
        context,
        [](pa_context*, const pa_server_info* info, void* self) {
            if (!info)
                return;
            auto* hardware = static_cast<PulseAudioHardware*>(self);
            // A missing name becomes the empty string, so a default that disappears counts as a
            // change. For example, a baseline of "mic-a" and an answer of "" sets sourceMoved.
            const std::string source = info->default_source_name ? info->default_source_name : "";
            const std::string sink = info->default_sink_name ? info->default_sink_name : "";
            // The first answer after connecting only sets the baseline.
            const bool sourceMoved = hardware->defaultSource_ && *hardware->defaultSource_ != source;
            // Each default is compared on its own: if only the sink changed, only
            // defaultOutputDevice listeners hear it.
            const bool sinkMoved = hardware->defaultSink_ && *hardware->defaultSink_ != sink;
            hardware->defaultSource_ = source;
            hardware->defaultSink_ = sink;
            if (sourceMoved)
                hardware->notify(AudioHardwareProperty::defaultInputDevice);
            if (sinkMoved)
                hardware->notify(AudioHardwareProperty::defaultOutputDevice);
        },
        this);
    if (operation)
        pa_operation_unref(operation);
}

// Only removals and additions are reported; change events are ignored. A removal tells the
// liveness listeners of that exact id, rebuilt from kind and index the same way the listing builds
// it.
void PulseAudioHardware::deviceEvent(unsigned facility, unsigned type, std::uint32_t index) {
    if (facility != PA_SUBSCRIPTION_EVENT_SOURCE && facility != PA_SUBSCRIPTION_EVENT_SINK)
        return;
    const auto kind = facility == PA_SUBSCRIPTION_EVENT_SOURCE ? Kind::source : Kind::sink;
    if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
        notify(AudioHardwareProperty::deviceIsAlive, PulseDevices::deviceId(kind, index));
        notify(AudioHardwareProperty::devices);
    } else if (type == PA_SUBSCRIPTION_EVENT_NEW) {
        notify(AudioHardwareProperty::devices);
    }
}

// Clearing the baselines lets the next connection start fresh, and notifying without a device
// reaches every device's liveness listeners.
void PulseAudioHardware::lost() {
    // The server went away, and every device with it.
    defaultSource_.reset();
    defaultSink_.reset();
    notify(AudioHardwareProperty::deviceIsAlive);
    notify(AudioHardwareProperty::devices);
    notify(AudioHardwareProperty::defaultInputDevice);
    notify(AudioHardwareProperty::defaultOutputDevice);
}

} // namespace orvane::platform::linux_host
