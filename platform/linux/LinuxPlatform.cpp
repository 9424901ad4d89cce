/*
 * Builds each Linux service once and hands them out together as a Platform. The constructor takes
 * the preferences and notification folders from Options when set, else their defaults, and gives
 * the main executor to services whose callbacks run there.
 */
#include "platform/linux/LinuxPlatform.h"

namespace orvane::platform::linux_host {

namespace {

// An explicit folder first, then LinuxPreferences::defaultDirectory, then <home>/.config/orvane.
std::filesystem::path preferencesFolder(const LinuxPlatform::Options& options, const LinuxProcess& process) {
    if (options.preferencesDirectory)
        return *options.preferencesDirectory;
    if (auto folder = LinuxPreferences::defaultDirectory())
        return *folder;
    return process.homeDirectory() / ".config" / "orvane";
}

} // namespace

LinuxPlatform::LinuxPlatform(concurrency::Runtime& runtime) : LinuxPlatform(runtime, Options{}) {}

// process_ and log_ are read in this list, which relies on them being declared before the members
// that use them. The alerts logger uses com.varnel.dictation when the process has no bundle
// identifier.
LinuxPlatform::LinuxPlatform(concurrency::Runtime& runtime, Options options)
    : log_(options.minimumLogLevel), preferences_(preferencesFolder(options, process_)),
      distributed_(runtime.main(), {.directory = options.notificationsDirectory.value_or(
                                        LinuxDistributedNotifications::defaultDirectory())}),
      workspace_({.bundleIdentifier = process_.bundleIdentifier()}), application_(runtime.main(), process_),
      permissions_(runtime.main()),
      alerts_(Logger(log_, process_.bundleIdentifier().value_or("com.varnel.dictation"), "app")) {}

Platform LinuxPlatform::platform() {
    return Platform{process_,     log_,       preferences_,  fileSystem_,   crypto_,  notificationCenter_,
                    distributed_, workspace_, application_,  pasteboard_,   keyboard_, permissions_,
                    systemState_, alerts_,    screens_,      accessibility_};
}

} // namespace orvane::platform::linux_host
