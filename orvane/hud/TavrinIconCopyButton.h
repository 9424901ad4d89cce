#pragma once

#include "concurrency/Signal.h"
#include "orvane/hud/TavrinPalette.h"

#include <memory>
#include <string>
#include <string_view>

namespace orvane {

namespace concurrency {
class Executor;
}
namespace platform {
class Pasteboard;
}

// A small button that copies `text` to the general pasteboard and confirms with a checkmark for 1.6 s. Each click
// schedules its own end of the confirmation on the main executor, and a later click neither cancels nor moves an
// earlier one: two clicks 1.0 s apart end the confirmation 1.6 s after the first. Main thread only.
class TavrinIconCopyButton {
public:
    static constexpr std::string_view kCopiedText = "Скопировано";
    static constexpr std::string_view kSymbol = "square.on.square";
    static constexpr std::string_view kCopiedSymbol = "checkmark";
    static constexpr double kSymbolPointSize = 13;
    static constexpr double kSide = 28;
    static constexpr double kCornerRadius = 7;
    static constexpr double kConfirmationSeconds = 1.6;
    static constexpr double kCopiedAnimationSeconds = 0.12; // ease out

    TavrinIconCopyButton(std::string text, std::string help);
    ~TavrinIconCopyButton();
    TavrinIconCopyButton(const TavrinIconCopyButton&) = delete;
    TavrinIconCopyButton& operator=(const TavrinIconCopyButton&) = delete;

    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    void setHelp(std::string help) { help_ = std::move(help); }
    bool copied() const { return *copied_; }
    bool hovering() const { return hovering_; }
    void setHovering(bool hovering);

    // Empty text: nothing happens. Otherwise `pasteboard` (the general one) is cleared and given the text as a plain
    // string, and the confirmation shows until a job on `main` ends it.
    void click(platform::Pasteboard& pasteboard, concurrency::Executor& main);

    std::string_view symbol() const { return copied() ? kCopiedSymbol : kSymbol; }
    TavrinFontWeight symbolWeight() const { return copied() ? TavrinFontWeight::semibold : TavrinFontWeight::regular; }
    TavrinPaint symbolColor() const;
    TavrinPaint background() const;
    // The tooltip and the accessibility label.
    std::string_view tooltip() const { return copied() ? kCopiedText : std::string_view(help_); }

    // Told after every change of what the button draws, the end of a confirmation included.
    concurrency::Subscription onChange(std::function<void()> observer) {
        return changed_->connect(std::move(observer));
    }

private:
    std::string text_;
    std::string help_;
    bool hovering_ = false;
    // Shared with the scheduled ends of the confirmation, which may run after the button is gone.
    std::shared_ptr<bool> copied_ = std::make_shared<bool>(false);
    std::shared_ptr<concurrency::Signal<>> changed_ = std::make_shared<concurrency::Signal<>>();
};

} // namespace orvane
