#pragma once

#include "platform/audio/AudioHardware.h"
#include "platform/audio/AudioInputUnit.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct pa_context;
struct pa_proplist;

namespace orvane::platform::linux_host {

class PulseConnection;

// How the sound server's sources (inputs) and sinks (outputs) appear as audio devices. Both kinds share one number
// space: the server numbers each kind from 0, so a tag bit tells them apart and keeps every number above 0.
namespace PulseDevices {

enum class Kind { source, sink };

struct Info {
    Kind kind = Kind::source;
    std::uint32_t index = 0;
    std::string name;        // the server's stable name: the device's uid
    std::string description; // the display name
    std::uint32_t transportType = AudioTransportType::unknown;
    AudioStreamFormat format;
};

AudioObjectId deviceId(Kind kind, std::uint32_t index);
// None for a number that names no source or sink.
std::optional<std::pair<Kind, std::uint32_t>> decode(AudioObjectId device);

// The transport type from the device's properties: monitors of outputs and devices without hardware behind them are
// virtual; otherwise the bus it hangs on.
std::uint32_t transportType(const pa_proplist* properties);

// Queries under the connection's lock. A failed request gives the status; a device that does not exist gives none.
[[nodiscard]] AudioResult<std::vector<Info>> list(PulseConnection& connection, Kind kind);
[[nodiscard]] AudioResult<std::optional<Info>> byIndex(PulseConnection& connection, Kind kind, std::uint32_t index);
[[nodiscard]] AudioResult<std::optional<Info>> byName(PulseConnection& connection, Kind kind, const std::string& name);
// The names of the default source and sink ("" when there is none).
struct Defaults {
    std::string source;
    std::string sink;
};
[[nodiscard]] AudioResult<Defaults> defaults(PulseConnection& connection);

} // namespace PulseDevices

} // namespace orvane::platform::linux_host
