#pragma once

// A whole private desktop for end-to-end tests of the application: an X display with openbox as its window manager
// and a PulseAudio server whose null sink "speaker" is also the microphone (its monitor is the default source), so a
// WAV played into it is what the application records. Nothing is shared with a session the machine may have.

#include "tests/support/PulseAudioDaemon.h"
#include "tests/support/X11DesktopPeers.h"
#include "tests/support/XvfbDisplay.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orvane::testsupport {

class DesktopSession {
public:
    [[nodiscard]] static std::expected<std::unique_ptr<DesktopSession>, std::string> start();
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    const XvfbDisplay& display() const { return *display_; }
    const PulseAudioDaemon& sound() const { return *sound_; }
    // The environment of the application under test: the display, the sound server, and HOME and the XDG folders
    // inside `home` (its preferences, history and runtime files stay there).
    std::vector<std::string> applicationEnvironment(const std::filesystem::path& home) const;
    // Plays the WAV file into the speaker the application hears as its microphone; returns once it has played.
    [[nodiscard]] std::expected<void, std::string> playIntoMicrophone(const std::filesystem::path& wav) const;

private:
    DesktopSession() = default;
    std::unique_ptr<XvfbDisplay> display_;
    std::unique_ptr<OpenboxWindowManager> windowManager_;
    std::unique_ptr<PulseAudioDaemon> sound_;
};

} // namespace orvane::testsupport
