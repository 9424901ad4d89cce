#pragma once

#include "platform/Accessibility.h"

#include <string_view>

typedef struct _GError GError;

namespace orvane::platform::linux_host {

// The port's error for a failed libatspi call. libatspi reports an application that has gone as its own error,
// and a D-Bus failure (a time-out among them) with the D-Bus message: a call that got no answer in time cannot
// complete, an element whose application or object is gone is invalid, a method the element lacks is unsupported.
AXError axErrorOfAtspi(const GError* error);

// The port's error for a failed D-Bus call, by the error's name.
AXError axErrorOfDBus(std::string_view name);

} // namespace orvane::platform::linux_host
