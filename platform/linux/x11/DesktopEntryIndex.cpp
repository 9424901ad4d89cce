/*
 * Finds desktop entries by id, window class or executable in a list built from every .desktop file
 * under the configured folders. Each lookup takes the mutex and calls refreshIfChanged. That call
 * compares the folders' modification times with those of the last scan and rebuilds the list only
 * when one differs or nothing was loaded yet. parse reduces each file to the [Desktop Entry] keys
 * the lookups use. Lookups return a copy of the first matching entry in folder order.
 */
#include "platform/linux/x11/DesktopEntryIndex.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace orvane::platform::linux_host {

namespace {

// 256 << 10 = 262144 bytes (256 KiB); larger files are skipped by the scan without being read.
constexpr std::size_t kLargestDesktopFile = 256u << 10;

// Passes each byte to std::tolower as unsigned char, so bytes of other encodings are never given
// as negative values.
std::string lowerAscii(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && lowerAscii(a) == lowerAscii(b);
}

// Strips spaces, tabs and carriage returns at both ends, so a file with CRLF line ends parses like
// one with LF.
std::string trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// The program of an Exec line: its first word, unquoted, without an `env VAR=value` prefix; file name only.
std::string executableOf(std::string_view exec) {
    // Example: env LANG=C "/opt/app" %U skips env and LANG=C, unquotes "/opt/app" (the closing
    // quote at 9 gives substr(1, 8)) and returns app. An empty Exec, or one holding only
    // variables, returns an empty string.
    std::istringstream words{std::string(exec)};
    std::string word;
    bool afterEnv = false;
    while (words >> word) {
        if (!word.empty() && word.front() == '"')
            word = word.substr(1, word.find('"', 1) == std::string::npos ? std::string::npos : word.find('"', 1) - 1);
        // A word named env, or one ending in /env, starts the variable prefix; words containing
        // '=' are then skipped until the first one without.
        if (word == "env" || word.ends_with("/env")) {
            afterEnv = true;
            continue;
        }
        if (afterEnv && word.find('=') != std::string::npos)
            continue;
        return std::filesystem::path(word).filename().string();
    }
    return {};
}

} // namespace

// An explicit folder list, even an empty one, replaces the defaults.
DesktopEntryIndex::DesktopEntryIndex(std::optional<std::vector<std::filesystem::path>> folders)
    : folders_(folders ? std::move(*folders) : defaultFolders()) {}

// The user data folder comes first, then each XDG_DATA_DIRS part, so user entries win by id. With
// neither XDG variable set the result is ~/.local/share/applications,
// /usr/local/share/applications, /usr/share/applications. Empty parts, as in a::b, are skipped.
std::vector<std::filesystem::path> DesktopEntryIndex::defaultFolders() {
    std::vector<std::filesystem::path> folders;
    const char* home = std::getenv("HOME");
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome)
        folders.emplace_back(std::filesystem::path(dataHome) / "applications");
    else if (home && *home)
        folders.emplace_back(std::filesystem::path(home) / ".local/share/applications");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::string dirs = dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share";
    std::istringstream parts(dirs);
    std::string part;
    while (std::getline(parts, part, ':'))
        if (!part.empty())
            folders.emplace_back(std::filesystem::path(part) / "applications");
    return folders;
}

std::optional<DesktopEntryIndex::Entry> DesktopEntryIndex::parse(std::string_view id, const std::filesystem::path& file,
                                                                 std::string_view text) {
    Entry entry;
    entry.id = std::string(id);
    entry.file = file;
    // Keys count only inside [Desktop Entry]; lines before any group header and in other groups
    // are ignored. A later duplicate key overwrites an earlier one, and localised keys such as
    // Name[fr] match none of the names below.
    bool inMainGroup = false;
    bool application = false;
    bool hidden = false;
    std::string tryExec;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        const auto clean = trimmed(line);
        if (clean.empty() || clean.front() == '#')
            continue;
        if (clean.front() == '[') {
            inMainGroup = clean == "[Desktop Entry]";
            continue;
        }
        const auto equals = clean.find('=');
        if (!inMainGroup || equals == std::string::npos)
            continue;
        const auto key = trimmed(std::string_view(clean).substr(0, equals));
        const auto value = trimmed(std::string_view(clean).substr(equals + 1));
        if (key == "Type")
            application = value == "Application";
        else if (key == "Name")
            entry.name = value;
        else if (key == "Exec")
            entry.executable = executableOf(value);
        else if (key == "TryExec")
            tryExec = executableOf(value);
        else if (key == "StartupWMClass")
            entry.startupWMClass = value;
        else if (key == "Hidden")
            hidden = value == "true";
        else if (key == "Categories")
            entry.terminal = (";" + value + ";").find(";TerminalEmulator;") != std::string::npos;
    }
    // A file without Type=Application, or one with Hidden=true, yields no entry.
    if (!application || hidden)
        return std::nullopt;
    // TryExec stands in only when Exec gave no program.
    if (entry.executable.empty())
        entry.executable = tryExec;
    return entry;
}

// Must run with mutex_ held. The non-throwing last_write_time returns file_time_type::min() for a
// folder it cannot read, so a missing folder compares equal on later calls, and its appearing
// makes the stamps differ.
void DesktopEntryIndex::refreshIfChanged() {
    std::vector<std::filesystem::file_time_type> stamps;
    for (const auto& folder : folders_) {
        std::error_code error;
        stamps.push_back(std::filesystem::last_write_time(folder, error));
    }
    if (loaded_ && stamps == stamps_)
        return;
    stamps_ = std::move(stamps);
    loaded_ = true;
    // Rebuilt from scratch. Each folder is scanned recursively, and the scan of that folder stops
    // at the first iteration error.
    entries_.clear();
    std::set<std::string> seen;
    for (const auto& folder : folders_) {
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
            const auto& path = it->path();
            if (path.extension() != ".desktop" || !it->is_regular_file(error) ||
                it->file_size(error) > kLargestDesktopFile)
                continue;
            // For example, applications/kde/konsole.desktop gives the id kde-konsole.
            auto relative = path.lexically_relative(folder).replace_extension().string();
            std::ranges::replace(relative, '/', '-');
            // The first folder that has an id wins, as the convention says.
            if (!seen.insert(relative).second)
                continue;
            std::ifstream file(path);
            // A file that cannot be read gives empty text, which parse rejects because it has no
            // Type.
            std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (auto entry = parse(relative, path, text))
                entries_.push_back(std::move(*entry));
        }
    }
}

std::optional<DesktopEntryIndex::Entry> DesktopEntryIndex::byId(std::string_view id) {
    std::lock_guard lock(mutex_);
    refreshIfChanged();
    for (const auto& entry : entries_)
        if (equalsIgnoringCase(entry.id, id))
            return entry;
    return std::nullopt;
}

std::optional<DesktopEntryIndex::Entry> DesktopEntryIndex::byWindowClass(std::string_view windowClass) {
    if (windowClass.empty())
        return std::nullopt;
    std::lock_guard lock(mutex_);
    refreshIfChanged();
    for (const auto& entry : entries_)
        if (equalsIgnoringCase(entry.startupWMClass, windowClass))
            return entry;
    // A StartupWMClass match anywhere outranks any id match, hence the two passes. The class
    // Firefox matches the id org.mozilla.firefox through its last dotted part, firefox, only when
    // no entry declares that StartupWMClass.
    for (const auto& entry : entries_) {
        const auto dot = entry.id.rfind('.');
        if (equalsIgnoringCase(entry.id, windowClass) ||
            (dot != std::string::npos && equalsIgnoringCase(std::string_view(entry.id).substr(dot + 1), windowClass)))
            return entry;
    }
    return std::nullopt;
}

std::optional<DesktopEntryIndex::Entry> DesktopEntryIndex::byExecutable(std::string_view executableName) {
    if (executableName.empty())
        return std::nullopt;
    std::lock_guard lock(mutex_);
    refreshIfChanged();
    // Exact, case-sensitive comparison of file names, unlike the other two lookups.
    for (const auto& entry : entries_)
        if (entry.executable == executableName)
            return entry;
    return std::nullopt;
}

} // namespace orvane::platform::linux_host
