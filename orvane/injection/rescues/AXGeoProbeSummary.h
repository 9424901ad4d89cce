#pragma once

#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "platform/Geometry.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace orvane {

// Geometry facts about the writable candidates the composer rescue meets in its walk: where each lies relative to
// the screens, whether its window lists it as visible, whether it is focused, enabled or hidden. They explain
// afterwards why a paste could or could not be proven, without recording any text. Raw texts are what telemetry
// shows; each enumeration can be made back from its raw text.

enum class AXGeoOnScreen { onscreen, offscreenBoth, offscreenOne, na };
enum class AXGeoVis { member, absent, unpopulated, notProbed };
enum class AXGeoTri { t, f, n };
enum class AXGeoHidden { t, f, unsup, notProbed };
// `unknown` shows as "nil".
enum class AXGeoWindowRel { same, other, unknown };

std::string_view rawValue(AXGeoOnScreen value);
std::string_view rawValue(AXGeoVis value);
std::string_view rawValue(AXGeoTri value);
std::string_view rawValue(AXGeoHidden value);
std::string_view rawValue(AXGeoWindowRel value);
std::optional<AXGeoOnScreen> axGeoOnScreenFromRaw(std::string_view raw);
std::optional<AXGeoVis> axGeoVisFromRaw(std::string_view raw);
std::optional<AXGeoTri> axGeoTriFromRaw(std::string_view raw);
std::optional<AXGeoHidden> axGeoHiddenFromRaw(std::string_view raw);
std::optional<AXGeoWindowRel> axGeoWindowRelFromRaw(std::string_view raw);

// One writable candidate of the walk.
struct AXGeoCandidate {
    std::string role = "unknown";
    int depth = 0;
    // As the accessibility tree reports it (top-left origin), when it could be read.
    std::optional<platform::Rect> frame = std::nullopt;
    AXGeoOnScreen onScreen = AXGeoOnScreen::na;
    AXGeoVis vis = AXGeoVis::notProbed;
    AXGeoTri focused = AXGeoTri::n;
    AXGeoTri enabled = AXGeoTri::n;
    AXGeoHidden hidden = AXGeoHidden::notProbed;
    AXGeoWindowRel window = AXGeoWindowRel::unknown;
    // The roles that led to it in the walk.
    std::string chain;

    friend bool operator==(const AXGeoCandidate&, const AXGeoCandidate&) = default;
};

// One geometry probe.
struct AXGeoProbeSummary {
    enum class Path { dfs, bfsPress, bfsB1, reprobeAccept };
    enum class AltStatus { found, none, notRun, budget };

    Path path = Path::dfs;
    bool probeOn = false;
    bool gateOn = false;
    std::optional<AXGeoCandidate> first = std::nullopt;
    std::optional<AXGeoCandidate> selected = std::nullopt;
    std::optional<AXGeoCandidate> alt = std::nullopt;
    AltStatus altStatus = AltStatus::notRun;
    int nWritable = 0;
    int nDegen = 0; // rejected as hidden
    int nAnom = 0;  // failed the anomaly test
    int visited = 0;
    int elapsedMs = 0; // never negative; 0 when the start is unknown
    std::string screens;
    std::optional<std::string> fastpath = std::nullopt;
    std::optional<int> rootChildren = std::nullopt;
    std::optional<int> rootVisChildren = std::nullopt;

    // role "@" depth ":" frame "|src=" … "|chain=" the first 128 characters of the chain.
    static std::string candidateText(const AXGeoCandidate& candidate);
    // The nine "axgeo_" keys always present, then the optional ones that have values.
    static DiagnosticFields telemetryFields(const AXGeoProbeSummary& summary);

    friend bool operator==(const AXGeoProbeSummary&, const AXGeoProbeSummary&) = default;
};

std::string_view rawValue(AXGeoProbeSummary::Path value);
std::string_view rawValue(AXGeoProbeSummary::AltStatus value);
std::optional<AXGeoProbeSummary::Path> axGeoPathFromRaw(std::string_view raw);
std::optional<AXGeoProbeSummary::AltStatus> axGeoAltStatusFromRaw(std::string_view raw);

// Whether a frame meets the screens (grown by `margin`) in the accessibility convention, in the flipped one, in both
// or in neither; `na` without a frame, without screens or without a usable primary height.
AXGeoOnScreen axGeoOnScreen(const std::optional<platform::Rect>& frame, std::span<const platform::Rect> screens,
                            double primaryHeight, double margin);
// A frame thinner than a point, a frame on no screen at all, or a candidate its window does not list as visible.
bool axGeoIsAnomalous(const AXGeoCandidate& candidate);
// "WxH@X,Y" of the first four screens, joined by ";".
std::string axGeoScreensDescription(std::span<const platform::Rect> screens);

} // namespace orvane
