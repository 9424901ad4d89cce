#pragma once

#include "concurrency/Subscription.h"
#include "platform/PrimarySelection.h"
#include "platform/linux/x11/X11SelectionReader.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <xcb/xcb.h>

namespace orvane::platform::linux_host {

class X11Connection;

// The PRIMARY selection of an X display: whichever client selected text last owns it and converts it on request.
// The owner's process comes from the X-Resource extension (the server's record of each local client's pid); only
// when that is the process asked about is the text read: UTF8_STRING, else Latin-1 STRING, within the caller's time
// and size. Owner changes are heard through XFixes, so a selection replaced while its bytes come in reads as unreadable
// rather than as a mix of two.
//
// The owner answers when its own event loop gets round to it, which for a busy application is seconds away: the reads
// run on a thread of their own, one at a time, and the awaiting task is resumed on its executor when the answer is in,
// when the time limit passes or when it is cancelled, whichever comes first. A read nobody waits for any more stops at
// its next step; what its owner sends afterwards goes nowhere.
class X11PrimarySelection final : public PrimarySelection {
public:
    struct Options {
        X11SelectionReader::Limits limits = {};
    };

    // The reason when the display lacks the XFixes extension.
    [[nodiscard]] static std::expected<std::unique_ptr<X11PrimarySelection>, std::string>
    create(std::shared_ptr<X11Connection> connection, Options options);
    ~X11PrimarySelection() override;
    X11PrimarySelection(const X11PrimarySelection&) = delete;
    X11PrimarySelection& operator=(const X11PrimarySelection&) = delete;

    concurrency::Task<PrimarySelectionRead> readHeldBy(std::int32_t pid, PrimarySelectionReadLimits limits) override;

private:
    struct PendingRead;

    X11PrimarySelection(std::shared_ptr<X11Connection> connection, Options options, std::uint8_t xfixesEvent);
    // The reading thread: takes the reads in turn until the port ends.
    void serveReads();
    PrimarySelectionRead readNow(const PendingRead& pending);
    // The owner's text in one target, or the answer to give instead.
    [[nodiscard]] std::expected<std::string, PrimarySelectionRead>
    readText(xcb_atom_t target, const PendingRead& pending, const std::function<bool()>& abandoned);
    xcb_window_t currentOwner() const;

    std::shared_ptr<X11Connection> connection_;
    Options options_;
    // Hears of new owners; each read has a window of its own.
    xcb_window_t window_;
    xcb_atom_t primary_;
    std::unique_ptr<X11SelectionReader> reader_;
    // Counts every change of owner; a read compares it before and after to see one in the middle.
    std::atomic<std::uint64_t> ownerChanges_{0};
    concurrency::Subscription ownerNotices_;

    std::mutex readsMutex_;
    std::condition_variable readsQueued_;
    std::deque<std::shared_ptr<PendingRead>> reads_;
    std::shared_ptr<PendingRead> current_;
    bool ending_ = false;
    std::thread readingThread_;
};

} // namespace orvane::platform::linux_host
