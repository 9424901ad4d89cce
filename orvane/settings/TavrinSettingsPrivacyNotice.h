#pragma once

#include <string_view>

namespace orvane {

// The fixed card that tells the user the dictation history stays on this computer. No inputs, no actions, no state:
// an icon tile (32 × 32, radius 8, successBackground outlined in successIcon at 22 %, "checkmark.shield" 16 semibold
// in successText) at the top beside a column of three lines that wrap and never cut short; inset 16 across and 14
// down, spacing 12, on the card look of a settings section.
struct TavrinSettingsPrivacyNotice {
    static constexpr std::string_view kTitle = "История остаётся на этом компьютере";
    static constexpr std::string_view kBody = "Текст и недавнее аудио хранятся локально в профиле этого компьютера.";
    static constexpr std::string_view kFootnote = "Tavrin не сохраняет эти данные на своих серверах.";

    static constexpr double kTitleSize = 13.25; // semibold
    static constexpr std::string_view kTitleColor = "textPrimary";
    static constexpr double kBodySize = 12;
    static constexpr std::string_view kBodyColor = "sidebarText";
    static constexpr double kBodySpaceAbove = 4;
    static constexpr double kFootnoteSize = 11.5;
    static constexpr std::string_view kFootnoteColor = "captionText";
    static constexpr double kFootnoteSpaceAbove = 3;

    static constexpr double kSpacing = 12;
    static constexpr double kHorizontalInset = 16;
    static constexpr double kVerticalInset = 14;
    static constexpr double kTileSize = 32;
    static constexpr double kTileCornerRadius = 8;
    static constexpr std::string_view kTileFill = "successBackground";
    static constexpr std::string_view kTileBorder = "successIcon";
    static constexpr double kTileBorderOpacity = 0.22;
    static constexpr double kTileBorderWidth = 0.5;
    static constexpr std::string_view kSymbol = "checkmark.shield";
    static constexpr double kSymbolSize = 16; // semibold
    static constexpr std::string_view kSymbolColor = "successText";
};

} // namespace orvane
