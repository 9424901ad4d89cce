#pragma once

// The programs we did not write that X11 tests run against on a private display: xclip and xsel for the clipboard,
// xdotool for keys and windows, openbox as the window manager, a Tk text entry as the application that receives
// text. Each runs with exactly the display's environment.

#include "tests/support/XvfbDisplay.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::testsupport {

// The environment of a program on the display: PATH, HOME (a folder of the test) and DISPLAY.
std::vector<std::string> x11PeerEnvironment(const XvfbDisplay& display, const std::filesystem::path& home);

// Runs a program on the display to its end, its standard input read from `input` when given (through /bin/sh, so the
// program sees a file, not a pipe); its standard output, or the reason it failed.
[[nodiscard]] std::expected<std::string, std::string>
runX11Peer(const XvfbDisplay& display, const std::string& program, const std::vector<std::string>& arguments,
           const std::optional<std::filesystem::path>& input = std::nullopt);

// A program that keeps running on the display until the object ends (or `stop`). "python3" is Debian's Python
// (`systemPython`).
class X11PeerProcess {
public:
    [[nodiscard]] static std::expected<std::unique_ptr<X11PeerProcess>, std::string>
    start(const XvfbDisplay& display, const std::string& program, const std::vector<std::string>& arguments);
    ~X11PeerProcess();
    X11PeerProcess(const X11PeerProcess&) = delete;
    X11PeerProcess& operator=(const X11PeerProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Stops it and answers its standard output.
    std::string stop();
    // Waits for its own end (at most `limit`); its standard output, or none when it still runs.
    std::optional<std::string> waitForExit(std::chrono::milliseconds limit);
    // What it has printed so far.
    std::string output() const;
    std::string errors() const;

private:
    X11PeerProcess() = default;
    std::filesystem::path directory_;
    pid_t pid_ = -1;
    bool ended_ = false;
};

// Openbox as the display's EWMH window manager, ready once it has published _NET_SUPPORTING_WM_CHECK.
class OpenboxWindowManager {
public:
    [[nodiscard]] static std::expected<std::unique_ptr<OpenboxWindowManager>, std::string>
    start(const XvfbDisplay& display);

private:
    OpenboxWindowManager() = default;
    std::unique_ptr<X11PeerProcess> process_;
};

// What a Tk text entry does on request besides: stop its loop for a while, or hold a selection of its own.
struct TkTextEntryOptions {
    // How long its loop stops when it is made busy.
    std::chrono::milliseconds busyFor{0};
    // The size of the selection it takes on request.
    std::size_t largeSelectionBytes = 0;
};

// A Tk application with one text entry, written for the tests (tests/support/programs/tk_text_entry.py): it shows its
// window with the entry focused, prints "ready" once mapped, the entry's content after each change, and the content
// again when it closes (on SIGTERM or when its window is closed).
class TkTextEntry {
public:
    using Options = TkTextEntryOptions;
    // `title` names the window (xdotool finds it by it).
    [[nodiscard]] static std::expected<std::unique_ptr<TkTextEntry>, std::string>
    start(const XvfbDisplay& display, const std::string& title, Options options = {});
    pid_t pid() const { return process_->pid(); }
    // The X window id of its top-level window.
    const std::string& window() const { return window_; }
    // Waits (at most `limit`) until the entry has held exactly `text` at some moment since it started.
    bool waitUntilEntryHeld(const std::string& text, std::chrono::milliseconds limit) const;
    // Stops its loop for the busy time of its options (it answers nobody meanwhile); true once it has stopped.
    bool becomeBusy(std::chrono::milliseconds limit);
    // Whether its loop runs again after the last becomeBusy; waits at most `limit` for it.
    bool waitUntilFree(std::chrono::milliseconds limit) const;
    // Takes the PRIMARY selection with a text of its own of the size in its options; true once it holds it.
    bool selectLargeText(std::chrono::milliseconds limit);
    // Closes it; the entry's content as it printed it.
    std::string closeAndReadEntry();

private:
    TkTextEntry() = default;
    // Sends `signal` and waits until it has printed `line` once more than before.
    bool signalAndAwait(int signal, const std::string& line, std::chrono::milliseconds limit);
    bool awaitLines(const std::string& line, std::size_t count, std::chrono::milliseconds limit) const;
    std::unique_ptr<X11PeerProcess> process_;
    std::string window_;
};

// A password prompt written for the tests (tests/support/programs/tk_password_prompt.py): a window the window manager
// does not manage, so the active window stays as it was, with one masked entry; it takes the keyboard with a global
// grab as soon as no other client holds one, as pinentry or a polkit agent does, and keeps it until it closes.
class TkPasswordPrompt {
public:
    // Returns once its window is mapped; the grab follows as soon as the keyboard is free.
    [[nodiscard]] static std::expected<std::unique_ptr<TkPasswordPrompt>, std::string>
    start(const XvfbDisplay& display);
    pid_t pid() const { return process_->pid(); }
    // Waits (at most `limit`) until it holds the keyboard.
    bool waitUntilGrabbed(std::chrono::milliseconds limit) const;
    // Closes it (its grab ends with it); what its entry held.
    std::string closeAndReadEntry();

private:
    TkPasswordPrompt() = default;
    std::unique_ptr<X11PeerProcess> process_;
};

// Waits (at most `limit`) until the display's active window, as xdotool reports it, is `window`.
bool waitForActiveWindow(const XvfbDisplay& display, const std::string& window, std::chrono::milliseconds limit);

} // namespace orvane::testsupport
