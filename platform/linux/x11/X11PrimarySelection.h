#pragma once

#include "concurrency/Subscription.h"
#include "platform/PrimarySelection.h"
#include "platform/linux/x11/X11SelectionReader.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <xcb/xcb.h>

namespace orvane::platform::linux_host {

class X11Connection;

// The PRIMARY selection of an X display: whichever client selected text last owns it and converts it on request.
// The owner's process comes from the X-Resource extension (the server's record of each local client's pid); only
// when that is the process asked about is the text read: UTF8_STRING, else Latin-1 STRING, bounded in time and size as
// the clipboard's reads are. Owner changes are heard through XFixes, so a selection replaced while its bytes come in
// reads as unreadable rather than as a mix of two.
class X11PrimarySelection final : public PrimarySelection {
public:
    struct Options {
        X11SelectionReader::Limits limits = {};
        // The whole read's time and bytes.
        std::chrono::milliseconds readLimit{3000};
        std::size_t maximumBytes = 64u << 20;
    };

    // The reason when the display lacks the XFixes extension.
    [[nodiscard]] static std::expected<std::unique_ptr<X11PrimarySelection>, std::string>
    create(std::shared_ptr<X11Connection> connection, Options options);
    ~X11PrimarySelection() override;
    X11PrimarySelection(const X11PrimarySelection&) = delete;
    X11PrimarySelection& operator=(const X11PrimarySelection&) = delete;

    PrimarySelectionRead readHeldBy(std::int32_t pid) override;

private:
    X11PrimarySelection(std::shared_ptr<X11Connection> connection, Options options, std::uint8_t xfixesEvent);
    xcb_window_t currentOwner() const;
    std::optional<std::int32_t> processOf(xcb_window_t window) const;
    // The owner's text in one target; none when it refused or the read failed.
    std::optional<std::string> readText(xcb_atom_t target, std::chrono::steady_clock::time_point deadline,
                                        std::uint64_t changesBefore);

    std::shared_ptr<X11Connection> connection_;
    Options options_;
    xcb_window_t window_;
    xcb_atom_t primary_;
    std::unique_ptr<X11SelectionReader> reader_;
    // Counts every change of owner; a read compares it before and after to see one in the middle.
    std::atomic<std::uint64_t> ownerChanges_{0};
    concurrency::Subscription ownerNotices_;
};

} // namespace orvane::platform::linux_host
