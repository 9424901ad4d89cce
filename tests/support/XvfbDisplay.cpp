/*
 * Starts Xvfb in a new temporary folder on a display number that Xvfb picks itself. start splits
 * the requested extensions into those that Xvfb's -extension flag can drop and the rest, which an
 * X11ExtensionHider placed in front of Xvfb hides. name_ then becomes the hider's display, so
 * clients and xdotool go through it. Xvfb reports its number over a pipe given with -displayfd,
 * and start waits up to 15 seconds for it. An error returned after the folder exists destroys the
 * half-made display, so its destructor removes the folder.
 */
#include "tests/support/XvfbDisplay.h"

#include "tests/support/ChildProgram.h"
#include "tests/support/X11ExtensionHider.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::testsupport {

namespace {

constexpr auto kXvfbStartLimit = std::chrono::seconds(15);

// The extensions this Xvfb can go without, as `Xvfb -help` lists them; it offers every other one whatever it is told.
bool xvfbCanLeaveOut(const std::string& extension) {
    // Names are matched exactly; any other name is passed to the hider.
    static const std::vector<std::string> kOptional{"Generic Event Extension",
                                                    "MIT-SHM",
                                                    "XTEST",
                                                    "SECURITY",
                                                    "XINERAMA",
                                                    "XFIXES",
                                                    "RENDER",
                                                    "RANDR",
                                                    "COMPOSITE",
                                                    "DAMAGE",
                                                    "MIT-SCREEN-SAVER",
                                                    "DOUBLE-BUFFER",
                                                    "RECORD",
                                                    "DPMS",
                                                    "X-Resource",
                                                    "XVideo",
                                                    "XVideo-MotionCompensation",
                                                    "SELinux",
                                                    "GLX"};
    return std::ranges::find(kOptional, extension) != kOptional.end();
}

// Xvfb writes its display number and a newline once it accepts clients; the number, or none when it stopped or
// took too long.
std::optional<std::string> readDisplayNumber(int fd, pid_t server) {
    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + kXvfbStartLimit;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd readable{fd, POLLIN, 0};
        // The 100 ms poll timeout lets the loop check the deadline and whether Xvfb has exited
        // about ten times a second, even when nothing is written.
        const int ready = ::poll(&readable, 1, 100);
        // EINTR just retries.
        if (ready < 0 && errno != EINTR)
            return std::nullopt;
        if (ready > 0) {
            char byte = 0;
            const auto got = ::read(fd, &byte, 1);
            // End of file means every write end is closed, which is possible only because start
            // closes its own copy before calling this.
            if (got <= 0)
                return std::nullopt;
            if (byte == '\n')
                return number.empty() ? std::nullopt : std::optional(number);
            number.push_back(byte);
        }
        int status = 0;
        // An exited Xvfb is reaped here and reported as none.
        if (::waitpid(server, &status, WNOHANG) == server)
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

std::expected<std::unique_ptr<XvfbDisplay>, std::string>
XvfbDisplay::start(OpenGl openGl, const std::vector<std::string>& extensionsLeftOut) {
    auto program = findProgram("Xvfb");
    if (!program)
        return std::unexpected("no Xvfb program on PATH (scripts/setup installs it)");
    if (!findProgram("xdotool"))
        return std::unexpected("no xdotool program on PATH (scripts/setup installs it)");
    std::unique_ptr<XvfbDisplay> display(new XvfbDisplay());
    char folder[] = "/tmp/orvane-xvfb-XXXXXX";
    // mkdtemp replaces the XXXXXX in place, so folder holds the real path afterwards.
    if (!::mkdtemp(folder))
        return std::unexpected(std::string("cannot make a folder for the display: ") + std::strerror(errno));
    display->directory_ = folder;

    int pipe[2];
    // The write end goes to spawnProgram by number, the same number that -displayfd gives Xvfb.
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        return std::unexpected(std::string("cannot make a pipe: ") + std::strerror(errno));
    const char* path = std::getenv("PATH");
    // Xvfb listens only locally, never resets when its last client leaves, and has one 320x240
    // screen of depth 24, the depth that X11ScreenInspector requires.
    std::vector<std::string> arguments{
        "-displayfd", std::to_string(pipe[1]), "-nolisten", "tcp", "-noreset", "-screen", "0", "320x240x24"};
    if (openGl == OpenGl::leftOut) {
        arguments.insert(arguments.end(), {"-extension", "GLX"});
    }
    std::vector<std::string> hidden;
    for (const auto& extension : extensionsLeftOut)
        if (xvfbCanLeaveOut(extension))
            arguments.insert(arguments.end(), {"-extension", extension});
        else
            hidden.push_back(extension);
    // The child's environment holds only PATH and HOME, with HOME set to the folder, and its
    // output and log go to files there.
    auto pid =
        spawnProgram(*program, arguments,
                     {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + display->directory_.string()},
                     display->directory_ / "xvfb.out", display->directory_ / "xvfb.log", {pipe[1]});
    ::close(pipe[1]);
    // On a spawn failure both pipe ends are closed before returning.
    if (!pid) {
        ::close(pipe[0]);
        return std::unexpected(pid.error());
    }
    display->pid_ = *pid;
    auto number = readDisplayNumber(pipe[0], display->pid_);
    ::close(pipe[0]);
    if (!number)
        return std::unexpected("Xvfb did not start: " + readWholeFile(display->directory_ / "xvfb.log"));
    // For example, a number of "7" gives ":7".
    display->name_ = ":" + *number;
    if (!hidden.empty()) {
        auto hider = X11ExtensionHider::start(display->name_, std::move(hidden));
        if (!hider)
            return std::unexpected(hider.error());
        display->hider_ = std::move(*hider);
        // From here on, name_ is the hider's display, not Xvfb's.
        display->name_ = display->hider_->name();
    }
    return display;
}

XvfbDisplay::~XvfbDisplay() {
    // The hider goes first, so its relay stops before the server it forwards to.
    hider_.reset();
    stopChild(pid_);
    std::error_code ignored;
    // The error_code overload does not throw, and its errors are ignored.
    if (!directory_.empty())
        std::filesystem::remove_all(directory_, ignored);
}

// DISPLAY is name_, so xdotool goes through the hider when there is one, and an error from
// runProgram is passed on unchanged.
std::expected<void, std::string> XvfbDisplay::xdotool(const std::vector<std::string>& arguments) const {
    auto program = findProgram("xdotool");
    if (!program)
        return std::unexpected("no xdotool program on PATH");
    const char* path = std::getenv("PATH");
    auto ran = runProgram(
        *program, arguments,
        {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "DISPLAY=" + name_, "HOME=" + directory_.string()},
        directory_);
    if (!ran)
        return std::unexpected(ran.error());
    return {};
}

} // namespace orvane::testsupport
