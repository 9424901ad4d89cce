/*
 * Starts a private desktop in a fixed order: an X display first, then openbox on it, then a
 * PulseAudio daemon. The session owns each server through a unique_ptr member. Tests then build
 * the application's environment from it, pointing at that display and sound server, and can play
 * WAV files into the sink the application records from.
 */
#include "tests/support/DesktopSession.h"

#include "tests/support/ChildProgram.h"

#include <cstdlib>

namespace orvane::testsupport {

std::expected<std::unique_ptr<DesktopSession>, std::string> DesktopSession::start() {
    // Made before any server starts, so an early return destroys it together with whatever already
    // runs.
    std::unique_ptr<DesktopSession> session(new DesktopSession());
    auto display = XvfbDisplay::start();
    if (!display)
        return std::unexpected(display.error());
    session->display_ = std::move(*display);
    auto manager = OpenboxWindowManager::start(*session->display_);
    if (!manager)
        return std::unexpected(manager.error());
    session->windowManager_ = std::move(*manager);
    // A mono null sink at 48000 Hz named speaker, whose monitor becomes the default source: what
    // is played into the sink is what a recording client reads.
    auto sound = PulseAudioDaemon::start(
        {"load-module module-null-sink sink_name=speaker rate=48000 channels=1", "set-default-source speaker.monitor"});
    if (!sound)
        return std::unexpected(sound.error());
    session->sound_ = std::move(*sound);
    return session;
}

DesktopSession::~DesktopSession() {
    // The window manager goes before its display, the sound server last.
    windowManager_.reset();
    display_.reset();
    sound_.reset();
}

std::vector<std::string> DesktopSession::applicationEnvironment(const std::filesystem::path& home) const {
    // Creates the folders the variables below point at; create_directories does nothing for ones
    // that already exist.
    for (const char* sub : {".config", ".local/share", ".cache", "runtime"})
        std::filesystem::create_directories(home / sub);
    // The XDG base directory rules expect the runtime folder to be accessible by its owner only.
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    // PATH is inherited so the application finds its helpers; without one, the fallback keeps the
    // system folders.
    const char* path = std::getenv("PATH");
    return {"PATH=" + std::string(path ? path : "/usr/bin:/bin"),
            "HOME=" + home.string(),
            "XDG_CONFIG_HOME=" + (home / ".config").string(),
            "XDG_DATA_HOME=" + (home / ".local/share").string(),
            "XDG_CACHE_HOME=" + (home / ".cache").string(),
            "XDG_RUNTIME_DIR=" + (home / "runtime").string(),
            "DISPLAY=" + display_->name(),
            "PULSE_SERVER=" + sound_->server(),
            "LANG=C.UTF-8"};
}

std::expected<void, std::string> DesktopSession::playIntoMicrophone(const std::filesystem::path& wav) const {
    auto program = findProgram("paplay");
    if (!program)
        return std::unexpected("no paplay program on PATH (scripts/setup installs it)");
    const char* path = std::getenv("PATH");
    // paplay gets a bare environment and is pointed at the session's server and its speaker sink
    // explicitly, so it never reaches a sound server the machine may run.
    auto played = runProgram(*program, {"--server=" + sound_->server(), "--device=speaker", wav.string()},
                             {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=/tmp"}, wav.parent_path());
    if (!played)
        return std::unexpected(played.error());
    return {};
}

} // namespace orvane::testsupport
