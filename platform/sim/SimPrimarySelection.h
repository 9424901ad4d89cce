#pragma once

#include "platform/PrimarySelection.h"

#include <cstdint>
#include <optional>
#include <string>

namespace orvane::platform::sim {

class SimDesktop;

// The simulated desktop's primary selection: which application holds it and what it serves. A desktop offers it only
// when it declares one (SimDesktop::Options::primarySelection); otherwise its applications know no selection apart
// from the clipboard, as on macOS. Like X11's, it ends with the application that holds it.
class SimPrimarySelection final : public PrimarySelection {
public:
    explicit SimPrimarySelection(SimDesktop& desktop);

    PrimarySelectionRead readHeldBy(std::int32_t pid) override;

    // Script.
    // The application `pid` selects `text` and so takes the selection.
    void select(std::int32_t pid, std::string text);
    // The application `pid` takes the selection but never gives its text (it hangs, or serves nothing readable).
    void selectUnreadable(std::int32_t pid);
    // Nobody holds the selection any more.
    void clear();

private:
    SimDesktop& desktop_;
    std::optional<std::int32_t> owner_;
    // None: the owner gives no text.
    std::optional<std::string> text_;
};

} // namespace orvane::platform::sim
