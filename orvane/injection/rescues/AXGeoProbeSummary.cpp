#include "orvane/injection/rescues/AXGeoProbeSummary.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace orvane {
namespace {

template <class E, std::size_t N>
std::string_view geoRawOf(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
    for (const auto& [entry, raw] : table) {
        if (entry == value) {
            return raw;
        }
    }
    return {};
}

template <class E, std::size_t N>
std::optional<E> geoFromRaw(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view raw) {
    for (const auto& [entry, text] : table) {
        if (text == raw) {
            return entry;
        }
    }
    return std::nullopt;
}

constexpr std::array<std::pair<AXGeoOnScreen, std::string_view>, 4> kGeoOnScreenTexts{{
    {AXGeoOnScreen::onscreen, "onscreen"},
    {AXGeoOnScreen::offscreenBoth, "offscreen_both"},
    {AXGeoOnScreen::offscreenOne, "offscreen_one"},
    {AXGeoOnScreen::na, "na"},
}};
constexpr std::array<std::pair<AXGeoVis, std::string_view>, 4> kGeoVisTexts{{
    {AXGeoVis::member, "member"},
    {AXGeoVis::absent, "absent"},
    {AXGeoVis::unpopulated, "unpopulated"},
    {AXGeoVis::notProbed, "not_probed"},
}};
constexpr std::array<std::pair<AXGeoTri, std::string_view>, 3> kGeoTriTexts{{
    {AXGeoTri::t, "t"},
    {AXGeoTri::f, "f"},
    {AXGeoTri::n, "n"},
}};
constexpr std::array<std::pair<AXGeoHidden, std::string_view>, 4> kGeoHiddenTexts{{
    {AXGeoHidden::t, "t"},
    {AXGeoHidden::f, "f"},
    {AXGeoHidden::unsup, "unsup"},
    {AXGeoHidden::notProbed, "not_probed"},
}};
constexpr std::array<std::pair<AXGeoWindowRel, std::string_view>, 3> kGeoWindowTexts{{
    {AXGeoWindowRel::same, "same"},
    {AXGeoWindowRel::other, "other"},
    {AXGeoWindowRel::unknown, "nil"},
}};
constexpr std::array<std::pair<AXGeoProbeSummary::Path, std::string_view>, 4> kGeoPathTexts{{
    {AXGeoProbeSummary::Path::dfs, "dfs"},
    {AXGeoProbeSummary::Path::bfsPress, "bfs_press"},
    {AXGeoProbeSummary::Path::bfsB1, "bfs_b1"},
    {AXGeoProbeSummary::Path::reprobeAccept, "reprobe_accept"},
}};
constexpr std::array<std::pair<AXGeoProbeSummary::AltStatus, std::string_view>, 4> kGeoAltTexts{{
    {AXGeoProbeSummary::AltStatus::found, "found"},
    {AXGeoProbeSummary::AltStatus::none, "none"},
    {AXGeoProbeSummary::AltStatus::notRun, "not_run"},
    {AXGeoProbeSummary::AltStatus::budget, "budget"},
}};

std::string geoRounded(double value) {
    return std::to_string(std::lround(value));
}

// Edges included: touching counts as meeting.
bool geoMeets(const platform::Rect& frame, double minX, double minY, double maxX, double maxY) {
    return frame.minX() <= maxX && frame.maxX() >= minX && frame.minY() <= maxY && frame.maxY() >= minY;
}

} // namespace

std::string_view rawValue(AXGeoOnScreen value) {
    return geoRawOf(kGeoOnScreenTexts, value);
}
std::string_view rawValue(AXGeoVis value) {
    return geoRawOf(kGeoVisTexts, value);
}
std::string_view rawValue(AXGeoTri value) {
    return geoRawOf(kGeoTriTexts, value);
}
std::string_view rawValue(AXGeoHidden value) {
    return geoRawOf(kGeoHiddenTexts, value);
}
std::string_view rawValue(AXGeoWindowRel value) {
    return geoRawOf(kGeoWindowTexts, value);
}
std::string_view rawValue(AXGeoProbeSummary::Path value) {
    return geoRawOf(kGeoPathTexts, value);
}
std::string_view rawValue(AXGeoProbeSummary::AltStatus value) {
    return geoRawOf(kGeoAltTexts, value);
}
std::optional<AXGeoOnScreen> axGeoOnScreenFromRaw(std::string_view raw) {
    return geoFromRaw(kGeoOnScreenTexts, raw);
}
std::optional<AXGeoVis> axGeoVisFromRaw(std::string_view raw) {
    return geoFromRaw(kGeoVisTexts, raw);
}
std::optional<AXGeoTri> axGeoTriFromRaw(std::string_view raw) {
    return geoFromRaw(kGeoTriTexts, raw);
}
std::optional<AXGeoHidden> axGeoHiddenFromRaw(std::string_view raw) {
    return geoFromRaw(kGeoHiddenTexts, raw);
}
std::optional<AXGeoWindowRel> axGeoWindowRelFromRaw(std::string_view raw) {
    return geoFromRaw(kGeoWindowTexts, raw);
}
std::optional<AXGeoProbeSummary::Path> axGeoPathFromRaw(std::string_view raw) {
    return geoFromRaw(kGeoPathTexts, raw);
}
std::optional<AXGeoProbeSummary::AltStatus> axGeoAltStatusFromRaw(std::string_view raw) {
    return geoFromRaw(kGeoAltTexts, raw);
}

AXGeoOnScreen axGeoOnScreen(const std::optional<platform::Rect>& frame, std::span<const platform::Rect> screens,
                            double primaryHeight, double margin) {
    if (!frame || screens.empty() || !(primaryHeight > 0)) {
        return AXGeoOnScreen::na;
    }
    double minX = screens.front().minX();
    double minY = screens.front().minY();
    double maxX = screens.front().maxX();
    double maxY = screens.front().maxY();
    for (const auto& screen : screens) {
        minX = std::min({minX, screen.minX(), screen.maxX()});
        minY = std::min({minY, screen.minY(), screen.maxY()});
        maxX = std::max({maxX, screen.minX(), screen.maxX()});
        maxY = std::max({maxY, screen.minY(), screen.maxY()});
    }
    if (!(maxX - minX > 0) || !(maxY - minY > 0)) {
        return AXGeoOnScreen::na;
    }
    minX -= margin;
    minY -= margin;
    maxX += margin;
    maxY += margin;
    const bool direct = geoMeets(*frame, minX, minY, maxX, maxY);
    platform::Rect flipped = *frame;
    flipped.origin.y = primaryHeight - frame->origin.y - frame->size.height;
    const bool converted = geoMeets(flipped, minX, minY, maxX, maxY);
    if (direct && converted) {
        return AXGeoOnScreen::onscreen;
    }
    if (!direct && !converted) {
        return AXGeoOnScreen::offscreenBoth;
    }
    return AXGeoOnScreen::offscreenOne;
}

bool axGeoIsAnomalous(const AXGeoCandidate& candidate) {
    const bool degenerate = candidate.frame && (candidate.frame->size.width < 1 || candidate.frame->size.height < 1);
    return degenerate || candidate.onScreen == AXGeoOnScreen::offscreenBoth || candidate.vis == AXGeoVis::absent;
}

std::string axGeoScreensDescription(std::span<const platform::Rect> screens) {
    std::string text;
    const auto count = std::min<std::size_t>(screens.size(), 4);
    for (std::size_t i = 0; i < count; ++i) {
        const auto& screen = screens[i];
        if (i > 0) {
            text += ';';
        }
        text += geoRounded(screen.size.width) + "x" + geoRounded(screen.size.height) + "@" +
                geoRounded(screen.origin.x) + "," + geoRounded(screen.origin.y);
    }
    return text;
}

std::string AXGeoProbeSummary::candidateText(const AXGeoCandidate& candidate) {
    std::string frame = "na,na,naxna";
    if (candidate.frame) {
        const auto& f = *candidate.frame;
        frame = geoRounded(f.origin.x) + "," + geoRounded(f.origin.y) + "," + geoRounded(f.size.width) + "x" +
                geoRounded(f.size.height);
    }
    std::string text = candidate.role + "@d" + std::to_string(candidate.depth) + ":" + frame;
    text.append("|src=").append(candidate.frame ? "ok" : "nil");
    text.append("|scr=").append(rawValue(candidate.onScreen));
    text.append("|vis=").append(rawValue(candidate.vis));
    text.append("|foc=").append(rawValue(candidate.focused));
    text.append("|en=").append(rawValue(candidate.enabled));
    text.append("|hid=").append(rawValue(candidate.hidden));
    text.append("|win=").append(rawValue(candidate.window));
    text.append("|chain=").append(candidate.chain.substr(0, 128));
    return text;
}

DiagnosticFields AXGeoProbeSummary::telemetryFields(const AXGeoProbeSummary& summary) {
    DiagnosticFields fields{
        {"axgeo_path", std::string(rawValue(summary.path))},
        {"axgeo_probe", summary.probeOn ? "on" : "off"},
        {"axgeo_gate", summary.gateOn ? "on" : "off"},
        {"axgeo_alt_status", std::string(rawValue(summary.altStatus))},
        {"axgeo_n_writable", std::to_string(summary.nWritable)},
        {"axgeo_n_degen", std::to_string(summary.nDegen)},
        {"axgeo_n_anom", std::to_string(summary.nAnom)},
        {"axgeo_visited", std::to_string(summary.visited)},
        {"axgeo_ms", std::to_string(summary.elapsedMs)},
    };
    if (summary.first) {
        fields.emplace("axgeo_first", candidateText(*summary.first));
    }
    if (summary.selected) {
        fields.emplace("axgeo_sel", candidateText(*summary.selected));
    }
    if (summary.alt) {
        fields.emplace("axgeo_alt", candidateText(*summary.alt));
    }
    if (!summary.screens.empty()) {
        fields.emplace("axgeo_scr", summary.screens);
    }
    if (summary.fastpath) {
        fields.emplace("axgeo_fastpath", *summary.fastpath);
    }
    if (summary.rootChildren) {
        fields.emplace("axgeo_root_children", std::to_string(*summary.rootChildren));
    }
    if (summary.rootVisChildren) {
        fields.emplace("axgeo_root_vis_children", std::to_string(*summary.rootVisChildren));
    }
    return fields;
}

} // namespace orvane
