/*
 * Runs outside X programs on a test display and waits on them by polling. runX11Peer runs a
 * one-shot program to its end in a fresh scratch folder used as its HOME. X11PeerProcess spawns a
 * long-running program whose standard output and errors go to files in its own scratch folder, and
 * readers reread those files. OpenboxWindowManager, TkTextEntry and TkPasswordPrompt each own an
 * X11PeerProcess and judge readiness from xdotool or xprop answers or from lines their program
 * prints. The Tk wrappers drive their programs with signals and count printed lines to see each
 * response.
 */
#include "tests/support/X11DesktopPeers.h"

#include "tests/support/BuildLocations.h"
#include "tests/support/ChildProgram.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvane::testsupport {

namespace {

// Every wait below ends on the awaited event; this guard only bounds a program that never gets there. Python, Tk and
// openbox starting next to a dozen sanitized test processes take many seconds, so it is generous.
constexpr auto kPeerStartLimit = std::chrono::seconds(90);
// Outside programs report readiness only through their output or the display; these waits poll them.
constexpr auto kPeerPoll = std::chrono::milliseconds(20);

std::filesystem::path peerScratchFolder() {
    // mkdtemp replaces the X's in place, so the template must be a writable array.
    char folder[] = "/tmp/orvane-x11-peer-XXXXXX";
    if (!::mkdtemp(folder))
        return std::filesystem::temp_directory_path();
    return folder;
}

std::string trimmedOutput(std::string text) {
    // For example, "4194311 \n" becomes "4194311", so an id can be compared with other output.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

std::vector<std::string> x11PeerEnvironment(const XvfbDisplay& display, const std::filesystem::path& home) {
    const char* path = std::getenv("PATH");
    // Only these variables pass to the program. PATH falls back to a default when unset, and the
    // locale is fixed to UTF-8.
    return {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + home.string(), "DISPLAY=" + display.name(),
            "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
}

std::expected<std::string, std::string> runX11Peer(const XvfbDisplay& display, const std::string& program,
                                                   const std::vector<std::string>& arguments,
                                                   const std::optional<std::filesystem::path>& input) {
    const auto scratch = peerScratchFolder();
    auto found = findProgram(program);
    if (!found)
        return std::unexpected("no " + program + " program on PATH (scripts/setup installs it)");
    std::expected<std::string, std::string> ran;
    if (input) {
        // "$0" is the program, "$@" its arguments: nothing passes through the shell's word splitting.
        std::vector<std::string> shellArguments{"-c", "exec \"$0\" \"$@\" < " + input->string(), found->string()};
        shellArguments.insert(shellArguments.end(), arguments.begin(), arguments.end());
        ran = runProgram("/bin/sh", shellArguments, x11PeerEnvironment(display, scratch), scratch);
    } else {
        ran = runProgram(*found, arguments, x11PeerEnvironment(display, scratch), scratch);
    }
    // The scratch folder goes whether the run succeeded or not. A removal error is ignored.
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return ran;
}

std::expected<std::unique_ptr<X11PeerProcess>, std::string>
X11PeerProcess::start(const XvfbDisplay& display, const std::string& program,
                      const std::vector<std::string>& arguments) {
    // python3 is resolved through systemPython; every other program is searched on PATH.
    auto found = program == "python3" ? systemPython() : findProgram(program);
    if (!found)
        return std::unexpected("no " + program + " program on PATH (scripts/setup installs it)");
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<X11PeerProcess> process(new X11PeerProcess());
    process->directory_ = peerScratchFolder();
    // Output goes to files rather than pipes, so it can be read repeatedly while the program runs
    // without the program blocking on a full pipe.
    auto pid = spawnProgram(*found, arguments, x11PeerEnvironment(display, process->directory_),
                            process->directory_ / "out", process->directory_ / "err");
    if (!pid)
        return std::unexpected(pid.error());
    process->pid_ = *pid;
    return process;
}

X11PeerProcess::~X11PeerProcess() {
    if (!ended_) {
        ::kill(pid_, SIGCONT);
        stopChild(pid_);
    }
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
}

std::string X11PeerProcess::stop() {
    if (!ended_) {
        ::kill(pid_, SIGCONT);
        stopChild(pid_);
        // Marks the process ended, so later calls and the destructor do not stop it again.
        // Repeated calls only reread the output.
        ended_ = true;
    }
    return readWholeFile(directory_ / "out");
}

std::optional<std::string> X11PeerProcess::waitForExit(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended_) {
        int status = 0;
        // With WNOHANG the call answers 0 while the child runs. Only an answer equal to pid_ means
        // the child has ended and been reaped.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            ended_ = true;
            break;
        }
        // With a limit of 0, as the Tk start loops use, this is a single check that returns at
        // once.
        if (std::chrono::steady_clock::now() > deadline)
            return std::nullopt;
        std::this_thread::sleep_for(kPeerPoll);
    }
    return readWholeFile(directory_ / "out");
}

std::string X11PeerProcess::output() const {
    return readWholeFile(directory_ / "out");
}

std::string X11PeerProcess::errors() const {
    return readWholeFile(directory_ / "err");
}

std::expected<std::unique_ptr<OpenboxWindowManager>, std::string>
OpenboxWindowManager::start(const XvfbDisplay& display) {
    auto process = X11PeerProcess::start(display, "openbox", {"--sm-disable"});
    if (!process)
        return std::unexpected(process.error());
    std::unique_ptr<OpenboxWindowManager> manager(new OpenboxWindowManager());
    manager->process_ = std::move(*process);
    // xdotool answers the desktop count only once an EWMH window manager has published it.
    const auto deadline = std::chrono::steady_clock::now() + kPeerStartLimit;
    // The loop repeats until xdotool's query succeeds. Failing output is discarded, and the error
    // reported on timeout is openbox's own stderr.
    while (!runX11Peer(display, "xdotool", {"get_num_desktops"})) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected("openbox did not start: " + manager->process_->errors());
        std::this_thread::sleep_for(kPeerPoll);
    }
    return manager;
}

namespace {

// The X window ids the window manager lists as its clients (_NET_CLIENT_LIST on the root), in xdotool's decimal; none
// when no EWMH window manager runs (then a mapped window is all there is to wait for).
std::optional<std::vector<std::string>> managedWindows(const XvfbDisplay& display) {
    auto listed = runX11Peer(display, "xprop", {"-root", "-notype", "_NET_CLIENT_LIST"});
    // When the list holds no ids, the window-manager check property tells a running manager with
    // no clients (an empty list) from no manager at all (no value).
    if (!listed || listed->find("0x") == std::string::npos) {
        auto check = runX11Peer(display, "xprop", {"-root", "-notype", "_NET_SUPPORTING_WM_CHECK"});
        if (!check || check->find("0x") == std::string::npos)
            return std::nullopt;
        return std::vector<std::string>{};
    }
    std::vector<std::string> windows;
    for (auto at = listed->find("0x"); at != std::string::npos; at = listed->find("0x", at + 2))
        windows.push_back(std::to_string(std::stoul(listed->substr(at), nullptr, 16)));
    return windows;
}

} // namespace

std::expected<std::unique_ptr<TkTextEntry>, std::string> TkTextEntry::start(const XvfbDisplay& display,
                                                                            const std::string& title, Options options) {
    const auto script = std::filesystem::path(kSourceDirectory) / "tests/support/programs/tk_text_entry.py";
    auto process = X11PeerProcess::start(display, "python3",
                                         {script.string(), title,
                                          std::to_string(std::chrono::duration<double>(options.busyFor).count()),
                                          std::to_string(options.largeSelectionBytes)});
    if (!process)
        return std::unexpected(process.error());
    std::unique_ptr<TkTextEntry> entry(new TkTextEntry());
    entry->process_ = std::move(*process);
    const auto deadline = std::chrono::steady_clock::now() + kPeerStartLimit;
    // Updated at each stage, so a timeout reports how far the window got.
    std::string seen = "no \"ready\" (its window was never mapped)";
    for (;;) {
        // The entry prints "ready" on its MapNotify. Tk's own idea of its window is the window manager's frame once
        // reparented: the client window the window manager speaks of is the one with the title, and with a window
        // manager the window is ready for the user only once the manager lists it among its clients.
        if (entry->process_->output().find("ready\n") != std::string::npos) {
            seen = "mapped, but no single window titled " + title;
            // The anchors make xdotool match only a window whose whole name is the title.
            auto found = runX11Peer(display, "xdotool", {"search", "--name", "^" + title + "$"});
            const auto window = found ? trimmedOutput(*found) : std::string();
            // Output with more than one line means several windows matched. The loop keeps polling
            // until exactly one matches.
            if (!window.empty() && window.find('\n') == std::string::npos) {
                seen = "mapped as " + window + ", not yet among the window manager's clients";
                auto managed = managedWindows(display);
                // Without a window manager, a mapped window with the title is enough. With one,
                // the window must also be among its clients.
                if (!managed || std::ranges::find(*managed, window) != managed->end()) {
                    entry->window_ = window;
                    break;
                }
            }
        }
        // Checks once without waiting. A program that has already ended fails the start with its
        // error output.
        if (entry->process_->waitForExit(std::chrono::milliseconds(0)))
            return std::unexpected("the Tk entry ended early: " + entry->process_->errors());
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected("the Tk entry did not show its window (" + seen + "): " + entry->process_->errors());
        std::this_thread::sleep_for(kPeerPoll);
    }
    return entry;
}

bool TkTextEntry::waitUntilEntryHeld(const std::string& text, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The trailing newline demands a whole printed value, so waiting for "ab" is not met by
    // "changed:abc".
    const auto line = "changed:" + text + "\n";
    while (process_->output().find(line) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(kPeerPoll);
    }
    return true;
}

namespace {

// The content a Tk peer printed as "entry:<content>" when it closed.
std::string closingEntryOf(const std::string& output) {
    // The last marker is taken, so the content printed at closing wins over any earlier one.
    const auto marker = output.rfind("entry:");
    if (marker == std::string::npos)
        return {};
    // Only the line's end goes: spaces are the entry's own.
    auto entry = output.substr(marker + 6);
    if (!entry.empty() && entry.back() == '\n')
        entry.pop_back();
    return entry;
}

} // namespace

namespace {

// How many whole lines of `output` read `line`.
std::size_t linesPrinted(const std::string& output, const std::string& line) {
    std::size_t found = 0;
    // A match counts only at the start of a line, e.g. "busy\n" counts in "free\nbusy\n" but not
    // in "notbusy\n".
    for (auto at = output.find(line + "\n"); at != std::string::npos; at = output.find(line + "\n", at + 1))
        if (at == 0 || output[at - 1] == '\n')
            ++found;
    return found;
}

} // namespace

bool TkTextEntry::awaitLines(const std::string& line, std::size_t count, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (linesPrinted(process_->output(), line) < count) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(kPeerPoll);
    }
    return true;
}

bool TkTextEntry::signalAndAwait(int signal, const std::string& line, std::chrono::milliseconds limit) {
    // Counted before the signal, so a line printed earlier cannot satisfy the wait.
    const auto before = linesPrinted(process_->output(), line);
    return ::kill(process_->pid(), signal) == 0 && awaitLines(line, before + 1, limit);
}

bool TkTextEntry::becomeBusy(std::chrono::milliseconds limit) {
    return signalAndAwait(SIGUSR1, "busy", limit);
}

bool TkTextEntry::waitUntilFree(std::chrono::milliseconds limit) const {
    // Free means as many "free" lines as "busy" lines, e.g. two after two becomeBusy calls.
    return awaitLines("free", linesPrinted(process_->output(), "busy"), limit);
}

bool TkTextEntry::selectLargeText(std::chrono::milliseconds limit) {
    return signalAndAwait(SIGUSR2, "owning", limit);
}

std::string TkTextEntry::closeAndReadEntry() {
    return closingEntryOf(process_->stop());
}

std::expected<std::unique_ptr<TkPasswordPrompt>, std::string> TkPasswordPrompt::start(const XvfbDisplay& display) {
    const auto script = std::filesystem::path(kSourceDirectory) / "tests/support/programs/tk_password_prompt.py";
    auto process = X11PeerProcess::start(display, "python3", {script.string()});
    if (!process)
        return std::unexpected(process.error());
    std::unique_ptr<TkPasswordPrompt> prompt(new TkPasswordPrompt());
    prompt->process_ = std::move(*process);
    const auto deadline = std::chrono::steady_clock::now() + kPeerStartLimit;
    // Readiness is only the printed "ready", with no window-manager check, since this window is
    // not managed.
    while (prompt->process_->output().find("ready\n") == std::string::npos) {
        if (prompt->process_->waitForExit(std::chrono::milliseconds(0)))
            return std::unexpected("the password prompt ended early: " + prompt->process_->errors());
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected("the password prompt did not show its window: " + prompt->process_->errors());
        std::this_thread::sleep_for(kPeerPoll);
    }
    return prompt;
}

bool TkPasswordPrompt::waitUntilGrabbed(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (process_->output().find("grabbed\n") == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(kPeerPoll);
    }
    return true;
}

std::string TkPasswordPrompt::closeAndReadEntry() {
    return closingEntryOf(process_->stop());
}

bool waitForActiveWindow(const XvfbDisplay& display, const std::string& window, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto active = runX11Peer(display, "xdotool", {"getactivewindow"});
        // The trimmed decimal id from xdotool is compared in the same form as TkTextEntry::window
        // holds it.
        if (active && trimmedOutput(*active) == window)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(kPeerPoll);
    }
}

} // namespace orvane::testsupport
