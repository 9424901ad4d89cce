#include "platform/linux/app/LinuxPlatform.h"

#include <cstdlib>

namespace orvane::platform::linux_host {

namespace {

std::filesystem::path preferencesFolder(const LinuxPlatform::Options& options, const LinuxProcess& process) {
    if (options.preferencesDirectory)
        return *options.preferencesDirectory;
    if (auto folder = LinuxPreferences::defaultDirectory())
        return *folder;
    return process.homeDirectory() / ".config" / "orvane";
}

std::unique_ptr<GlobalHotKeys> globalHotKeysFor(concurrency::Executor& main, const LinuxPlatform::Options& options,
                                                const Logger& logger) {
    if (options.display || std::getenv("DISPLAY")) {
        auto x11 = X11GlobalHotKeys::connect(main, options.display);
        if (x11)
            return std::move(*x11);
        logger.notice("global_hot_keys_unavailable", {{"reason", x11.error(), Privacy::publicValue}});
    }
    return std::make_unique<HeadlessGlobalHotKeys>();
}

std::unique_ptr<Accessibility> accessibilityFor(concurrency::Executor& main, const Workspace& workspace,
                                                const Logger& logger) {
    auto atspi = AtspiAccessibility::start(main, &workspace, {});
    if (atspi) {
        logger.info("accessibility_atspi");
        return std::move(*atspi);
    }
    logger.notice("accessibility_unavailable", {{"reason", atspi.error(), Privacy::publicValue}});
    return std::make_unique<HeadlessAccessibility>();
}

} // namespace

LinuxPlatform::LinuxPlatform(concurrency::Runtime& runtime) : LinuxPlatform(runtime, Options{}) {}

LinuxPlatform::LinuxPlatform(concurrency::Runtime& runtime, Options options)
    : log_(options.minimumLogLevel), preferences_(preferencesFolder(options, process_)),
      distributed_(runtime.main(), {.directory = options.notificationsDirectory.value_or(
                                        LinuxDistributedNotifications::defaultDirectory())}),
      workspace_({.bundleIdentifier = process_.bundleIdentifier()}), application_(runtime.main(), process_),
      accessibility_([&main = runtime.main(), &workspace = workspace_,
                      logger = Logger(log_, process_.bundleIdentifier().value_or("com.varnel.dictation"),
                                      "injection")] { return accessibilityFor(main, workspace, logger); }),
      permissions_(runtime.main(), accessibility_),
      alerts_(Logger(log_, process_.bundleIdentifier().value_or("com.varnel.dictation"), "app")),
      http_(runtime.clocks()), audioHardware_({.server = options.soundServer}),
      audioInputUnits_({.server = options.soundServer}), audioEngines_({.server = options.soundServer}),
      keychain_(Logger(log_, process_.bundleIdentifier().value_or("com.varnel.dictation"), "keychain")),
      nowPlaying_(runtime.main()) {
    globalHotKeys_ = globalHotKeysFor(
        runtime.main(), options, Logger(log_, process_.bundleIdentifier().value_or("com.varnel.dictation"), "hotkeys"));
}

Platform LinuxPlatform::platform() {
    return Platform{
        .process = process_,
        .log = log_,
        .preferences = preferences_,
        .fileSystem = fileSystem_,
        .crypto = crypto_,
        .notificationCenter = notificationCenter_,
        .distributedNotifications = distributed_,
        .workspace = workspace_,
        .application = application_,
        .pasteboard = pasteboard_,
        .keyboard = keyboard_,
        .globalHotKeys = *globalHotKeys_,
        .permissions = permissions_,
        .systemState = systemState_,
        .alerts = alerts_,
        .screens = screens_,
        .accessibility = accessibility_,
        .network = {.http = http_, .webSockets = webSockets_, .loopback = loopback_, .networkPaths = networkPaths_},
        .audio = {.sampleRateConverter = sampleRateConverter_,
                  .aacFileWriter = aacFileWriter_,
                  .hardware = audioHardware_,
                  .inputUnits = audioInputUnits_,
                  .engines = audioEngines_},
        .keychain = keychain_,
        .windows = windows_,
        .nowPlaying = nowPlaying_,
        .loginItems = loginItems_,
        .crashPayloads = crashPayloads_};
}

} // namespace orvane::platform::linux_host
