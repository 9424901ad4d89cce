#pragma once

#include "concurrency/Signal.h"
#include "orvane/hud/HUDColor.h"
#include "platform/Geometry.h"
#include "platform/Log.h"

#include <functional>
#include <string>
#include <string_view>

namespace orvane {

// The copy row at the bottom of the manual-paste toast: a full-width strip with a symbol and a label, "Скопировать
// текст" with "doc.on.doc", turning into a green "Скопировано" with a checkmark once the copy is confirmed. Inside the
// non-activating HUD panel a click must act at once: the row takes the first mouse-down even when its window is not
// key and the application is inactive, acts on the press, never starts a window drag, and follows the pointer in
// every application state. The icon and the label never take a click; the row does.
//
// This is the row's state and decisions; a view draws the icon and the label at the frames given here, measures the
// label and reports its size, and forwards pointer entry, exit and mouse-downs. Main thread only.
class ToastActionRowModel {
public:
    static constexpr std::string_view kActionTitle = "Скопировать текст";
    static constexpr std::string_view kActionSymbol = "doc.on.doc";
    static constexpr std::string_view kCopiedTitle = "Скопировано";
    static constexpr std::string_view kCopiedSymbol = "checkmark";
    static constexpr HUDColor kLabelWhite = HUDColor::white(0.95);
    static constexpr HUDColor kConfirmationGreen{52.0 / 255.0, 199.0 / 255.0, 89.0 / 255.0, 1};
    static constexpr HUDColor kHoverWhite = HUDColor::white(0.06);
    static constexpr double kIconSide = 13;
    static constexpr double kSymbolPointSize = 11;  // semibold
    static constexpr double kLabelPointSize = 13.5; // semibold, centred
    static constexpr double kIconLabelGap = 7;
    static constexpr double kMinimumHeight = 40;

    // `logger` is the toast's ("ManualPasteToast"): every mouse-down is logged.
    explicit ToastActionRowModel(platform::Logger logger);

    // Told true when the pointer enters while enabled, false whenever it leaves.
    std::function<void(bool)> onHoverChanged;
    // Run by a mouse-down while enabled.
    std::function<void()> onClick;

    bool isEnabled() const { return isEnabled_; }
    // False while the confirmation shows: no highlight, no hover-in report, no click.
    void setEnabled(bool enabled);

    // What the view draws.
    const std::string& symbolName() const { return symbolName_; }
    const std::string& title() const { return title_; }
    HUDColor tint() const { return tint_; }           // the icon's tint and the label's colour
    HUDColor highlight() const { return highlight_; } // the background, over the row's whole bounds
    platform::Size bounds() const { return bounds_; }
    platform::Rect iconFrame() const { return iconFrame_; }
    platform::Rect labelFrame() const { return labelFrame_; }

    // State to appearance. An unknown symbol keeps the icon shown before.
    void configure(bool copied, bool hovered, std::string_view title, std::string_view symbol);
    // The row's size (full width, at least 40 high): the highlight takes the bounds, then the content is placed.
    void layout(platform::Size bounds);
    // The label's natural size for the current title, as the view measured it.
    void setLabelIntrinsicSize(platform::Size size);

    bool acceptsFirstMouse() const { return true; }
    bool mouseDownCanMoveWindow() const { return false; }
    // A point in the row's own coordinates: inside the bounds the row takes it, outside nothing does.
    bool hitTest(platform::Point point) const;
    void mouseEntered();
    void mouseExited();
    // Logged, then, while enabled, `onClick`. The event goes no further.
    void mouseDown(platform::Point locationInWindow, bool windowIsKey);

    // Called after every change of what the view draws.
    concurrency::Subscription onChange(std::function<void()> observer) { return changed_.connect(std::move(observer)); }

private:
    void layoutContent();

    platform::Logger logger_;
    bool isEnabled_ = true;
    std::string symbolName_{kActionSymbol};
    std::string title_{kActionTitle};
    HUDColor tint_ = kLabelWhite;
    HUDColor highlight_ = HUDColor::clear();
    platform::Size bounds_;
    platform::Size labelIntrinsicSize_;
    platform::Rect iconFrame_;
    platform::Rect labelFrame_;
    concurrency::Signal<> changed_;
};

} // namespace orvane
