#pragma once

#include "orvane/injection/routes/DeliveryContext.h"
#include "orvane/injection/routes/DeliveryRouteRecords.h"
#include "orvane/injection/targeting/FocusedElementCapture.h"
#include "orvane/injection/targeting/InsertionPlanningRecords.h"
#include "orvane/injection/targeting/TerminalBlindEligibility.h"
#include "orvane/injection/targeting/TextInjectionResult.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The checks the paste routes run right before their Command-V. Each guard returns nothing when the paste may go out
// and otherwise exactly one short snake-case reason; platform failures become reasons, never errors. Every read is
// bounded by a short messaging time-out. Main thread.

// The frontmost application now; none when there is none.
std::optional<FrontmostApplicationIdentity> frontmostApplicationIdentity(const platform::Workspace& workspace);

// A terminal, an editor with an integrated terminal, or a JetBrains IDE; never a remote session.
bool isTerminalHost(std::string_view bundleIdentifier);
// The same for a captured target, which also counts as a terminal host when the platform knows its application as a
// terminal.
bool isTerminalHost(const FocusedElementCapture& target);
// With terminal input permitted only a terminal host with a terminal fallback surface; otherwise anything but the
// file manager and terminals.
bool hostSurfaceAllowsCommandV(const std::optional<std::string>& bundleIdentifier, HostSurface fallbackSurface,
                               bool permitsTerminalInput);
bool hostSurfaceAllowsCommandV(const FocusedElementCapture& target, HostSurface fallbackSurface,
                               bool permitsTerminalInput);

// The terminal blind paste's guard: "flag_off", "bundle_missing", "host_surface_unsafe", "ax_untrusted",
// "secure_input", "cancelled", "process_exited" or "frontmost_changed", in that order.
std::optional<std::string> preCommandVGuard(const DeliveryContext& context, const FocusedElementCapture& target,
                                            const TerminalBlindEligibility& eligibility,
                                            const std::shared_ptr<InjectionCancellationToken>& token);

// The unknown-host blind paste's guard on the focused window and field, against the window and role of the press.
std::optional<std::string> unknownHostDispatchGuard(const DeliveryContext& context, const FocusedElementCapture& target,
                                                    const std::optional<platform::AXElement>& pressWindow,
                                                    const std::optional<std::string>& pressRole);

// Reads the focused element of `pid` under 50 ms time-outs and names a secure field or a terminal surface.
BlindPastePositiveDangerCheck checkBlindPastePositiveDanger(const DeliveryContext& context, std::int32_t pid);
std::optional<std::string> positiveDangerReason(const std::optional<std::string>& role,
                                                const std::optional<std::string>& subrole,
                                                const std::optional<std::string>& roleDescription,
                                                const std::optional<std::string>& identifier);

// Trust, the frontmost application and secure input, just before a blind Command-V or typed Space.
std::optional<std::string> blindPastePrePasteRecheck(const DeliveryContext& context,
                                                     const FocusedElementCapture& target);

// The clipboard still holds exactly what the route wrote, at the change count it read after writing.
bool pasteboardStillHoldsTranscript(const platform::Pasteboard& pasteboard, std::int64_t changeCountAfterWrite,
                                    std::string_view transcript);

// The result of a route whose dictation was cancelled with Escape before anything went out.
TextInjectionResult abortForEscapeCancel();

} // namespace orvane
