#pragma once

#include "orvane/hud/TavrinPalette.h"
#include "platform/Geometry.h"

#include <functional>
#include <optional>
#include <string>

namespace orvane {

enum class TavrinIconActionTone { standard, destructive };

// A compact icon button with an optional title beside the symbol, in two tones. At rest both tones look the same;
// under the pointer the destructive one turns red. Main thread only.
class TavrinIconActionButton {
public:
    static constexpr double kSide = 28;
    static constexpr double kTitlePointSize = 12.5; // weight medium
    static constexpr double kTitleSpacing = 5;
    static constexpr double kTitlePadding = 7; // on each side, only with a title
    static constexpr double kCornerRadius = 7;
    static constexpr double kDestructiveFillOpacity = 0.09;
    static constexpr double kHoverAnimationSeconds = 0.12; // ease out

    struct Options {
        std::string systemName;
        std::string help;
        std::optional<std::string> title = std::nullopt;
        double symbolSize = 13;
        TavrinFontWeight weight = TavrinFontWeight::regular;
        TavrinIconActionTone tone = TavrinIconActionTone::standard;
        std::function<void()> action = nullptr;
    };

    explicit TavrinIconActionButton(Options options) : options_(std::move(options)) {}

    const Options& options() const { return options_; }
    void setOptions(Options options) { options_ = std::move(options); }
    bool hovering() const { return hovering_; }
    void setHovering(bool hovering) { hovering_ = hovering; }
    void click() {
        if (options_.action)
            options_.action();
    }

    // The symbol's and the title's colour.
    TavrinPaint foregroundColor() const;
    TavrinPaint background() const;
    double spacing() const { return options_.title ? kTitleSpacing : 0; }
    double horizontalPadding() const { return options_.title ? kTitlePadding : 0; }
    // For a symbol and a title measured at these widths: at least 28 wide, exactly 28 high.
    platform::Size size(double symbolWidth, double titleWidth) const;

private:
    Options options_;
    bool hovering_ = false;
};

} // namespace orvane
