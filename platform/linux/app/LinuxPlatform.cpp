/*
 * Assembles the Linux platform's ports. Member initialisers build the ports that always exist. The
 * body then tries an X11 desktop and an optional toolkit host. `platform()` takes for each port
 * the host's version where it has one, then the desktop's, then the headless one. Accessibility is
 * chosen only on first use, so that choice can see whether a desktop connected. A small adapter
 * joins the desktop's key posting to the host's local key monitors.
 */
#include "platform/linux/app/LinuxPlatform.h"

#include "platform/linux/app/LogindSleepSignals.h"

#include <cstdlib>

namespace orvane::platform::linux_host {

namespace {

std::filesystem::path preferencesFolder(const LinuxPlatform::Options& options, const LinuxProcess& process) {
    // An explicit folder wins, then the default folder, then a folder under .config in the home
    // folder.
    if (options.preferencesDirectory)
        return *options.preferencesDirectory;
    if (auto folder = LinuxPreferences::defaultDirectory())
        return *folder;
    return process.homeDirectory() / ".config" / "orvane";
}

std::unique_ptr<X11Desktop> x11DesktopFor(concurrency::Executor& main, const LinuxPlatform::Options& options,
                                          const LinuxProcess& process, const Logger& logger) {
    const char* environment = std::getenv("DISPLAY");
    // A display given in the options wins over $DISPLAY even when it is empty, and empty then
    // means headless.
    const std::string display = options.display.value_or(environment ? environment : "");
    if (display.empty()) {
        // The usual headless case (a service, a test, the launch probe): worth a line only when asked for.
        logger.debug("x11_desktop_unavailable", {{"reason", "no display", Privacy::publicValue}});
        return nullptr;
    }
    // A connection that breaks while the application runs is one line in the log; its ports then get no answers and
    // send no keys.
    auto onBreak = [logger](int error) {
        logger.error("x11_desktop_connection_broken", {{"xcb_error", error, Privacy::publicValue}});
    };
    auto desktop = X11Desktop::connect(main, {.display = display,
                                              .workspace = {.bundleIdentifier = process.bundleIdentifier()},
                                              .onConnectionBreak = std::move(onBreak)});
    if (!desktop) {
        logger.notice("x11_desktop_unavailable", {{"reason", desktop.error(), Privacy::publicValue}});
        return nullptr;
    }
    logger.notice("x11_desktop_connected", {{"display", display, Privacy::publicValue}});
    // A desktop can connect yet still have no readable primary selection. The reason is logged
    // here once.
    if (const auto& reason = (*desktop)->primarySelectionUnavailable())
        logger.notice("primary_selection_unavailable", {{"reason", *reason, Privacy::publicValue}});
    return std::move(*desktop);
}

// Synthetic keys, global monitors and keyboard state from the desktop's keyboard port; local monitors from the toolkit
// that owns this application's windows, which alone sees the events sent to them.
class HostedKeyboardEvents final : public KeyboardEvents {
public:
    HostedKeyboardEvents(KeyboardEvents& desktop, LocalKeyMonitors& local) : desktop_(desktop), local_(local) {}
    [[nodiscard]] KeyPostResult post(const KeyEvent& event) override { return desktop_.post(event); }
    std::optional<concurrency::Subscription> addGlobalMonitor(std::uint64_t mask, GlobalHandler handler) override {
        return desktop_.addGlobalMonitor(mask, std::move(handler));
    }
    std::optional<concurrency::Subscription> addLocalMonitor(std::uint64_t mask, LocalHandler handler) override {
        return local_.addLocalMonitor(mask, std::move(handler));
    }
    bool isSecureEventInputEnabled() const override { return desktop_.isSecureEventInputEnabled(); }
    bool pipelinedSecureEventInputState() const override { return desktop_.pipelinedSecureEventInputState(); }
    std::uint64_t currentModifierFlags() const override { return desktop_.currentModifierFlags(); }
    std::uint64_t modifierFlagsState(KeyStateSource source) const override {
        return desktop_.modifierFlagsState(source);
    }
    bool isKeyDown(KeyStateSource source, std::uint16_t keyCode) const override {
        return desktop_.isKeyDown(source, keyCode);
    }

private:
    KeyboardEvents& desktop_;
    LocalKeyMonitors& local_;
};

std::unique_ptr<Accessibility> accessibilityFor(concurrency::Executor& main, const Workspace& workspace,
                                                const Logger& logger, std::function<bool()> keyboardGrabbedElsewhere) {
    // When AT-SPI cannot start, its reason is logged and a headless port takes over, so the
    // chooser never yields null.
    auto atspi =
        AtspiAccessibility::start(main, &workspace, {.keyboardGrabbedElsewhere = std::move(keyboardGrabbedElsewhere)});
    if (atspi) {
        logger.info("accessibility_atspi");
        return std::move(*atspi);
    }
    logger.notice("accessibility_unavailable", {{"reason", atspi.error(), Privacy::publicValue}});
    return std::make_unique<HeadlessAccessibility>();
}

// The application's autostart entry: named by its desktop id (the bundle identifier, a reverse-DNS name as desktop ids
// are meant to be), starting this very executable.
AutostartLoginItems::Options autostartOptions(const LinuxPlatform::Options& options, const LinuxProcess& process,
                                              LinuxWorkspace& workspace) {
    // The name the user knows, as the application's own texts say it.
    const auto info = process.infoValue("CFBundleDisplayName");
    // The display name is used only when it is a non-empty string; otherwise a fixed name is used.
    const std::string* name = info ? info->asString() : nullptr;
    const std::filesystem::path executable = process.executablePath();
    // Without a bundle identifier, the executable's file name serves as desktop id. A relative
    // executable path is left out rather than written into the entry.
    return {.desktopId = process.bundleIdentifier().value_or(executable.filename().string()),
            .applicationName = name && !name->empty() ? *name : std::string("Tavrin"),
            .executable = executable.is_absolute() ? std::optional(executable) : std::nullopt,
            .configHome = options.configHome.value_or(AutostartLoginItems::configHomeFrom(
                process.environmentValue("XDG_CONFIG_HOME"), process.homeDirectory())),
            .configDirs = AutostartLoginItems::configDirsFrom(process.environmentValue("XDG_CONFIG_DIRS")),
            .showFolder = [&workspace](const std::filesystem::path& folder) { (void)workspace.openFolder(folder); }};
}

} // namespace

LinuxPlatform::LinuxPlatform(concurrency::Runtime& runtime) : LinuxPlatform(runtime, Options{}) {}

LinuxPlatform::LinuxPlatform(concurrency::Runtime& runtime, Options options)
    : process_(options.infoFile.value_or(LinuxProcess::currentExecutable().string() + ".info.json")),
      log_(options.minimumLogLevel), preferences_(preferencesFolder(options, process_)),
      distributed_(runtime.main(), {.directory = options.notificationsDirectory.value_or(
                                        LinuxDistributedNotifications::defaultDirectory())}),
      workspace_(
          {.bundleIdentifier = process_.bundleIdentifier(), .sleepSignals = &LogindSleepSignals::listenOnSystemBus}),
      application_(runtime.main(), process_),
      accessibility_(
          [this, &main = runtime.main(),
           logger = Logger(log_, process_.bundleIdentifier().value_or("com.varnel.dictation"), "injection")] {
              // Chosen after construction, when the X11 desktop (if any) is known.
              const Workspace& workspace = x11_ ? static_cast<const Workspace&>(x11_->workspace()) : workspace_;
              // Stays empty when no X11 desktop connected. With one, each call reads the X11
              // keyboard's secure-input state afresh.
              std::function<bool()> grabbedElsewhere;
              if (x11_)
                  grabbedElsewhere = [&keyboard = x11_->keyboard()] { return keyboard.isSecureEventInputEnabled(); };
              return accessibilityFor(main, workspace, logger, std::move(grabbedElsewhere));
          }),
      permissions_(runtime.main(), accessibility_),
      alerts_(Logger(log_, process_.bundleIdentifier().value_or("com.varnel.dictation"), "app")),
      http_(runtime.clocks(), Logger(log_, process_.bundleIdentifier().value_or("com.varnel.dictation"), "network")),
      audioHardware_({.server = options.soundServer}), audioInputUnits_({.server = options.soundServer}),
      audioEngines_({.server = options.soundServer}),
      keychainIdleCloser_(runtime.makeSerialQueue("keychain.idle-close")),
      keychain_(*keychainIdleCloser_,
                Logger(log_, process_.bundleIdentifier().value_or("com.varnel.dictation"), "keychain"),
                {.busAddress = options.sessionBus}),
      nowPlaying_(runtime.main(), Logger(log_, process_.bundleIdentifier().value_or("com.varnel.dictation"), "audio"),
                  {.busAddress = options.sessionBus}),
      loginItems_(autostartOptions(options, process_, workspace_)),
      audioPlayers_(runtime.main(), Logger(log_, process_.bundleIdentifier().value_or("com.varnel.dictation"), "audio"),
                    {.server = options.soundServer}),
      supervisorIpc_(codeIdentity_, std::move(options.supervisorIpc)) {
    // `x11_` is made only here, after every member initialiser. The accessibility chooser reads
    // `x11_`, so it must not run before this line.
    x11_ = x11DesktopFor(runtime.main(), options, process_,
                         Logger(log_, process_.bundleIdentifier().value_or("com.varnel.dictation"), "app"));
    // The host gets the X11 pasteboard when a desktop connected, otherwise the headless
    // pasteboard.
    if (options.desktopHost)
        host_ =
            options.desktopHost({.main = runtime.main(),
                                 .process = process_,
                                 .log = log_,
                                 .pasteboard = x11_ ? static_cast<Pasteboard*>(&x11_->pasteboard()) : &pasteboard_});
    if (host_) {
        // The adapter posts keys through the X11 keyboard when a desktop connected, otherwise
        // through the headless `keyboard_`.
        KeyboardEvents& desktopKeyboard = x11_ ? static_cast<KeyboardEvents&>(x11_->keyboard()) : keyboard_;
        hostedKeyboard_ = std::make_unique<HostedKeyboardEvents>(desktopKeyboard, host_->localKeyMonitors());
    }
    // Stands in whenever no host serves the windows; it follows the screens of the desktop in use.
    windows_ = std::make_unique<HeadlessApplicationWindows>(x11_ ? static_cast<const Screens&>(x11_->screens())
                                                                 : static_cast<const Screens&>(screens_));
}

LinuxPlatform::~LinuxPlatform() = default;

Platform LinuxPlatform::platform() {
    // Binds the port table to members of this object. Save panels, primary selection and the
    // software updater have no headless fallback and are null when nothing provides them. The
    // keyboard prefers the hosted adapter, then the desktop's, then the headless one.
    return Platform{
        .process = process_,
        .log = log_,
        .preferences = preferences_,
        .fileSystem = fileSystem_,
        .crypto = crypto_,
        .notificationCenter = notificationCenter_,
        .distributedNotifications = distributed_,
        .workspace = x11_ ? static_cast<Workspace&>(x11_->workspace()) : workspace_,
        .application = host_ ? static_cast<Application&>(host_->application()) : application_,
        .pasteboard = x11_ ? static_cast<Pasteboard&>(x11_->pasteboard()) : pasteboard_,
        .keyboard = hostedKeyboard_ ? *hostedKeyboard_
                    : x11_          ? static_cast<KeyboardEvents&>(x11_->keyboard())
                                    : keyboard_,
        .globalHotKeys = x11_ ? static_cast<GlobalHotKeys&>(x11_->globalHotKeys()) : headlessHotKeys_,
        .permissions = permissions_,
        .systemState = systemState_,
        .alerts = host_ ? host_->alerts() : alerts_,
        .screens = host_  ? host_->screens()
                   : x11_ ? static_cast<Screens&>(x11_->screens())
                          : screens_,
        .accessibility = accessibility_,
        .network = {.http = http_, .webSockets = webSockets_, .loopback = loopback_, .networkPaths = networkPaths_},
        .audio = {.sampleRateConverter = sampleRateConverter_,
                  .aacFileWriter = aacFileWriter_,
                  .hardware = audioHardware_,
                  .inputUnits = audioInputUnits_,
                  .engines = audioEngines_},
        .keychain = keychain_,
        .windows = host_ ? host_->windows() : *windows_,
        .nowPlaying = nowPlaying_,
        .loginItems = loginItems_,
        .crashPayloads = crashPayloads_,
        .ipc = {.supervisorIpc = supervisorIpc_, .taskControl = taskControl_, .codeIdentity = codeIdentity_},
        .audioPlayers = audioPlayers_,
        // No update framework on Linux.
        .softwareUpdater = nullptr,
        .statusBar = host_ ? host_->statusBar() : statusBar_,
        .hudPanel = host_ ? host_->hudPanel() : hudPanel_,
        .savePanels = host_ ? host_->savePanels() : nullptr,
        // Without a display there is no selection apart from the clipboard.
        .primarySelection = x11_ ? &x11_->primarySelection() : nullptr};
}

} // namespace orvane::platform::linux_host
