#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/TimedAXRead.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvane::platform {
class Workspace;
}

namespace orvane {

// Flat, text-free descriptions of a captured target for support records and telemetry: the role and its class, how
// the capture was obtained, whether a Safari container could have been replaced by a composer, and for Electron
// applications whether their accessibility tree was switched on. Main thread.

// "none" without a role, "field", "window", "container" or "other".
std::string_view supportRoleClass(const std::optional<std::string>& role);
// "nil" without a role (or an empty one), "window_shaped", "container_shaped", "text_shaped" or "other".
std::string_view electronRoleShape(const std::optional<std::string>& role);
// "cap_captured_role", "cap_captured_role_class" and "cap_substitute_eligible".
DiagnosticFields captureRoleFields(const std::optional<std::string>& role,
                                   const std::optional<std::string>& bundleIdentifier);
// The role fields of the press role (else the role) plus "cap_capture_provenance"; fixed values without a capture.
DiagnosticFields captureProvenanceFields(const FocusedElementCapture* capture);

// The "electron_diag_" fields of a capture: the caller's reason, the role shape, whether the application is Electron,
// its AXManualAccessibility answer, and, when the running application still exists, how long ago it launched and
// its version.
DiagnosticFields electronDiagnosticFields(const AXReadContext& context, const platform::Workspace& workspace,
                                          const FocusedElementCapture& capture, std::string_view reason);

// The Chromium browsers (the family's table, under the name the capture and the rescues know it by).
inline const HostFamilySet& chromiumBrowserBundleIDs() {
    return chromiumBrowserHosts();
}
// The Chromium accessibility warm-up knows the same browsers under its own name: one table, two names.
inline const HostFamilySet& chromiumBundleIDs() {
    return chromiumBrowserHosts();
}

} // namespace orvane
