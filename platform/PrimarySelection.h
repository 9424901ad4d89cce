#pragma once

#include <cstdint>
#include <string>

namespace orvane::platform {

// What the primary selection holds for the process asked about.
struct PrimarySelectionRead {
    enum class Kind {
        // Nobody holds a selection, or another process does (or one the desktop cannot name): nothing was read.
        notHeld,
        // That process holds it; `text` is what is selected.
        text,
        // That process holds it, but gave no text within the bounds of a read: it refused, did not answer in time,
        // sent more than the size cap or bytes that are no text, or the selection changed while it came in.
        unreadable,
    };
    Kind kind = Kind::notHeld;
    std::string text;

    static PrimarySelectionRead notHeld() { return {Kind::notHeld, {}}; }
    static PrimarySelectionRead selected(std::string text) { return {Kind::text, std::move(text)}; }
    static PrimarySelectionRead unreadable() { return {Kind::unreadable, {}}; }

    friend bool operator==(const PrimarySelectionRead&, const PrimarySelectionRead&) = default;
};

// The text the user has selected right now, where the desktop keeps it apart from the clipboard and without any
// keystroke: X11's PRIMARY selection, which the application that selects text takes and serves to whoever asks.
// Main thread.
class PrimarySelection {
public:
    virtual ~PrimarySelection() = default;

    // The selected text when the process `pid` holds the selection. Another process's selection is never read: what
    // a user selected elsewhere is none of this target's business.
    [[nodiscard]] virtual PrimarySelectionRead readHeldBy(std::int32_t pid) = 0;
};

} // namespace orvane::platform
