#include "platform/linux/desktop/AutostartLoginItems.h"

#include "platform/linux/AtomicFileWriter.h"
#include "platform/linux/ScopedDescriptor.h"
#include "platform/linux/desktop/DesktopEntryText.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::platform::linux_host {
namespace {

constexpr std::size_t kAutostartEntryLimit = 64 * 1024;
constexpr unsigned kAutostartEntryMode = 0644;
constexpr const char* kAutostartFolder = "autostart";
constexpr const char* kSystemConfigDir = "/etc/xdg";

using EntryKeys = std::map<std::string, std::string>;

// An autostart entry as the session would read it.
struct AutostartEntry {
    std::filesystem::path file;
    // None when the file is there but no entry can be read from it (not a regular file, unreadable, malformed).
    std::optional<EntryKeys> keys;
};

LoginItemError loginItemError(std::int64_t code, std::string description) {
    return LoginItemError(code, std::move(description));
}

std::string inGuillemets(const std::filesystem::path& path) {
    return "«" + path.string() + "»";
}

std::optional<std::string> keyValue(const EntryKeys& keys, const std::string& key) {
    const auto found = keys.find(key);
    return found == keys.end() ? std::nullopt : std::optional(found->second);
}

bool isOurEntry(const EntryKeys& keys) {
    return DesktopEntryText::booleanValue(keyValue(keys, AutostartLoginItems::kOwnerKey).value_or("")) == true;
}

// The user turned it off in the desktop's startup settings, which write one of these two keys.
bool isTurnedOff(const EntryKeys& keys) {
    return DesktopEntryText::booleanValue(keyValue(keys, "Hidden").value_or("")) == true ||
           DesktopEntryText::booleanValue(keyValue(keys, "X-GNOME-Autostart-enabled").value_or("")) == false;
}

// Whether TryExec names a program that exists, as the session checks it before starting an entry.
bool programExists(const std::string& program) {
    if (program.find('/') != std::string::npos)
        return ::access(program.c_str(), X_OK) == 0;
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "/usr/bin:/bin";
    while (!folders.empty()) {
        const auto colon = folders.find(':');
        const auto folder = folders.substr(0, colon);
        if (!folder.empty() && ::access((std::string(folder) + "/" + program).c_str(), X_OK) == 0)
            return true;
        folders.remove_prefix(colon == std::string_view::npos ? folders.size() : colon + 1);
    }
    return false;
}

// Whether the session can start what the entry's Exec names. GLib (and so GNOME's session) looks for the program as
// written, before "%%" becomes "%": a program whose path holds '%' is never found there, and the entry never starts.
bool startsAProgram(const EntryKeys& keys) {
    const auto exec = keyValue(keys, "Exec");
    const auto program = exec ? DesktopEntryText::execProgram(*exec) : std::nullopt;
    return program && program->find('%') == std::string::npos && programExists(*program);
}

// The Exec value that starts `program`. A path with '%' is handed to the shell as an argument, where "%%" turns into
// '%' as field codes are expanded, because no launcher finds a program whose own path is written with "%%".
std::expected<std::string, std::string> execStarting(const std::string& program) {
    auto path = DesktopEntryText::execArgument(program);
    if (!path || program.find('%') == std::string::npos)
        return path;
    std::string exec;
    for (const std::string_view argument : {"/bin/sh", "-c", "exec \"$0\""})
        exec += *DesktopEntryText::execArgument(argument) + " ";
    return exec + *path;
}

// Reads an entry through an open descriptor: none when it holds no readable entry.
std::optional<EntryKeys> readEntry(int descriptor) {
    struct stat status {};
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    auto text = readToEnd(descriptor, kAutostartEntryLimit);
    if (!text)
        return std::nullopt;
    return DesktopEntryText::mainGroup(*text);
}

// The entry of this name in one folder: none when there is none; an entry without keys when something unreadable
// takes the name.
std::optional<AutostartEntry> entryIn(const std::filesystem::path& folder, const std::string& name) {
    const auto file = folder / name;
    ScopedDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!descriptor) {
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        return AutostartEntry{file, std::nullopt};
    }
    return AutostartEntry{file, readEntry(descriptor.get())};
}

// Opens (and, when asked, creates) the user's autostart folder, never through a symbolic link.
std::expected<ScopedDescriptor, LoginItemError> openUserFolder(const std::filesystem::path& configHome, bool create) {
    const auto folder = configHome / kAutostartFolder;
    const auto folderError = [&](const std::filesystem::path& path, int error) {
        if (error == ELOOP)
            return loginItemError(AutostartLoginItems::kFolderUnusable,
                                  "Не удалось изменить автозапуск: " + inGuillemets(path) +
                                      " — символическая ссылка, а не папка. Ничего не записано.");
        if (error == ENOTDIR)
            return loginItemError(AutostartLoginItems::kFolderUnusable,
                                  "Не удалось изменить автозапуск: " + inGuillemets(path) +
                                      " — не папка. Ничего не записано.");
        return loginItemError(AutostartLoginItems::kFolderUnusable, "Не удалось открыть папку автозапуска " +
                                                                        inGuillemets(path) + ": " +
                                                                        std::strerror(error) + ".");
    };
    if (create) {
        // The configuration folder is made private, as the base directory rules ask of folders they create.
        std::error_code ignored;
        if (!std::filesystem::exists(configHome, ignored)) {
            std::filesystem::create_directories(configHome, ignored);
            ::chmod(configHome.c_str(), 0700);
        }
    }
    ScopedDescriptor home(::open(configHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!home)
        return std::unexpected(folderError(configHome, errno));
    if (create && ::mkdirat(home.get(), kAutostartFolder, 0755) != 0 && errno != EEXIST)
        return std::unexpected(folderError(folder, errno));
    ScopedDescriptor autostart(::openat(home.get(), kAutostartFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!autostart) {
        // A link to a folder fails as "not a folder" too: what stands there says which it is.
        int error = errno;
        struct stat status {};
        if (error == ENOTDIR && ::fstatat(home.get(), kAutostartFolder, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(status.st_mode))
            error = ELOOP;
        return std::unexpected(folderError(folder, error));
    }
    return autostart;
}

// What lies under the entry's name in the open user folder: nothing (none), or its keys when it is a regular file;
// anything else is refused as not ours.
std::expected<std::optional<EntryKeys>, LoginItemError> userEntryAt(int folder, const std::string& name,
                                                                    const std::filesystem::path& file,
                                                                    const std::string& applicationName) {
    const auto notOurs =
        loginItemError(AutostartLoginItems::kEntryNotOurs, "Запись автозапуска " + inGuillemets(file) + " создана не " +
                                                               applicationName + ", и она оставлена как есть.");
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT)
            return std::optional<EntryKeys>();
        return std::unexpected(notOurs);
    }
    if (!S_ISREG(status.st_mode))
        return std::unexpected(notOurs);
    ScopedDescriptor descriptor(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    auto keys = descriptor ? readEntry(descriptor.get()) : std::nullopt;
    if (!keys || !isOurEntry(*keys))
        return std::unexpected(notOurs);
    return keys;
}

LoginItemError writeFailure(const std::filesystem::path& file, int error) {
    return loginItemError(AutostartLoginItems::kWriteFailed,
                          "Не удалось записать " + inGuillemets(file) + ": " + std::strerror(error) + ".");
}

} // namespace

std::filesystem::path AutostartLoginItems::configHomeFrom(const std::optional<std::string>& xdgConfigHome,
                                                          const std::filesystem::path& home) {
    if (xdgConfigHome && std::filesystem::path(*xdgConfigHome).is_absolute())
        return *xdgConfigHome;
    return home / ".config";
}

std::vector<std::filesystem::path>
AutostartLoginItems::configDirsFrom(const std::optional<std::string>& xdgConfigDirs) {
    std::vector<std::filesystem::path> folders;
    const std::string list = xdgConfigDirs.value_or("");
    std::string_view rest = list;
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::filesystem::path folder(rest.substr(0, colon));
        if (folder.is_absolute())
            folders.push_back(folder);
        rest.remove_prefix(colon == std::string_view::npos ? rest.size() : colon + 1);
    }
    if (folders.empty())
        folders.emplace_back(kSystemConfigDir);
    return folders;
}

AutostartLoginItems::AutostartLoginItems(Options options) : options_(std::move(options)) {}

std::int64_t AutostartLoginItems::statusRawValue() const {
    // The session reads the user's entry, else the first system folder's.
    std::optional<AutostartEntry> entry = entryIn(userFolder(), fileName());
    for (const auto& system : options_.configDirs) {
        if (entry)
            break;
        entry = entryIn(system / kAutostartFolder, fileName());
    }
    if (!entry)
        return options_.executable ? kNotRegistered : kNotFound;
    if (!entry->keys)
        return kNotRegistered; // nothing the session could start
    if (isTurnedOff(*entry->keys))
        return kRequiresApproval;
    if (const auto program = keyValue(*entry->keys, "TryExec"); program && !programExists(*program))
        return kNotFound;
    if (!startsAProgram(*entry->keys))
        return kNotFound;
    return kEnabled;
}

std::expected<std::string, LoginItemError> AutostartLoginItems::entryText() const {
    const auto& name = options_.applicationName;
    if (!options_.executable || !options_.executable->is_absolute() ||
        ::access(options_.executable->c_str(), X_OK) != 0)
        return std::unexpected(
            loginItemError(kNoExecutable, "Не удалось найти исполняемый файл " + name + " для автозапуска."));
    const std::string program = options_.executable->string();
    auto exec = execStarting(program);
    if (!exec || !DesktopEntryText::isPrintableUtf8(name))
        return std::unexpected(loginItemError(kNoExecutable, "Путь к " + name + " " +
                                                                 inGuillemets(*options_.executable) +
                                                                 " нельзя записать в запись автозапуска."));
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           DesktopEntryText::escapeString(name) +
           "\n"
           "Exec=" +
           *exec +
           "\n"
           "TryExec=" +
           DesktopEntryText::escapeString(program) +
           "\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n" +
           std::string(kOwnerKey) + "=true\n";
}

std::expected<void, LoginItemError> AutostartLoginItems::registerItem() {
    auto text = entryText();
    if (!text)
        return std::unexpected(text.error());
    auto folder = openUserFolder(options_.configHome, true);
    if (!folder)
        return std::unexpected(folder.error());
    const auto file = userFolder() / fileName();
    auto existing = userEntryAt(folder->get(), fileName(), file, options_.applicationName);
    if (!existing)
        return std::unexpected(existing.error());
    if (*existing && isTurnedOff(**existing))
        return std::unexpected(loginItemError(
            kTurnedOffByUser, "Автозапуск " + options_.applicationName +
                                  " выключен в настройках автозапуска Linux; включите его там или удалите выключенную "
                                  "запись " +
                                  inGuillemets(file) + "."));
    // Our own entry is replaced (the executable may have moved); a new one never takes a name someone else took.
    auto written = *existing ? writeFileAtomicallyAt(folder->get(), fileName(), *text, kAutostartEntryMode)
                             : createFileAtomicallyAt(folder->get(), fileName(), *text, kAutostartEntryMode);
    if (!written && written.error() == EEXIST)
        return std::unexpected(loginItemError(kEntryNotOurs, "Запись автозапуска " + inGuillemets(file) +
                                                                 " создана не " + options_.applicationName +
                                                                 ", и она оставлена как есть."));
    if (!written)
        return std::unexpected(writeFailure(file, written.error()));
    return {};
}

std::expected<void, LoginItemError> AutostartLoginItems::unregisterItem() {
    const auto file = userFolder() / fileName();
    std::error_code ignored;
    if (std::filesystem::symlink_status(userFolder(), ignored).type() != std::filesystem::file_type::not_found) {
        auto folder = openUserFolder(options_.configHome, false);
        if (!folder)
            return std::unexpected(folder.error());
        auto existing = userEntryAt(folder->get(), fileName(), file, options_.applicationName);
        if (!existing)
            return std::unexpected(existing.error());
        if (*existing) {
            if (::unlinkat(folder->get(), fileName().c_str(), 0) != 0)
                return std::unexpected(writeFailure(file, errno));
            (void)::fsync(folder->get());
            return {};
        }
    }
    // Without an entry of ours, what still starts the application at login is a system-wide entry.
    for (const auto& system : options_.configDirs) {
        if (auto entry = entryIn(system / kAutostartFolder, fileName())) {
            if (entry->keys && !isTurnedOff(*entry->keys))
                return std::unexpected(loginItemError(
                    kSystemEntry, options_.applicationName + " запускается при входе общесистемной записью " +
                                      inGuillemets(entry->file) + "; её нельзя убрать из " + options_.applicationName +
                                      "."));
            break;
        }
    }
    return {};
}

void AutostartLoginItems::openSystemSettingsLoginItems() {
    if (!options_.showFolder)
        return;
    std::error_code ignored;
    options_.showFolder(std::filesystem::is_directory(userFolder(), ignored) ? userFolder() : options_.configHome);
}

} // namespace orvane::platform::linux_host
