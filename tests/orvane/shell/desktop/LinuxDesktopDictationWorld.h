#pragma once

// One copy of the application run as a user runs it on a Linux desktop: its whole graph on the Linux platform and real
// time, on a private desktop the test starts (an X display with openbox, a session bus and the AT-SPI accessibility
// bus, a PulseAudio server whose speaker the application hears as its microphone). The hotkey is pressed and released
// with xdotool, speech is played into the speaker, the relay stand-in (tools/relay-standin, a process of its own)
// answers with the scripted transcript, and the text lands in another application on the display through the X11 and
// AT-SPI ports. Only two things differ from a user's launch: the account backend is the fake one, in this process, and
// the application's HTTP sessions carry its baked deployment addresses to the two loopback servers.
#include "concurrency/RealTimeRuntime.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/shell/runtime/InstanceLeaseHolder.h"
#include "orvane/shell/runtime/LaunchLifecycle.h"
#include "orvane/shell/runtime/LaunchTrace.h"
#include "orvane/shell/runtime/ShellRuntime.h"
#include "platform/linux/app/LinuxPlatform.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "tests/orvane/shell/desktop/RelayStandinServer.h"
#include "tests/support/AccessibilityDesktop.h"
#include "tests/support/FakeAuthBackend.h"
#include "tests/support/PulseAudioDaemon.h"
#include "tests/support/RoutedHttpSessionFactory.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestCertificateAuthority.h"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane {
class SessionHudRole;
} // namespace orvane

namespace orvane::ui {
class QtHost;
} // namespace orvane::ui

namespace orvane::testsupport {

// This launch's lifecycle record, kept in memory: the diagnostics have tests of their own.
class DesktopLaunchLifecycle final : public LaunchLifecycle {
public:
    void recordLaunchStart(concurrency::WallInstant) override {}
    void recordRequestedReason(LaunchEndReason) override {}
    void markEnded(concurrency::WallInstant) override {}
};

class LinuxDesktopDictationWorld {
public:
    // The deployment the application believes it talks to.
    static constexpr std::string_view kHostedBackendOrigin = "https://project.orvane.test";
    static constexpr std::string_view kWebsiteOrigin = "https://www.orvane.test";
    static constexpr std::string_view kDirectRelayHost = "relay.orvane.test";
    static constexpr std::string_view kManagedProxyHost = "proxy.orvane.test";
    // The hotkey the user chose: Control-Option-Space, which X11 knows as Control+Alt+space.
    static constexpr std::string_view kHotkeyKeys = "ctrl+alt+space";

    struct Options {
        // The Qt Quick host runs the main loop and serves the desktop ports, as the application's entry chooses on a
        // display: the HUD and the status item then are real windows on the test's display.
        bool qtHost = false;
        // Switches of the channel's settings the user (or a support session) set before the launch.
        std::vector<std::pair<std::string, bool>> switches = {};
    };

    // Starts the desktop, the sound server and the relay stand-in answering every dictation with `transcript`; the
    // reason when something cannot run here (the test then skips).
    [[nodiscard]] static std::expected<std::unique_ptr<LinuxDesktopDictationWorld>, std::string>
    start(const std::string& transcript);
    [[nodiscard]] static std::expected<std::unique_ptr<LinuxDesktopDictationWorld>, std::string>
    start(const std::string& transcript, Options options);
    ~LinuxDesktopDictationWorld();
    LinuxDesktopDictationWorld(const LinuxDesktopDictationWorld&) = delete;
    LinuxDesktopDictationWorld& operator=(const LinuxDesktopDictationWorld&) = delete;

    // Builds the run-time object and runs until launching has finished, the account is signed in, the hotkey is
    // registered on the display and the account's history is mounted. The reason when it does not within its bound.
    [[nodiscard]] std::expected<void, std::string> launch();

    // Presses the hotkey, waits until the application records, plays the speech into the microphone (running the
    // application meanwhile), runs `whileHolding` (which may move the focus), and releases the hotkey. False when the
    // recording did not start or the speech could not be played.
    [[nodiscard]] std::expected<void, std::string> dictate(const std::function<void()>& whileHolding = {});
    // The hotkey's press and release alone, as xdotool types them.
    [[nodiscard]] std::expected<void, std::string> pressHotkey();
    [[nodiscard]] std::expected<void, std::string> releaseHotkey();
    // Lets go of the hotkey through XTest on a connection of the test's own, the space first as a user's fingers do:
    // no program starts in between, so what follows the release is the application's alone. The application's uptime
    // by which the display server had taken the release; the reason when it could not be sent.
    [[nodiscard]] std::expected<concurrency::UptimeInstant, std::string> releaseHotkeyAtOnce();
    // When the hotkey was released (the last `dictate`).
    std::chrono::steady_clock::time_point releasedAt() const { return releasedAt_; }

    // Runs the application's main loop until `done` holds, at most `limit`; false when the limit passed first.
    [[nodiscard]] bool runUntil(const std::function<bool()>& done,
                                std::chrono::milliseconds limit = std::chrono::seconds(30));
    // Runs an outside program on the display while the application's loop runs (the application may be the one that
    // must answer it, as the owner of the clipboard is); its standard output. A program that Xlib ended on an X
    // protocol error (a window that went away while xdotool walked the window tree, say) gave no answer: that is an
    // error, not an empty output.
    [[nodiscard]] std::expected<std::string, std::string> runPeer(const std::string& program,
                                                                  const std::vector<std::string>& arguments);
    // Runs a program on the accessibility desktop, with its environment (the accessibility bus included), to its end
    // while the application's loop runs; its standard output.
    [[nodiscard]] std::expected<std::string, std::string> runDesktopPeer(const std::vector<std::string>& commandLine);
    // What another application reads from the clipboard.
    [[nodiscard]] std::expected<std::string, std::string> clipboardAsOthersSeeIt();
    // Another application copies `text` (xclip, which keeps serving it until someone else owns the clipboard).
    [[nodiscard]] std::expected<void, std::string> anotherApplicationCopies(const std::string& text);

    // Where an open menu of the application on the Qt host draws its enabled entry `title`, in the display's pixels:
    // what the user aims the pointer at. None without the Qt host or such an entry on screen.
    std::optional<std::pair<int, int>> openMenuEntryOnScreen(std::string_view title) const;

    bool sessionIsIdle();
    // The role and subrole of the focused element as the application reads it (empty when it reads none).
    std::string focusedElementAsTheApplicationSeesIt();
    // The trace's event names of the newest session (none before a dictation).
    std::vector<std::string> lastSessionTraceEventNames();
    // One metadata value of the newest session's last event of that name.
    std::optional<std::string> lastSessionEventValue(std::string_view event, const std::string& key);
    // The application's log lines with this message, in order, with their values unredacted.
    std::vector<platform::LogRecord> logLines(std::string_view message) const;
    // The newest session's trace, one event with its details a line, and the relay stand-in's output: what a failure
    // message shows.
    std::string lastSessionStory();

    AccessibilityDesktop& desktop() { return *desktop_; }
    const XvfbDisplay& display() const { return desktop_->xvfb(); }
    ShellRuntime& runtime() { return *runtime_; }
    AppGraph& graph() { return runtime_->graph(); }
    // The session as the HUD shows it.
    SessionHudRole& session();
    const std::filesystem::path& folder() const { return folder_.path(); }

private:
    LinuxDesktopDictationWorld() = default;
    [[nodiscard]] std::expected<void, std::string> prepare(const std::string& transcript, Options options);
    platform::Platform ports();
    // The session of the newest hotkey press.
    std::optional<std::string> lastSessionID();
    void stopAndRelease();

    AccessibilityDesktop* desktop_ = nullptr;
    TemporaryDirectory folder_;
    std::unique_ptr<PulseAudioDaemon> sound_;
    std::unique_ptr<RelayStandinServer> relay_;
    std::filesystem::path speech_;
    std::unique_ptr<TestCertificateAuthority> authority_;
    std::unique_ptr<FakeAuthBackend> backend_;
    // Made before the runtime, which takes its main loop, and gone after it.
    std::unique_ptr<ui::QtHost> qt_;
    std::unique_ptr<concurrency::RealTimeRuntime> clock_;
    std::unique_ptr<platform::linux_host::BeastHttpSessionFactory> httpFactory_;
    std::unique_ptr<RoutedHttpSessionFactory> routed_;
    std::unique_ptr<platform::linux_host::LinuxPlatform> linux_;
    // Passes every line on to the platform's log and keeps it.
    class KeptLog final : public platform::Log {
    public:
        explicit KeptLog(platform::Log& next) : next_(next) {}
        void write(const platform::LogRecord& record) override;
        std::vector<platform::LogRecord> lines(std::string_view message) const;

    private:
        platform::Log& next_;
        mutable std::mutex mutex_;
        std::vector<platform::LogRecord> records_;
    };
    std::unique_ptr<KeptLog> log_;
    std::optional<LaunchTrace> trace_;
    std::optional<PrivateFileBoundary> privateFiles_;
    std::optional<InstanceLeaseHolder> lease_;
    DesktopLaunchLifecycle lifecycle_;
    std::unique_ptr<ShellRuntime> runtime_;
    std::chrono::steady_clock::time_point releasedAt_{};
};

} // namespace orvane::testsupport
