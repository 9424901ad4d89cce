#pragma once

#include "concurrency/Clocks.h"
#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/injection/rescues/ReprobeCandidateSnapshot.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "orvane/injection/targeting/TimedAXRead.h"
#include "platform/Geometry.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane {

// The rules the post-finalization re-probe, the messenger's readiness check and the clipboard paste route share:
// which targets are re-probed and why, where a messenger field lies (composer or search) by its geometry, and a
// snapshot-and-compare test of where a paste landed. Main thread.
struct PostFinalizationReprobeRuntime {
    enum class EntryReason {
        // The press target had no role or a container role: the field was never resolved.
        unresolvedPressTarget,
        // A messenger target that already was a text field at the press, re-probed to check it still is the one.
        telegramResolvedTextTarget
    };

    // The nine applications that are re-probed at all.
    static const HostFamilySet& postFinalizationReprobeBundles();
    static const HostFamilySet& safariBundleIdentifiers();
    // A re-probed application while the re-probe is on (Discord only with its smart insertion).
    static bool isReprobeEnabled(const std::optional<std::string>& bundle, const ChannelDefaults& defaults);

    // None: the target is not re-probed.
    static std::optional<EntryReason> entryReason(const std::optional<std::string>& bundle,
                                                  const std::optional<std::string>& pressRole);
    static bool isTelegramFieldTarget(const std::optional<std::string>& bundle, const std::optional<std::string>& role);

    // The text inputs under `root`, breadth first through the container roles, within `nodeLimit`, `depthLimit` and
    // `deadline` (continuous clock, tested before each element), with their value and character count before the
    // paste.
    static std::vector<ReprobeCandidateSnapshot> collectReprobeCandidates(const AXReadContext& context,
                                                                          const platform::AXElement& root,
                                                                          int nodeLimit, int depthLimit,
                                                                          concurrency::ContinuousInstant deadline);
    struct Landing {
        std::optional<std::string> role;
        std::string detail;
    };
    // Where `transcript` landed: the first snapshot whose value now holds it when it did not before (and either held
    // text before, or now reads the transcript followed only by white space); one detail item per snapshot read.
    static Landing verifyReprobeLanding(const AXReadContext& context,
                                        const std::vector<ReprobeCandidateSnapshot>& snapshots,
                                        const std::string& transcript, concurrency::ContinuousInstant deadline);
};

// "ok", "noValue", "apiDisabled", "attrUnsupported", "cannotComplete", "invalidElement", "failure", else "ax" and the
// code.
std::string axErrorLabel(platform::AXError error);

// The field lies within its window (4 points of slack) with its bottom edge in the window's lowest quarter: the
// messenger's composer surface.
bool rectInWindowLowerQuarter(const std::optional<platform::Rect>& field, const std::optional<platform::Rect>& window);
// Within its window with the whole field in the top quarter, its middle above the window's: the search surface.
bool rectInWindowUpperQuarter(const std::optional<platform::Rect>& field, const std::optional<platform::Rect>& window);
bool framesAreUsable(const std::optional<platform::Rect>& field, const std::optional<platform::Rect>& window);
bool framesNearlyEqual(const std::optional<platform::Rect>& a, const std::optional<platform::Rect>& b,
                       double tolerance);

} // namespace orvane
