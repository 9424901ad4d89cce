#pragma once

#include "orvane/hud/TavrinPalette.h"

#include <functional>
#include <string>

namespace orvane {

// `default_` is the kit's ordinary button (the word itself is reserved in C++).
enum class TavrinButtonKind { primary, default_, subtle, destructive };

// A text button of the kit: its look by kind and hover, and a click that runs the action unless disabled. The fill
// switches with the pointer at once, without animation. Main thread only.
class TavrinButton {
public:
    static constexpr double kFontPointSize = 13; // weight medium
    static constexpr double kHorizontalPadding = 14;
    static constexpr double kVerticalPadding = 7;
    static constexpr double kMinimumHeight = 28;
    static constexpr double kCornerRadius = 6;
    static constexpr double kOutlineWidth = 0.5;
    static constexpr double kDisabledOpacity = 0.45;

    TavrinButton(std::string title, TavrinButtonKind kind, bool disabled, std::function<void()> action);

    const std::string& title() const { return title_; }
    TavrinButtonKind kind() const { return kind_; }
    bool disabled() const { return disabled_; }
    bool hovering() const { return hovering_; }

    void setTitle(std::string title) { title_ = std::move(title); }
    void setKind(TavrinButtonKind kind) { kind_ = kind; }
    void setDisabled(bool disabled) { disabled_ = disabled; }
    void setAction(std::function<void()> action) { action_ = std::move(action); }
    // Pointer enter (true) and exit (false).
    void setHovering(bool hovering) { hovering_ = hovering; }
    // Runs the action; a disabled button runs nothing.
    void click();

    TavrinPaint text() const;
    TavrinPaint fill() const;
    TavrinPaint outline() const;
    double opacity() const { return disabled_ ? kDisabledOpacity : 1.0; }

private:
    std::string title_;
    TavrinButtonKind kind_;
    bool disabled_;
    bool hovering_ = false;
    std::function<void()> action_;
};

} // namespace orvane
