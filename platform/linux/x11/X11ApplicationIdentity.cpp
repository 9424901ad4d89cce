/*
 * Names the application behind an X11 window. identifyApplication asks matchingEntry for a desktop
 * entry, trying the GTK application id, then the WM_CLASS class and instance, then the
 * executable's file name, and takes the id, name and file of the first hit. Without an entry it
 * falls back to the executable name for a window with a pid, and otherwise to the class or
 * instance name. The terminal flag comes from a fixed list of terminal program names or from the
 * entry's category, whichever entry matched.
 */
#include "platform/linux/x11/X11ApplicationIdentity.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace orvane::platform::linux_host {

namespace {

// Programs that run other programs: an entry that runs one names some script, not the process in front of us.
constexpr std::array<std::string_view, 14> kInterpreters{"sh",   "bash", "dash", "env",  "python", "python3", "perl",
                                                         "ruby", "node", "java", "wish", "tclsh",  "flatpak", "snap"};

// Terminal emulators known without a desktop entry (an entry's TerminalEmulator category says it otherwise).
constexpr std::array<std::string_view, 22> kTerminalPrograms{"xterm",
                                                             "uxterm",
                                                             "urxvt",
                                                             "rxvt",
                                                             "st",
                                                             "alacritty",
                                                             "kitty",
                                                             "foot",
                                                             "wezterm-gui",
                                                             "konsole",
                                                             "gnome-terminal-server",
                                                             "xfce4-terminal",
                                                             "terminator",
                                                             "tilix",
                                                             "lxterminal",
                                                             "mate-terminal",
                                                             "qterminal",
                                                             "terminology",
                                                             "sakura",
                                                             "guake",
                                                             "tilda",
                                                             "cool-retro-term"};

// The prefix checks catch versioned names, so python3.11, perl5.36 and ruby3.2 count as
// interpreters. Other names must equal a list member exactly, letter case included.
bool isInterpreter(std::string_view name) {
    if (name.starts_with("python") || name.starts_with("perl") || name.starts_with("ruby"))
        return true;
    return std::ranges::find(kInterpreters, name) != kInterpreters.end();
}

std::string lowered(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// Lowers the name first, so a WM_CLASS of XTerm matches xterm; an empty name never matches.
bool isTerminalProgram(std::string_view name) {
    return !name.empty() && std::ranges::find(kTerminalPrograms, lowered(name)) != kTerminalPrograms.end();
}

std::optional<DesktopEntryIndex::Entry> matchingEntry(const X11WindowFacts& facts, const std::string& executableName,
                                                      DesktopEntryIndex& entries) {
    if (!facts.gtkApplicationId.empty())
        if (auto entry = entries.byId(facts.gtkApplicationId))
            return entry;
    // The class is tried before the instance name, and each goes through byWindowClass's own
    // StartupWMClass-then-id order; an empty name finds nothing there.
    for (const auto& name : {facts.className, facts.instanceName})
        if (auto entry = entries.byWindowClass(name))
            return entry;
    // An interpreter's executable is never looked up. A Tk script run by python3.11 whose class
    // matches no entry therefore falls through to the fallbacks instead of reaching python's own
    // entry.
    if (!executableName.empty() && !isInterpreter(executableName))
        return entries.byExecutable(executableName);
    return std::nullopt;
}

} // namespace

X11ApplicationIdentity identifyApplication(const X11WindowFacts& facts, DesktopEntryIndex& entries) {
    // Only the file name of /proc/<pid>/exe; empty when that path is absent.
    const std::string executableName = facts.executable ? facts.executable->filename().string() : std::string();
    X11ApplicationIdentity identity;
    identity.terminal = isTerminalProgram(executableName) || isTerminalProgram(facts.className) ||
                        isTerminalProgram(facts.instanceName);
    if (auto entry = matchingEntry(facts, executableName, entries)) {
        identity.bundleIdentifier = entry->id;
        identity.localizedName = entry->name.empty() ? entry->id : entry->name;
        identity.desktopFile = entry->file;
        // Either source can set terminal, and an entry never clears a true that came from the
        // names.
        identity.terminal = identity.terminal || entry->terminal;
        return identity;
    }
    // Needs both a pid and an executable; a window with a pid but no executable falls through to
    // the class names like a remote one.
    if (facts.pid && !executableName.empty()) {
        identity.bundleIdentifier = executableName;
        identity.localizedName = executableName;
        return identity;
    }
    for (const auto& name : {facts.className, facts.instanceName})
        if (!name.empty()) {
            identity.bundleIdentifier = name;
            identity.localizedName = name;
            return identity;
        }
    // Reached when no entry, no usable executable and no class name was found: every optional
    // stays empty, and only terminal may be true.
    return identity;
}

} // namespace orvane::platform::linux_host
