#pragma once

#include "concurrency/Runtime.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "platform/linux/DesktopHost.h"
#include "platform/linux/HeadlessApplication.h"
#include "platform/linux/HeadlessApplicationWindows.h"
#include "platform/linux/HeadlessDesktopPorts.h"
#include "platform/linux/HeadlessGlobalHotKeys.h"
#include "platform/linux/HeadlessHudPanel.h"
#include "platform/linux/HeadlessStatusBar.h"
#include "platform/linux/InProcessPasteboard.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/linux/LinuxDistributedNotifications.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxLog.h"
#include "platform/linux/LinuxPreferences.h"
#include "platform/linux/LinuxProcess.h"
#include "platform/linux/LinuxSystemState.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/UnavailableDesktopServices.h"
#include "platform/linux/app/AccessibilityOnFirstUse.h"
#include "platform/linux/atspi/AtspiAccessibility.h"
#include "platform/linux/desktop/AutostartLoginItems.h"
#include "platform/linux/desktop/MprisNowPlaying.h"
#include "platform/linux/ipc/LinuxCodeIdentity.h"
#include "platform/linux/ipc/LinuxSupervisorIpc.h"
#include "platform/linux/ipc/LinuxTaskControl.h"
#include "platform/linux/media/LibavAacFileWriter.h"
#include "platform/linux/media/PulseAudioEngine.h"
#include "platform/linux/media/PulseAudioHardware.h"
#include "platform/linux/media/PulseAudioInputUnit.h"
#include "platform/linux/media/PulseAudioPlayer.h"
#include "platform/linux/media/SoxrSampleRateConverter.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/linux/network/BeastWebSocketClient.h"
#include "platform/linux/network/LinuxLoopbackListener.h"
#include "platform/linux/network/LinuxNetworkPathMonitor.h"
#include "platform/linux/secrets/SecretServiceKeychain.h"
#include "platform/linux/x11/X11Desktop.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace orvane::platform::linux_host {

// Every port for the application running on Linux: the Linux implementations where Linux has the service, and
// honest "not available" stand-ins for the desktop services it lacks (crash payloads, software updates). On an X
// display the desktop ports are the X11 ones; without one, a private pasteboard, no primary selection, no keys, no
// frontmost application and no screens. Built once by the process entry.
class LinuxPlatform {
public:
    struct Options {
        LogLevel minimumLogLevel = LogLevel::info;
        // The process's Info values; none reads the file the build bakes beside the executable.
        std::optional<std::filesystem::path> infoFile = {};
        // Defaults: $XDG_CONFIG_HOME/orvane and the per-user runtime folder.
        std::optional<std::filesystem::path> preferencesDirectory = {};
        std::optional<std::filesystem::path> notificationsDirectory = {};
        // The sound server's address; none follows the client library's own rules (PULSE_SERVER, the user's server).
        std::optional<std::string> soundServer = {};
        // The session bus of the media players and the Secret Service; none: the user's (DBUS_SESSION_BUS_ADDRESS).
        std::optional<std::string> sessionBus = {};
        // The user's configuration folder, where the autostart entry goes; none: $XDG_CONFIG_HOME, else ~/.config.
        std::optional<std::filesystem::path> configHome = {};
        // The X display of the desktop ports (clipboard, keys, frontmost application, screens, hot keys); none follows
        // $DISPLAY, an empty name means none. Without a display that answers, the headless ports stand in.
        std::optional<std::string> display = {};
        // The toolkit that puts the application on screen (the Qt Quick host when a display answers); none keeps the
        // headless application, alerts, windows and status bar. Screens and local key monitors come from it too.
        DesktopHost::Factory desktopHost = {};
        // The memory supervisor's connection; by default it starts "brannoch" beside this executable.
        LinuxSupervisorIpc::Options supervisorIpc = {};
    };

    explicit LinuxPlatform(concurrency::Runtime& runtime);
    LinuxPlatform(concurrency::Runtime& runtime, Options options);
    ~LinuxPlatform();
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    Platform platform();

    LinuxProcess& process() { return process_; }
    // The application object the process entry starts: the desktop host's, else the headless one.
    HostApplication& application() { return host_ ? host_->application() : application_; }

private:
    LinuxProcess process_;
    LinuxLog log_;
    LinuxPreferences preferences_;
    LinuxFileSystem fileSystem_;
    LinuxCrypto crypto_;
    NotificationCenter notificationCenter_;
    LinuxDistributedNotifications distributed_;
    LinuxWorkspace workspace_;
    HeadlessApplication application_;
    InProcessPasteboard pasteboard_;
    HeadlessKeyboard keyboard_;
    HeadlessGlobalHotKeys headlessHotKeys_;
    // The X11 desktop ports when a display answers; the headless ones beside it stand in otherwise.
    std::unique_ptr<X11Desktop> x11_;
    // Made after the log and the process, which it uses; destroyed before them.
    std::unique_ptr<DesktopHost> host_;
    // The X11 (or headless) keyboard with the host's local monitors, while a host serves them.
    std::unique_ptr<KeyboardEvents> hostedKeyboard_;
    // Reads other applications over AT-SPI when an accessibility bus answers at first use (checking the focus against
    // the X11 workspace's frontmost application where there is one); otherwise none at all.
    AccessibilityOnFirstUse accessibility_;
    LinuxPermissions permissions_;
    LinuxSystemState systemState_;
    HeadlessAlerts alerts_;
    HeadlessScreens screens_;
    std::unique_ptr<HeadlessApplicationWindows> windows_; // over the screens of the desktop in use
    BeastHttpSessionFactory http_;
    BeastWebSocketClient webSockets_;
    LinuxLoopbackListenerFactory loopback_;
    LinuxNetworkPathMonitorFactory networkPaths_;
    SoxrSampleRateConverter sampleRateConverter_;
    LibavAacFileWriter aacFileWriter_;
    PulseAudioHardware audioHardware_;
    PulseAudioInputUnitFactory audioInputUnits_;
    PulseAudioEngineFactory audioEngines_;
    // Closes the keychain's idle connection to the Secret Service.
    std::shared_ptr<concurrency::SerialQueue> keychainIdleCloser_;
    SecretServiceKeychain keychain_;
    MprisNowPlaying nowPlaying_;
    AutostartLoginItems loginItems_;
    UnavailableCrashPayloads crashPayloads_;
    HeadlessStatusBar statusBar_;
    HeadlessHudPanel hudPanel_;
    PulseAudioPlayerFactory audioPlayers_;
    LinuxCodeIdentity codeIdentity_;
    LinuxTaskControl taskControl_;
    LinuxSupervisorIpc supervisorIpc_;
};

} // namespace orvane::platform::linux_host
