/*
 * Maps the sound server's sources and sinks to AudioObjectIds and runs introspection queries on
 * them. Each query first makes sure of a connection, then issues one request whose callback
 * (collect, or the lambda in defaults) fills a struct on the caller's stack and signals at the
 * end, and awaits it. run turns the outcome into a status: no server gives notRunning, while a
 * failed or timed-out request or a server error gives unspecified. The exception is a missing
 * device in a lookup, which yields an empty list. single then narrows a lookup to its first match
 * or none.
 */
#include "platform/linux/media/PulseDevices.h"

#include "platform/linux/media/PulseConnection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/proplist.h>

#include <cstring>
#include <functional>
#include <string_view>

namespace orvane::platform::linux_host::PulseDevices {

namespace {

// Bit 30 marks a source and bit 31 a sink, and the low 30 bits carry the server's index. For
// example, source 0 becomes 0x4000'0000 and sink 3 becomes 0x8000'0003, so no id is 0.
constexpr AudioObjectId kSourceTag = 0x4000'0000;
constexpr AudioObjectId kSinkTag = 0x8000'0000;
constexpr std::uint32_t kIndexMask = 0x3FFF'FFFF;

// An empty view for a missing proplist or key, so comparisons against it simply fail.
std::string_view property(const pa_proplist* properties, const char* key) {
    const char* value = properties ? pa_proplist_gets(properties, key) : nullptr;
    return value ? std::string_view(value) : std::string_view();
}

template <class RawInfo>
Info makeInfo(Kind kind, const RawInfo& raw) {
    Info info;
    info.kind = kind;
    info.index = raw.index;
    info.name = raw.name ? raw.name : "";
    // A missing or empty description falls back to the device's name.
    info.description = raw.description && *raw.description ? raw.description : info.name;
    info.transportType = transportType(raw.proplist);
    info.format = AudioStreamFormat{.sampleRate = static_cast<double>(raw.sample_spec.rate),
                                    .channelCount = raw.sample_spec.channels};
    return info;
}

// One request's answers: the devices it reported and the server's error, if any.
struct Query {
    PulseConnection* connection;
    std::vector<Info> found;
    int error = 0;
};

// Runs once per device with eol 0, then once more with eol 1 at the end of the list, or with a
// negative eol on error. A device whose index reaches into the tag bits is skipped, since its id
// would not decode back to it. Only the final call signals, which wakes the waiter to see the
// finished operation.
template <class RawInfo, Kind kind>
void collect(pa_context* context, const RawInfo* raw, int eol, void* userdata) {
    auto* query = static_cast<Query*>(userdata);
    if (eol < 0)
        query->error = pa_context_errno(context);
    else if (eol == 0 && raw && (raw->index & ~kIndexMask) == 0)
        query->found.push_back(makeInfo(kind, *raw));
    if (eol != 0)
        query->connection->signal();
}

AudioResult<std::vector<Info>>
run(PulseConnection& connection, const std::function<pa_operation*(pa_context*, Query&)>& request, bool allowMissing) {
    if (!connection.ensureConnected())
        return std::unexpected(AudioHardwareStatus::notRunning);
    // The query lives on this stack; await cancels a request still pending, so the callback cannot
    // reach it after run returns.
    Query query{&connection, {}, 0};
    if (!connection.await(request(connection.context(), query)))
        return std::unexpected(AudioHardwareStatus::unspecified);
    // For lookups, PA_ERR_NOENTITY means no such device; it yields an empty list, which single
    // turns into none.
    if (query.error != 0 && !(allowMissing && query.error == PA_ERR_NOENTITY))
        return std::unexpected(AudioHardwareStatus::unspecified);
    return std::move(query.found);
}

AudioResult<std::optional<Info>> single(AudioResult<std::vector<Info>> found) {
    if (!found)
        return std::unexpected(found.error());
    // A lookup that reported no device gives none rather than an error.
    if (found->empty())
        return std::optional<Info>();
    return std::optional<Info>(std::move(found->front()));
}

} // namespace

AudioObjectId deviceId(Kind kind, std::uint32_t index) {
    // The index is masked to 30 bits. For example, sink index 0x4000'0001 gives the same id as
    // sink index 1.
    return (kind == Kind::source ? kSourceTag : kSinkTag) | (index & kIndexMask);
}

// Only exactly one tag bit passes. An id of 0, or one with both tags set (0xC000'0000), gives
// none.
std::optional<std::pair<Kind, std::uint32_t>> decode(AudioObjectId device) {
    if ((device & ~kIndexMask) == kSourceTag)
        return std::pair{Kind::source, device & kIndexMask};
    if ((device & ~kIndexMask) == kSinkTag)
        return std::pair{Kind::sink, device & kIndexMask};
    return std::nullopt;
}

std::uint32_t transportType(const pa_proplist* properties) {
    // The device class is checked before the bus, so a monitor of a Bluetooth or USB output counts
    // as virtual.
    const auto deviceClass = property(properties, PA_PROP_DEVICE_CLASS);
    if (deviceClass == "monitor" || deviceClass == "abstract" || deviceClass == "filter")
        return AudioTransportType::virtualDevice;
    const auto bus = property(properties, PA_PROP_DEVICE_BUS);
    if (bus == "bluetooth")
        return AudioTransportType::bluetooth;
    if (bus == "usb")
        return AudioTransportType::usb;
    if (bus == "firewire")
        return AudioTransportType::fireWire;
    // The "internal" form factor is consulted only when the bus is none of the ones named above.
    if (bus == "pci" || bus == "isa" || bus == "platform" ||
        property(properties, PA_PROP_DEVICE_FORM_FACTOR) == "internal")
        return AudioTransportType::builtIn;
    return AudioTransportType::unknown;
}

AudioResult<std::vector<Info>> list(PulseConnection& connection, Kind kind) {
    return run(
        connection,
        [kind](pa_context* context, Query& query) {
            return kind == Kind::source
                       ? pa_context_get_source_info_list(context, &collect<pa_source_info, Kind::source>, &query)
                       : pa_context_get_sink_info_list(context, &collect<pa_sink_info, Kind::sink>, &query);
        },
        false);
}

AudioResult<std::optional<Info>> byIndex(PulseConnection& connection, Kind kind, std::uint32_t index) {
    return single(run(
        connection,
        [kind, index](pa_context* context, Query& query) {
            return kind == Kind::source
                       ? pa_context_get_source_info_by_index(context, index, &collect<pa_source_info, Kind::source>,
                                                             &query)
                       : pa_context_get_sink_info_by_index(context, index, &collect<pa_sink_info, Kind::sink>, &query);
        },
        true));
}

AudioResult<std::optional<Info>> byName(PulseConnection& connection, Kind kind, const std::string& name) {
    // The server takes an empty name as "the default device"; an empty uid names nothing.
    if (name.empty())
        return std::optional<Info>();
    return single(run(
        connection,
        [kind, &name](pa_context* context, Query& query) {
            return kind == Kind::source ? pa_context_get_source_info_by_name(
                                              context, name.c_str(), &collect<pa_source_info, Kind::source>, &query)
                                        : pa_context_get_sink_info_by_name(context, name.c_str(),
                                                                           &collect<pa_sink_info, Kind::sink>, &query);
        },
        true));
}

AudioResult<Defaults> defaults(PulseConnection& connection) {
    if (!connection.ensureConnected())
        return std::unexpected(AudioHardwareStatus::notRunning);
    // Null default names from the server are stored as "". If the request yields no info, both
    // stay empty, but await still decides success.
    struct ServerQuery {
        PulseConnection* connection;
        Defaults defaults;
    } query{&connection, {}};
    auto* operation = pa_context_get_server_info(
        connection.context(),
        [](pa_context*, const pa_server_info* info, void* userdata) {
            auto* query = static_cast<ServerQuery*>(userdata);
            if (info) {
                query->defaults.source = info->default_source_name ? info->default_source_name : "";
                query->defaults.sink = info->default_sink_name ? info->default_sink_name : "";
            }
            query->connection->signal();
        },
        &query);
    if (!connection.await(operation))
        return std::unexpected(AudioHardwareStatus::unspecified);
    return query.defaults;
}

} // namespace orvane::platform::linux_host::PulseDevices
