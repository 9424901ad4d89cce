#pragma once

#include "platform/LoginItems.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform::linux_host {

// Launch at login through the freedesktop.org autostart folders: the desktop session starts every application whose
// entry lies in $XDG_CONFIG_HOME/autostart (else ~/.config/autostart) or in a system folder of $XDG_CONFIG_DIRS, the
// user's file of a name hiding the system's.
//
// Registering writes "<desktop id>.desktop" into the user's folder, atomically and with mode 0644: Exec starts the
// running executable by its absolute path (quoted as the desktop-entry rules require; a path with '%' through the
// shell, since launchers look for the program before they turn "%%" into '%'), TryExec names the same path, and the key
// "X-Orvane-Login-Item" marks the entry as ours. Only our own entry is ever replaced or removed: a user's entry of the
// same name, a link or anything else in its place is left as it is, and the call is refused with a readable reason.
// Nothing is written through a symbolic link or into an autostart "folder" that is not one.
//
// The login item's states map onto the entry that the session would read:
//   - not registered: no entry of that name in any autostart folder (or none the desktop could read);
//   - enabled: an entry the session starts, ours or the user's own;
//   - requires approval: an entry the user turned off in the desktop's startup settings (Hidden=true or
//     X-GNOME-Autostart-enabled=false, or the user's copy of that name hiding a system-wide entry): nothing starts at
//     login, and it stays so until the user turns it on there or removes it, in the folder the settings page opens;
//   - not found: an entry whose program (TryExec, or what Exec starts) does not exist, as after the application
//     moved, or no executable of this process to register.
// The calls are synchronous file operations of a few small files, made on the main thread.
class AutostartLoginItems final : public LoginItems {
public:
    static constexpr const char* kOwnerKey = "X-Orvane-Login-Item";

    // Error codes of refused calls; each comes with a description for the user.
    static constexpr std::int64_t kFolderUnusable = 2;
    static constexpr std::int64_t kEntryNotOurs = 3;
    static constexpr std::int64_t kTurnedOffByUser = 4;
    static constexpr std::int64_t kNoExecutable = 5;
    static constexpr std::int64_t kWriteFailed = 6;
    static constexpr std::int64_t kSystemEntry = 7;

    struct Options {
        // The entry's file name without ".desktop": the application's desktop id.
        std::string desktopId;
        // The entry's Name, and the application's name in every refusal: the name the user knows it by.
        std::string applicationName;
        // The running executable's absolute path; none when it cannot be known.
        std::optional<std::filesystem::path> executable;
        // $XDG_CONFIG_HOME as the session sets it (else ~/.config), and the system folders of $XDG_CONFIG_DIRS.
        std::filesystem::path configHome;
        std::vector<std::filesystem::path> configDirs;
        // Shows a folder to the user (the file manager); the desktop has no standard settings page for login items.
        std::function<void(const std::filesystem::path&)> showFolder = {};
    };

    // The user's and the system's configuration folders as the XDG base directory rules derive them from the
    // environment (a relative path there is ignored, as the rules say).
    static std::filesystem::path configHomeFrom(const std::optional<std::string>& xdgConfigHome,
                                                const std::filesystem::path& home);
    static std::vector<std::filesystem::path> configDirsFrom(const std::optional<std::string>& xdgConfigDirs);

    explicit AutostartLoginItems(Options options);

    std::int64_t statusRawValue() const override;
    [[nodiscard]] std::expected<void, LoginItemError> registerItem() override;
    [[nodiscard]] std::expected<void, LoginItemError> unregisterItem() override;
    // Opens the user's autostart folder (its parent while it does not exist).
    void openSystemSettingsLoginItems() override;

    // The user's autostart folder and the entry's file name.
    std::filesystem::path userFolder() const { return options_.configHome / "autostart"; }
    std::string fileName() const { return options_.desktopId + ".desktop"; }
    // The entry that registering writes for this executable; why none can be written.
    [[nodiscard]] std::expected<std::string, LoginItemError> entryText() const;

private:
    Options options_;
};

} // namespace orvane::platform::linux_host
