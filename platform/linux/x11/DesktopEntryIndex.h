#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform::linux_host {

// The installed applications' desktop entries (the freedesktop.org `applications` folders), read lazily and again
// when a folder changes: what names an application on Linux the way a bundle identifier does on the original
// platform. An entry's id is its path below the folder with '/' turned into '-' and without ".desktop".
class DesktopEntryIndex {
public:
    struct Entry {
        std::string id;
        std::string name;
        std::filesystem::path file;
        // The program the entry runs: the first word of Exec (or TryExec), file name only.
        std::string executable;
        std::string startupWMClass;
        // Categories include TerminalEmulator.
        bool terminal = false;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // The folders to read, most important first; none: $XDG_DATA_HOME and $XDG_DATA_DIRS as the convention says.
    explicit DesktopEntryIndex(std::optional<std::vector<std::filesystem::path>> folders = std::nullopt);

    // The entry whose id equals `id` (letter case ignored).
    std::optional<Entry> byId(std::string_view id);
    // The entry whose StartupWMClass, else whose id (or id's last dotted part), equals the window class (case ignored).
    std::optional<Entry> byWindowClass(std::string_view windowClass);
    // The entry that runs this executable (by file name).
    std::optional<Entry> byExecutable(std::string_view executableName);

    static std::vector<std::filesystem::path> defaultFolders();
    // One entry's keys from a desktop file's text; none when it is no application entry (hidden ones included).
    static std::optional<Entry> parse(std::string_view id, const std::filesystem::path& file, std::string_view text);

private:
    void refreshIfChanged();

    std::vector<std::filesystem::path> folders_;
    std::mutex mutex_;
    std::vector<std::filesystem::file_time_type> stamps_;
    std::vector<Entry> entries_;
    bool loaded_ = false;
};

} // namespace orvane::platform::linux_host
