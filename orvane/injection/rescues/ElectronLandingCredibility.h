#pragma once

#include "orvane/injection/rescues/AXGeoProbeSummary.h"
#include "platform/Geometry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// Whether a composer the Electron focus rescue found is a credible place for a paste: the reasons a paste into it
// would be suspicious (a search box, a disabled or off-screen element, a sliver of a frame). Pure.
struct ElectronLandingCredibility {
    struct Input {
        std::optional<std::string> role = std::nullopt;
        std::optional<std::string> rawRoleDescription = std::nullopt;
        std::optional<std::string> subrole = std::nullopt;
        std::optional<std::string> identifier = std::nullopt;
        AXGeoTri enabled = AXGeoTri::n;
        std::optional<platform::Rect> frame = std::nullopt;
        AXGeoOnScreen onScreen = AXGeoOnScreen::na;
    };

    // `wouldVeto` with a non-empty list of reasons, or plausible.
    class Verdict {
    public:
        static Verdict plausible() { return Verdict({}); }
        static Verdict wouldVeto(std::vector<std::string> reasons) { return Verdict(std::move(reasons)); }
        // Plausible for an absent list.
        static Verdict from(const std::optional<std::vector<std::string>>& reasons) {
            return reasons ? wouldVeto(*reasons) : plausible();
        }

        bool isPlausible() const { return reasons_.empty(); }
        const std::vector<std::string>& reasons() const { return reasons_; }

        friend bool operator==(const Verdict&, const Verdict&) = default;

    private:
        explicit Verdict(std::vector<std::string> reasons) : reasons_(std::move(reasons)) {}
        std::vector<std::string> reasons_;
    };

    // The reasons in their fixed order; none when the input is plausible (a returned list is never empty).
    static std::optional<std::vector<std::string>> evaluate(const Input& input);
    // Whether the reasons hold one that stops a focus write under the enforce policy.
    static bool hasHardVeto(const std::optional<std::vector<std::string>>& reasons);
    // The reasons joined by ",", or "none".
    static std::string reasonsText(const std::optional<std::vector<std::string>>& reasons);
    static bool isHardVetoReason(std::string_view reason);
};

// The geometric reading of a composer inside its window for the direct composer probe: a composer sits near the
// bottom of its window and spans at least half its width. Pure.
struct ElectronLandingDirectComposerProbe {
    enum class Verdict { composerLike, suspectForeign, unknown };

    static Verdict verdict(const std::optional<platform::Rect>& element, const std::optional<platform::Rect>& window,
                           AXGeoOnScreen onScreen);
    // "elem=WxH,win=WxH,gap=G,wR=R.RR", with "-" for what is missing.
    static std::string geoToken(const std::optional<platform::Rect>& element,
                                const std::optional<platform::Rect>& window);
};
std::string_view rawValue(ElectronLandingDirectComposerProbe::Verdict verdict);
std::optional<ElectronLandingDirectComposerProbe::Verdict> directComposerProbeVerdictFromRaw(std::string_view raw);

} // namespace orvane
