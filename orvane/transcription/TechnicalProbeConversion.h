#pragma once

#include "orvane/diagnostics/report/DictationTechnicalProbe.h"
#include "orvane/transcription/EndpointProbeRecords.h"

#include <string>
#include <string_view>

namespace orvane {

// One entry of the selector's probe history as the technical report lists it, under the label of the candidate whose
// history keeps it: "hetzner" and "hetzner-direct" are the direct route, "cloud-run" the managed proxy, anything else
// (letter case included) unknown; the latency is clamped to 0...30,000 ms and a status outside 100...599 is dropped.
DictationTechnicalProbe technicalProbeFromHistoryEntry(const EndpointProbeHistoryEntry& entry, std::string_view label);

// "2026-12-14T05:33:23Z" for a date (seconds since 2001), whole seconds rounded down.
std::string iso8601Text(ReferenceDate date);

} // namespace orvane
