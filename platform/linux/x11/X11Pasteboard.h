#pragma once

#include "concurrency/Subscription.h"
#include "platform/Pasteboard.h"
#include "platform/linux/x11/X11SelectionReader.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <xcb/xcb.h>

namespace orvane::platform::linux_host {

class X11Connection;
class X11SelectionServer;

// The general pasteboard as the X11 CLIPBOARD selection.
//
// Writing takes ownership of the selection and serves the first item to other applications (the conventions have one
// value per selection; further items stay readable by this process only). Reading asks the owner for its TARGETS and
// each one's content; while we own the selection our own items answer. The item list is missing when an owner does not
// answer TARGETS; a target whose transfer fails, times out or exceeds the size cap (of one target, or of all together)
// is listed without data (so a snapshot of it is unsafe to overwrite, never mistaken for an empty clipboard).
//
// The change count moves with our own clears and writes and with every other client's change of owner, seen through
// the XFixes extension; every read of it first waits for the notices the server has sent, so a copy made a moment ago
// is never missed. A display without XFixes tells nobody of a new owner: there each look asks the server who owns the
// clipboard, which sees every copy but one made again from the window that owned it already. Losing ownership drops our
// items at once: another client's copy is what the clipboard holds.
//
// What we own dies with our window, and after a delivery restored the user's earlier copy, that copy is ours: when the
// port ends (the application quits or is relaunched), it hands what it owns to a running clipboard manager, as the X
// conventions have it (a conversion of CLIPBOARD_MANAGER to SAVE_TARGETS), and waits a moment for it to take it.
// Content marked transient or concealed (a transcript left on the clipboard) is never handed over: it goes with us.
//
// A read of another owner's content is bounded as a whole: one time limit for the list of targets, their names and
// every value, and one byte budget for everything it holds at once.
class X11Pasteboard final : public Pasteboard {
public:
    struct Options {
        X11SelectionReader::Limits limits = {};
        // Bounds of one whole read of the item list: its time, and the bytes it holds over all targets. A target that
        // does not fit in what is left is listed without data.
        std::chrono::milliseconds readLimit{3000};
        std::size_t maximumTotalBytes = 64u << 20;
        // How long ending waits for a clipboard manager to take what we own.
        std::chrono::milliseconds handOverLimit{2000};
    };

    // On a display without the XFixes extension the change count follows the owner the server names at each look.
    [[nodiscard]] static std::unique_ptr<X11Pasteboard> create(std::shared_ptr<X11Connection> connection,
                                                               Options options);
    ~X11Pasteboard() override;
    X11Pasteboard(const X11Pasteboard&) = delete;
    X11Pasteboard& operator=(const X11Pasteboard&) = delete;

    std::int64_t changeCount() const override;
    std::optional<std::vector<PasteboardItem>> items() const override;
    std::int64_t clearContents() override;
    bool writeItems(const std::vector<PasteboardItem>& items) override;
    bool setData(std::string_view type, const PasteboardData& data) override;

    // Called after each chunk of an incremental read (for progress, and for tests that act in the middle of one).
    void setReadProgressObserver(X11SelectionReader::ProgressObserver observer);
    // Called on the answering thread with each target another program was given from our content (for tests that wait
    // until a clipboard manager has read it).
    void setAnswerObserver(std::function<void(xcb_atom_t target)> observer);

    // Asks a running clipboard manager to take what we own; true once it said it did. Nothing to do (false) when we
    // own nothing or no manager runs.
    bool handOverToClipboardManager();

private:
    X11Pasteboard(std::shared_ptr<X11Connection> connection, Options options, std::optional<std::uint8_t> xfixesEvent);
    void onOwnerChange(xcb_window_t owner, xcb_timestamp_t since) const;
    void lookForNewOwner() const;
    // Takes the selection (again) with a fresh server time and serves the current first item.
    bool takeOwnership();
    void serveFirstItem();
    xcb_window_t currentOwner() const;
    std::optional<std::vector<PasteboardItem>> readFromOwner() const;
    // The names of the targets an owner listed, each once, in its order; none when the names do not come before the
    // deadline.
    std::optional<std::vector<std::pair<std::string, xcb_atom_t>>>
    offeredTargets(const std::vector<std::uint8_t>& list, std::chrono::steady_clock::time_point deadline) const;

    std::shared_ptr<X11Connection> connection_;
    Options options_;
    xcb_window_t window_;
    xcb_atom_t clipboard_;
    std::unique_ptr<X11SelectionServer> server_;
    mutable std::unique_ptr<X11SelectionReader> reader_;

    // Whether XFixes tells of every change of owner; without it, reads and writes ask who owns it (a change of owner
    // found by a read, a const operation, still moves the state below).
    const bool ownerNoticesHeard_;
    mutable std::atomic<std::int64_t> changeCount_{1};
    // Counts every foreign change of owner; a read compares it before and after to see one in the middle.
    mutable std::atomic<std::uint64_t> foreignChanges_{0};
    mutable std::mutex mutex_;
    mutable bool owned_ = false;
    xcb_timestamp_t ownedSince_ = 0;
    mutable std::vector<PasteboardItem> items_;
    // Without XFixes: the owner the last look found.
    mutable xcb_window_t lastSeenOwner_ = XCB_NONE;
    concurrency::Subscription ownerNotices_;
};

} // namespace orvane::platform::linux_host
