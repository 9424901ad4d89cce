/*
 * Judges whether an accessibility element is a credible paste target. `evaluate` collects reason
 * codes for an unreadable or non-editable role, a disabled element, search-like text or subroles,
 * and bad geometry; hasHardVeto picks the few reasons that can block a write.
 * ElectronLandingDirectComposerProbe classifies an element by where it sits in its window and
 * formats a geometry token. rawValue and directComposerProbeVerdictFromRaw turn verdicts into text
 * and back.
 */
#include "orvane/injection/rescues/ElectronLandingCredibility.h"

#include "orvane/records/UnicodeText.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <set>

namespace orvane {
namespace {

// Built once; the roles a credible paste target may have.
const std::set<std::string, std::less<>>& credibilityEditableRoles() {
    static const std::set<std::string, std::less<>> kRoles = {"AXTextArea", "AXTextField", "AXComboBox"};
    return kRoles;
}

// Words for search, address and find fields in the languages our users type in; the first match decides.
constexpr std::array<std::string_view, 25> kCredibilityDenyTokens = {
    "search",    "url",     "address", "omnibox", "location bar", "find",       "filter",   "поиск",  "искать",
    "найти",     "адрес",   "suche",   "suchen",  "recherche",    "rechercher", "búsqueda", "buscar", "pesquisa",
    "pesquisar", "ricerca", "cerca",   "検索",    "搜索",         "搜尋",       "검색"};

// Substring test on the lowercased text, so "SearchBox" matches "search". Absent or empty text is
// never denied.
bool credibilityTextIsDenied(const std::optional<std::string>& text) {
    if (!text) {
        return false;
    }
    const auto lowered = unicode::lowercased(*text);
    if (lowered.empty()) {
        return false;
    }
    for (const auto token : kCredibilityDenyTokens) {
        if (lowered.find(token) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// Rounds half away from zero, so 39.5 becomes 40.
long long roundedPoints(double value) {
    return std::llround(value);
}

} // namespace

// Reasons are appended in a fixed order; nullopt means none, and an empty vector is never
// returned.
std::optional<std::vector<std::string>> ElectronLandingCredibility::evaluate(const Input& input) {
    std::vector<std::string> reasons;
    if (!input.role) {
        reasons.emplace_back("role_unreadable");
    } else if (!credibilityEditableRoles().contains(*input.role)) {
        reasons.emplace_back("role_not_editable");
    }
    if (input.enabled == AXGeoTri::f) {
        reasons.emplace_back("disabled");
    }
    if (credibilityTextIsDenied(input.rawRoleDescription)) {
        reasons.emplace_back("role_description_deny");
    }
    if (credibilityTextIsDenied(input.identifier)) {
        reasons.emplace_back("identifier_deny");
    }
    if (input.subrole == "AXSearchField") {
        reasons.emplace_back("subrole_search");
    }
    // An absent frame adds nothing. A 0x40 frame is degenerate, and 200x40 is narrow because 200
    // is under 240.
    if (input.frame) {
        if (input.frame->size.width < 1 || input.frame->size.height < 1) {
            reasons.emplace_back("geometry_degenerate");
        } else if (input.frame->size.width < 240) {
            reasons.emplace_back("geometry_narrow");
        }
    }
    if (input.onScreen == AXGeoOnScreen::offscreenBoth) {
        reasons.emplace_back("geometry_offscreen");
    }
    if (reasons.empty()) {
        return std::nullopt;
    }
    return reasons;
}

// Only these three reasons block a write under enforce; the rest are only reported.
bool ElectronLandingCredibility::isHardVetoReason(std::string_view reason) {
    return reason == "geometry_offscreen" || reason == "geometry_degenerate" || reason == "subrole_search";
}

bool ElectronLandingCredibility::hasHardVeto(const std::optional<std::vector<std::string>>& reasons) {
    if (!reasons) {
        return false;
    }
    for (const auto& reason : *reasons) {
        if (isHardVetoReason(reason)) {
            return true;
        }
    }
    return false;
}

// "none" for absent or empty; otherwise the reasons comma-joined in evaluate order.
std::string ElectronLandingCredibility::reasonsText(const std::optional<std::vector<std::string>>& reasons) {
    if (!reasons || reasons->empty()) {
        return "none";
    }
    std::string text;
    for (const auto& reason : *reasons) {
        text += (text.empty() ? "" : ",") + reason;
    }
    return text;
}

// Offscreen wins even without frames. For example, window maxY 900 and element maxY 860 give a gap
// of 40; widths 600 and 1000 give a ratio of 0.6; so the verdict is composerLike. The gap must lie
// in -24..160 and the ratio must be at least 0.5.
ElectronLandingDirectComposerProbe::Verdict
ElectronLandingDirectComposerProbe::verdict(const std::optional<platform::Rect>& element,
                                            const std::optional<platform::Rect>& window, AXGeoOnScreen onScreen) {
    if (onScreen == AXGeoOnScreen::offscreenBoth) {
        return Verdict::suspectForeign;
    }
    if (!element || !window || window->size.width <= 0 || window->size.height <= 0) {
        return Verdict::unknown;
    }
    const double gap = window->maxY() - element->maxY();
    const double ratio = element->size.width / window->size.width;
    return gap <= 160 && gap >= -24 && ratio >= 0.5 ? Verdict::composerLike : Verdict::suspectForeign;
}

// Element 600.4x39.6 in a 1000x900 window with a gap of 40 gives
// "elem=600x40,win=1000x900,gap=40,wR=0.60".
std::string ElectronLandingDirectComposerProbe::geoToken(const std::optional<platform::Rect>& element,
                                                         const std::optional<platform::Rect>& window) {
    if (!element) {
        return "elem=-,win=-";
    }
    auto token = "elem=" + std::to_string(roundedPoints(element->size.width)) + "x" +
                 std::to_string(roundedPoints(element->size.height));
    if (!window || window->size.width <= 0 || window->size.height <= 0) {
        return token + ",win=-";
    }
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.2f", element->size.width / window->size.width);
    return token + ",win=" + std::to_string(roundedPoints(window->size.width)) + "x" +
           std::to_string(roundedPoints(window->size.height)) +
           ",gap=" + std::to_string(roundedPoints(window->maxY() - element->maxY())) + ",wR=" + ratio;
}

// The text form of a verdict, as parsed back below.
std::string_view rawValue(ElectronLandingDirectComposerProbe::Verdict verdict) {
    switch (verdict) {
    case ElectronLandingDirectComposerProbe::Verdict::composerLike:
        return "composer_like";
    case ElectronLandingDirectComposerProbe::Verdict::suspectForeign:
        return "suspect_foreign";
    case ElectronLandingDirectComposerProbe::Verdict::unknown:
        return "unknown";
    }
    return "unknown";
}

// Returns nullopt for any text that is not one of the three raw values.
std::optional<ElectronLandingDirectComposerProbe::Verdict> directComposerProbeVerdictFromRaw(std::string_view raw) {
    using Verdict = ElectronLandingDirectComposerProbe::Verdict;
    for (const auto verdict : {Verdict::composerLike, Verdict::suspectForeign, Verdict::unknown}) {
        if (rawValue(verdict) == raw) {
            return verdict;
        }
    }
    return std::nullopt;
}

} // namespace orvane
