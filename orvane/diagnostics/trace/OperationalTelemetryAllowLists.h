#pragma once

#include "orvane/diagnostics/trace/AllowList.h"

#include <string>
#include <string_view>

namespace orvane {

// The fixed vocabularies that keep the session trace content-free: an event is stored only with a listed event and
// state name, and its details and metadata keep only listed keys with values of listed forms. Every list is built once,
// on first use, and read from any thread.

// What an event name outside allowedTraceEventNames is stored as.
inline constexpr std::string_view kOperationalEventName = "operational_event";

// The event name itself when it is listed, else "operational_event".
std::string allowListedTraceEventName(std::string_view eventName);
// The state trace name itself when it is listed, else "redacted_unknown".
std::string allowListedTraceStateName(std::string_view stateName);

// The only event names a stored event may carry; "operational_event" is one of them, so a mapped name passes again.
const AllowList& allowedTraceEventNames();
// The trace names of the session states.
const AllowList& allowedTraceStateNames();
// Keys whose value is kept only as a finite, non-negative number: the client timing keys and the trace's own.
const AllowList& allowedTraceNumericKeys();

// Value lists of the details parser; each guards the values of the keys named.
const AllowList& allowedInjectionMethodNames();  // the bare first token; "method", "injection_method"
const AllowList& allowedInjectionOutcomeNames(); // "outcome", "injection_outcome"
const AllowList& allowedErrorCategories();       // "error_category"
const AllowList& allowedErrorCodes();            // "error_code": the categories and a few codes more
const AllowList& allowedCapturePaths();          // "capture_path"
const AllowList& allowedStartupModes();          // "startup_mode"
const AllowList& allowedStopStages();            // "stop_stage"
const AllowList& allowedThermalStates();         // "thermal_state"
const AllowList& allowedSelectionModes();        // "selection_mode"
// "source" of "hotkey_monitor_refresh_requested" only: which of the program's occasions asked for the refresh.
const AllowList& allowedHotkeyRefreshSources();
const AllowList& allowedDeviceAvailabilities(); // "requested_device", "default_input"
const AllowList& allowedTransportClasses();     // "transport_class"
const AllowList& allowedSignalClasses();        // "signal_class"
const AllowList& allowedStopReasons();          // "stop_reason"
const AllowList& allowedPermissionStatuses();   // "status"
const AllowList& allowedMemoryActions();        // "memory_action"
const AllowList& allowedAdmissionReasons();     // "admission_reason"

// Keys (not values): their value must be "true" or "false".
const AllowList& allowedBooleanDetailKeys();
// Keys (not values) that, besides a number, may hold "missed" or "not_scheduled".
const AllowList& allowedProbeDelayKeys();
// Events whose details also admit the memory counters.
const AllowList& memoryTraceEventNames();
// Memory counter keys with unsigned integer values.
const AllowList& allowedMemoryByteKeys();
const AllowList& allowedMemoryCounterKeys();

} // namespace orvane
