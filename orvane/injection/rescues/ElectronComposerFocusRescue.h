#pragma once

#include "orvane/foundation/ChannelDefaults.h"
#include "orvane/injection/rescues/ElectronLandingBox.h"
#include "orvane/injection/rescues/FocusRescueAttemptOutcome.h"
#include "orvane/injection/targeting/HostFamilies.h"
#include "platform/Log.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace orvane::concurrency {
class Clocks;
}
namespace orvane::platform {
class Screens;
}

namespace orvane {

// Before a Command-V into one of three Electron chat applications, finds the message composer in the accessibility
// tree (walking up from the captured element to its window, else from the application) and gives it the keyboard
// focus by writing "AXFocused". It reports how the tree looked and where the composer lies on the displays, and the
// credibility of a paste into it; under the enforce policy a hard veto stops the focus write. The search is bounded
// by depth (0 to 14) and the elements' messaging timeouts. Main thread.
class ElectronComposerFocusRescue {
public:
    // How `attempt` treats the focus write, derived from the landing policy.
    enum class WriteMode : std::uint8_t { write = 0, noWrite = 1, writeUnlessVetoed = 2 };

    struct Target {
        std::optional<std::string> bundle;
        std::int32_t pid = 0;
        std::optional<platform::AXElement> captured;
        std::optional<std::string> capturedRole;
        std::optional<std::string> capturedSubrole;
    };

    ElectronComposerFocusRescue(platform::Accessibility& accessibility, const platform::Screens& screens,
                                const concurrency::Clocks& clocks, const ChannelDefaults& defaults,
                                platform::Logger logger);

    // "com.anthropic.claudefordesktop", "com.openai.codex", "com.openai.chat".
    static const HostFamilySet& supportedBundleIDs();
    static WriteMode writeModeFor(ElectronPastePolicyState policy);

    // `probe` and `summary` are reset first and filled whenever the search ran.
    FocusRescueAttemptOutcome attempt(const Target& target, WriteMode mode, ComposerTreeProbe& probe,
                                      AXGeoProbeSummary& summary);
    // The legacy entry: always writes; true when the composer was found and focused.
    bool rescueFocus(const Target& target, ComposerTreeProbe& probe, AXGeoProbeSummary& summary);
    // For a captured text element: where it lies in its window and whether anything marks it as a search box.
    DirectComposerProbeResult probeDirectComposer(const std::optional<platform::AXElement>& captured, std::int32_t pid,
                                                  const std::optional<std::string>& capturedRole,
                                                  const std::optional<std::string>& capturedSubrole);

private:
    struct Diagnostics;
    struct Hit;

    std::optional<std::string> notApplicableReason(const Target& target) const;
    std::optional<Hit> search(const Target& target, Diagnostics& diag, ComposerTreeProbe& probe,
                              AXGeoProbeSummary& summary);
    platform::AXElement walkUpToWindow(const platform::AXElement& start, Diagnostics& diag);
    std::optional<platform::AXElement> findWritableComposer(const platform::AXElement& element, int depth,
                                                            Diagnostics& diag);
    bool focusCandidate(const platform::AXElement& candidate, const Target& target, const std::string& strategy,
                        const Diagnostics& diag);
    AXGeoTri readTri(const platform::AXElement& element, std::string_view attribute);
    void screenGeometry(Diagnostics& diag) const;

    platform::Accessibility& accessibility_;
    const platform::Screens& screens_;
    const concurrency::Clocks& clocks_;
    const ChannelDefaults& defaults_;
    platform::Logger logger_;
};

} // namespace orvane
