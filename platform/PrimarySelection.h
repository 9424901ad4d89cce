#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/Task.h"

#include <cstddef>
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
        // That process holds it, but gave no text: it refused, sent bytes that are no text, or the selection changed
        // while it came in.
        unreadable,
        // That process holds it, but its text is larger than the read may hold; the read stopped as soon as it knew.
        tooLarge,
        // That process holds it, but did not give its text within the read's time (busy, or hung).
        late,
        // This desktop offers no way to read the selection at all: nothing was read, and nothing else can be.
        unavailable,
    };
    Kind kind = Kind::notHeld;
    std::string text;

    static PrimarySelectionRead notHeld() { return {Kind::notHeld, {}}; }
    static PrimarySelectionRead selected(std::string text) { return {Kind::text, std::move(text)}; }
    static PrimarySelectionRead unreadable() { return {Kind::unreadable, {}}; }
    static PrimarySelectionRead tooLarge() { return {Kind::tooLarge, {}}; }
    static PrimarySelectionRead late() { return {Kind::late, {}}; }
    static PrimarySelectionRead unavailable() { return {Kind::unavailable, {}}; }

    friend bool operator==(const PrimarySelectionRead&, const PrimarySelectionRead&) = default;
};

// The bounds of one read, which the caller knows and the desktop does not: how long it may wait for the owner and how
// much text would still be of use to it.
struct PrimarySelectionReadLimits {
    concurrency::Duration timeLimit{};
    std::size_t maximumBytes = 0;
};

// The text the user has selected right now, where the desktop keeps it apart from the clipboard and without any
// keystroke: X11's PRIMARY selection, which the application that selects text takes and serves to whoever asks.
class PrimarySelection {
public:
    virtual ~PrimarySelection() = default;

    // The selected text when the process `pid` holds the selection. Another process's selection is never read: what
    // a user selected elsewhere is none of this target's business.
    //
    // Awaited inside a task, on whose executor it answers; that executor's thread stays free while the owner converts
    // its text, however long it takes. The answer comes within `limits.timeLimit` of the call (`late` when the owner
    // has not given its text by then) and never holds more than `limits.maximumBytes`. Cancelling the awaiting task
    // ends the read at once with CancellationError; whatever the owner sends afterwards is dropped, and so is a read
    // still under way when the port goes.
    [[nodiscard]] virtual concurrency::Task<PrimarySelectionRead> readHeldBy(std::int32_t pid,
                                                                             PrimarySelectionReadLimits limits) = 0;
};

} // namespace orvane::platform
