/*
 * Maps each HostFamily to the application identities that belong to it and answers whether an
 * identity is in one family or in a named set of families. Each family has one FamilyEntry in a
 * static table holding four lists: exact bundle identifiers, bundle identifier prefixes, exact
 * Linux identities and Linux identity prefixes. isInHostFamily tests an identity against all four
 * lists of one family, identitiesOf finds a family's row, and HostFamilySet groups several
 * families for membership tests and a de-duplicated list of bundle identifiers. The accessors at
 * the end each return one process-wide set, built on first use.
 */
#include "orvane/injection/targeting/HostFamilies.h"
#include <algorithm>
#include <array>

namespace orvane {
namespace {

using Names = std::span<const std::string_view>;

// Linux identities are what the workspace reports: the desktop entry's id (Debian's packages, and a Flatpak's
// application id), else the executable's file name.

constexpr auto kChromiumBundles =
    std::to_array<std::string_view>({"com.google.Chrome", "com.google.Chrome.canary", "com.google.Chrome.beta",
                                     "com.google.Chrome.dev", "com.microsoft.edgemac", "com.brave.Browser",
                                     "company.thebrowser.Browser", "org.chromium.Chromium", "com.gologin.orbita"});
// Linux identities are compared exactly and case-sensitively, which is why some programs appear in
// several spellings; an identity may sit in both this list and the bundle list of the same family,
// which does no harm because any list match counts.
constexpr auto kChromiumLinux = std::to_array<std::string_view>({"chromium",
                                                                 "chromium-browser",
                                                                 "org.chromium.Chromium",
                                                                 "io.github.ungoogled_software.ungoogled_chromium",
                                                                 "google-chrome",
                                                                 "google-chrome-stable",
                                                                 "google-chrome-beta",
                                                                 "google-chrome-unstable",
                                                                 "com.google.Chrome",
                                                                 "chrome",
                                                                 "brave-browser",
                                                                 "brave-browser-beta",
                                                                 "brave",
                                                                 "com.brave.Browser",
                                                                 "vivaldi",
                                                                 "vivaldi-stable",
                                                                 "vivaldi-bin",
                                                                 "com.vivaldi.Vivaldi",
                                                                 "microsoft-edge",
                                                                 "microsoft-edge-stable",
                                                                 "microsoft-edge-beta",
                                                                 "microsoft-edge-dev",
                                                                 "msedge",
                                                                 "com.microsoft.Edge"});

// Some identities here are also in the chromiumBrowser lists, so one identity can belong to two
// families at once; asking about one family answers only for that family.
constexpr auto kGoogleChromeBundles = std::to_array<std::string_view>({"com.google.Chrome"});
// std::to_array deduces each array's length from its initializer, so adding or removing an entry
// needs no size change anywhere else.
constexpr auto kGoogleChromeLinux =
    std::to_array<std::string_view>({"google-chrome", "google-chrome-stable", "com.google.Chrome", "chrome"});

// Safari's rescues read its own tree's shapes (cold web areas, settable web inputs): no Linux browser shows them.
constexpr auto kSafariBundles = std::to_array<std::string_view>({"com.apple.Safari"});

// Exact bundle identifiers only; variants that share a leading string go in the separate prefix
// list instead.
constexpr auto kTerminalBundles = std::to_array<std::string_view>(
    {"com.apple.Terminal", "com.googlecode.iterm2", "io.alacritty", "net.kovidgoyal.kitty", "co.zeit.hyper",
     "com.mitchellh.ghostty", "com.github.wez.wezterm"});
// A prefix entry matches through starts_with, so it accepts the prefix itself and every identifier
// that begins with it.
constexpr auto kTerminalPrefixes = std::to_array<std::string_view>({"dev.warp.Warp"});
// Short executable names are matched only whole, so a two-letter entry never matches inside a
// longer identity.
constexpr auto kTerminalLinux = std::to_array<std::string_view>({"xterm",
                                                                 "uxterm",
                                                                 "debian-xterm",
                                                                 "debian-uxterm",
                                                                 "urxvt",
                                                                 "rxvt",
                                                                 "rxvt-unicode",
                                                                 "st",
                                                                 "alacritty",
                                                                 "Alacritty",
                                                                 "kitty",
                                                                 "foot",
                                                                 "footclient",
                                                                 "org.codeberg.dnkl.foot",
                                                                 "wezterm",
                                                                 "wezterm-gui",
                                                                 "org.wezfurlong.wezterm",
                                                                 "konsole",
                                                                 "org.kde.konsole",
                                                                 "gnome-terminal",
                                                                 "gnome-terminal-server",
                                                                 "org.gnome.Terminal",
                                                                 "kgx",
                                                                 "org.gnome.Console",
                                                                 "xfce4-terminal",
                                                                 "terminator",
                                                                 "tilix",
                                                                 "com.gexperts.Tilix",
                                                                 "lxterminal",
                                                                 "mate-terminal",
                                                                 "qterminal",
                                                                 "terminology",
                                                                 "sakura",
                                                                 "guake",
                                                                 "tilda",
                                                                 "cool-retro-term",
                                                                 "ghostty",
                                                                 "com.mitchellh.ghostty",
                                                                 "warp-terminal",
                                                                 "hyper",
                                                                 "com.raggesilver.BlackBox"});

// This family also has a prefix list, so identifiers beginning with the entry in
// kCodeEditorPrefixes count as code editors without being named here.
constexpr auto kCodeEditorBundles = std::to_array<std::string_view>(
    {"com.apple.dt.Xcode", "com.sublimetext.4", "com.github.atom", "com.exafunction.windsurf"});
constexpr auto kCodeEditorPrefixes = std::to_array<std::string_view>({"com.jetbrains."});
// Exact names only; identities that begin with one of kCodeEditorLinuxPrefixes match through that
// list instead.
constexpr auto kCodeEditorLinux = std::to_array<std::string_view>(
    {"sublime_text", "sublime-text", "com.sublimetext.three", "atom", "windsurf", "idea", "pycharm", "clion", "goland",
     "webstorm", "rider", "phpstorm", "rubymine", "datagrip"});
// The JetBrains Toolbox names its desktop entries "jetbrains-<ide>"; the Flatpaks are "com.jetbrains.<IDE>".
constexpr auto kCodeEditorLinuxPrefixes = std::to_array<std::string_view>({"jetbrains-", "com.jetbrains."});

// The coding assistant, the native chat assistant and the chat assistant's desktop application have no Linux build.
constexpr auto kCodexBundles = std::to_array<std::string_view>({"com.openai.codex"});
// Families with no Linux list can still match a Linux identity that happens to equal one of their
// bundle identifiers, because every identity is tested against all four lists.
constexpr auto kChatGPTClassicBundles = std::to_array<std::string_view>({"com.openai.chat"});
constexpr auto kClaudeBundles = std::to_array<std::string_view>({"com.anthropic.claudefordesktop"});

// Signal and Element are web-runtime chat composers like Slack's; the original knows neither.
constexpr auto kTeamChatBundles = std::to_array<std::string_view>({"com.tinyspeck.slackmacgap"});
// teamChat is one of the four families in electronChatHosts, so electronChatHosts().contains is
// true for every identity here.
constexpr auto kTeamChatLinux = std::to_array<std::string_view>(
    {"slack", "com.slack.Slack", "signal-desktop", "org.signal.Signal", "element-desktop", "im.riot.Riot"});

constexpr auto kDiscordBundles = std::to_array<std::string_view>({"com.hnc.Discord"});
// Both capitalizations are listed because matching is exact.
constexpr auto kDiscordLinux = std::to_array<std::string_view>({"discord", "Discord", "com.discordapp.Discord"});

constexpr auto kCursorBundles = std::to_array<std::string_view>({"com.todesktop.230313mzl4w4u92"});
constexpr auto kCursorLinux = std::to_array<std::string_view>({"cursor", "Cursor"});
// cursor, vsCode and vsCodeInsiders together make up electronEditorHosts.
constexpr auto kVSCodeBundles = std::to_array<std::string_view>({"com.microsoft.VSCode"});
constexpr auto kVSCodeLinux = std::to_array<std::string_view>(
    {"code", "code-oss", "com.visualstudio.code", "codium", "com.vscodium.codium", "vscodium"});
// A separate family: isInHostFamily(vsCode, ...) is false for these identities, while
// electronEditorHosts covers both.
constexpr auto kVSCodeInsidersBundles = std::to_array<std::string_view>({"com.microsoft.VSCodeInsiders"});
constexpr auto kVSCodeInsidersLinux = std::to_array<std::string_view>({"code-insiders"});

// Notion has no Linux build; Obsidian is the web-runtime note editor there.
constexpr auto kNoteEditorBundles = std::to_array<std::string_view>({"notion.id"});
// noteEditor belongs to none of the sets at the end; it is reached only through isInHostFamily or
// identitiesOf.
constexpr auto kNoteEditorLinux = std::to_array<std::string_view>({"obsidian", "md.obsidian.Obsidian"});

// Rich-text documents, where a value write would flatten the formatting: the clipboard carries the text instead.
// Plain editors (gedit, Kate, Mousepad) take accessibility writes well and stay unknown hosts.
constexpr auto kDocumentEditorBundles = std::to_array<std::string_view>(
    {"com.apple.Notes", "com.apple.TextEdit", "com.apple.iWork.Pages", "com.apple.mail"});
// documentEditor alone makes up nativeTextHosts.
constexpr auto kDocumentEditorLinux = std::to_array<std::string_view>(
    {"libreoffice-writer", "org.libreoffice.LibreOffice", "thunderbird", "org.mozilla.Thunderbird", "evolution",
     "org.gnome.Evolution", "abiword", "com.abisource.AbiWord"});

// The first identifier here is also the whole telegramForMac list and part of telegramAnyBuild, so
// it belongs to three families at once.
constexpr auto kMessengerBundles =
    std::to_array<std::string_view>({"ru.keepcoder.Telegram", "com.apple.MobileSMS", "com.apple.iChat"});
// The same two identities make up kTelegramAnyBuildLinux, so on Linux the messenger and
// telegramAnyBuild answers agree.
constexpr auto kMessengerLinux = std::to_array<std::string_view>({"org.telegram.desktop", "telegram-desktop"});

// The Telegram rules work around the native macOS build's composer (its text area, its focus hand-over, its late
// value): Telegram Desktop, the Linux build, is another program and is only a messenger there.
constexpr auto kTelegramForMacBundles = std::to_array<std::string_view>({"ru.keepcoder.Telegram"});
// This list includes one bundle identifier that messenger lists nowhere, so telegramAnyBuild is
// not contained in messenger.
constexpr auto kTelegramAnyBuildBundles =
    std::to_array<std::string_view>({"ru.keepcoder.Telegram", "org.telegram.desktop", "com.tdesktop.Telegram"});
constexpr auto kTelegramAnyBuildLinux = std::to_array<std::string_view>({"org.telegram.desktop", "telegram-desktop"});

constexpr auto kFileManagerBundles = std::to_array<std::string_view>({"com.apple.finder"});
// Desktop entry ids and executables, and the window classes a file manager on another machine is known by.
constexpr auto kFileManagerLinux = std::to_array<std::string_view>(
    {"org.gnome.Nautilus", "Org.gnome.Nautilus", "nautilus", "org.gnome.Files", "thunar", "Thunar", "org.xfce.thunar",
     "org.kde.dolphin", "dolphin", "nemo", "Nemo", "caja", "Caja", "caja-browser", "pcmanfm", "Pcmanfm", "pcmanfm-qt",
     "spacefm", "io.elementary.files"});

// Exact identifiers; the matching prefix list follows separately.
constexpr auto kRemoteSessionBundles = std::to_array<std::string_view>(
    {"com.parallels.desktop.console", "com.parallels.desktop.console.OpenGL", "com.vmware.fusion",
     "com.citrix.receiver.icaviewer.mac", "com.microsoft.rdc.macos", "com.microsoft.rdc.mac", "com.apple.ScreenSharing",
     "com.realvnc.vncviewer", "com.teamviewer.TeamViewer", "com.philandro.anydesk", "com.p5sys.jump.mac.viewer"});
// The prefix ends in a hyphen, so it does not match the bare identifier; that one is listed
// exactly in kRemoteSessionBundles.
constexpr auto kRemoteSessionPrefixes = std::to_array<std::string_view>({"com.philandro.anydesk-"});
constexpr auto kRemoteSessionLinux = std::to_array<std::string_view>({"org.remmina.Remmina",
                                                                      "remmina",
                                                                      "vncviewer",
                                                                      "xtigervncviewer",
                                                                      "xtightvncviewer",
                                                                      "xfreerdp",
                                                                      "xfreerdp3",
                                                                      "virt-viewer",
                                                                      "remote-viewer",
                                                                      "vinagre",
                                                                      "org.gnome.Connections",
                                                                      "gnome-connections",
                                                                      "org.kde.krdc",
                                                                      "krdc",
                                                                      "anydesk",
                                                                      "com.anydesk.Anydesk",
                                                                      "teamviewer",
                                                                      "com.teamviewer.TeamViewer",
                                                                      "rustdesk",
                                                                      "com.rustdesk.RustDesk",
                                                                      "VirtualBoxVM",
                                                                      "vmplayer"});

// Like clipboardManager below, this family is in none of the sets at the end and is consulted only
// through isInHostFamily.
constexpr auto kPasswordManagerBundles = std::to_array<std::string_view>(
    {"com.agilebits.onepassword7", "com.agilebits.onepassword4", "com.1password.1password", "com.bitwarden.desktop",
     "com.lastpass.LastPass", "com.dashlane.dashlane-x", "com.apple.keychainaccess"});
constexpr auto kPasswordManagerLinux = std::to_array<std::string_view>(
    {"org.keepassxc.KeePassXC", "keepassxc", "1password", "bitwarden", "com.bitwarden.desktop", "keepass2",
     "org.gnome.seahorse.Application", "seahorse", "org.gnome.World.Secrets", "secrets"});

// In the order the forensic logs list them.
constexpr auto kClipboardManagerBundles =
    std::to_array<std::string_view>({"com.wiheads.paste", "org.p0deje.Maccy", "com.raycast.macos",
                                     "com.runningwithcrayons.Alfred", "com.tapbots.Pastebot2Mac"});
constexpr auto kClipboardManagerLinux = std::to_array<std::string_view>(
    {"com.github.hluk.copyq", "copyq", "diodon", "net.launchpad.diodon", "parcellite", "clipit", "org.gnome.GPaste.Ui",
     "gpaste-ui", "org.kde.klipper", "klipper", "xfce4-clipman", "org.xfce.clipman", "qlipper", "clipman"});

// One row of the family table; family is the key identitiesOf searches by.
struct FamilyEntry {
    HostFamily family;
    HostFamilyIdentities identities;
};

// The array length must equal the number of rows written below.
const std::array<FamilyEntry, 22>& familyTable() {
    // A function-local static is initialized once on first call, even with concurrent callers, and
    // shared afterwards. An empty {} leaves that list without entries, so it never matches.
    static const std::array<FamilyEntry, 22> kTable = {{
        {HostFamily::chromiumBrowser, {kChromiumBundles, {}, kChromiumLinux, {}}},
        {HostFamily::googleChrome, {kGoogleChromeBundles, {}, kGoogleChromeLinux, {}}},
        {HostFamily::safari, {kSafariBundles, {}, {}, {}}},
        {HostFamily::terminal, {kTerminalBundles, kTerminalPrefixes, kTerminalLinux, {}}},
        {HostFamily::codeEditor, {kCodeEditorBundles, kCodeEditorPrefixes, kCodeEditorLinux, kCodeEditorLinuxPrefixes}},
        {HostFamily::codex, {kCodexBundles, {}, {}, {}}},
        {HostFamily::chatGPTClassic, {kChatGPTClassicBundles, {}, {}, {}}},
        {HostFamily::claude, {kClaudeBundles, {}, {}, {}}},
        {HostFamily::teamChat, {kTeamChatBundles, {}, kTeamChatLinux, {}}},
        {HostFamily::discord, {kDiscordBundles, {}, kDiscordLinux, {}}},
        {HostFamily::cursor, {kCursorBundles, {}, kCursorLinux, {}}},
        {HostFamily::vsCode, {kVSCodeBundles, {}, kVSCodeLinux, {}}},
        {HostFamily::vsCodeInsiders, {kVSCodeInsidersBundles, {}, kVSCodeInsidersLinux, {}}},
        {HostFamily::noteEditor, {kNoteEditorBundles, {}, kNoteEditorLinux, {}}},
        {HostFamily::documentEditor, {kDocumentEditorBundles, {}, kDocumentEditorLinux, {}}},
        {HostFamily::messenger, {kMessengerBundles, {}, kMessengerLinux, {}}},
        {HostFamily::telegramForMac, {kTelegramForMacBundles, {}, {}, {}}},
        {HostFamily::telegramAnyBuild, {kTelegramAnyBuildBundles, {}, kTelegramAnyBuildLinux, {}}},
        {HostFamily::fileManager, {kFileManagerBundles, {}, kFileManagerLinux, {}}},
        {HostFamily::remoteSession, {kRemoteSessionBundles, kRemoteSessionPrefixes, kRemoteSessionLinux, {}}},
        {HostFamily::passwordManager, {kPasswordManagerBundles, {}, kPasswordManagerLinux, {}}},
        {HostFamily::clipboardManager, {kClipboardManagerBundles, {}, kClipboardManagerLinux, {}}},
    }};
    return kTable;
}

// Linear search with exact, case-sensitive comparison; the longest list holds a few dozen entries.
bool listed(Names names, std::string_view identity) {
    return std::ranges::find(names, identity) != names.end();
}

bool prefixed(Names prefixes, std::string_view identity) {
    // An empty prefix list gives false, and a prefix equal to the whole identity counts as a
    // match.
    return std::ranges::any_of(prefixes, [identity](std::string_view prefix) { return identity.starts_with(prefix); });
}

} // namespace

// Returns a reference into the static table, valid for the rest of the process.
const HostFamilyIdentities& identitiesOf(HostFamily family) {
    const auto& table = familyTable();
    // The family must have a row in the table, because the search result is dereferenced as found.
    const auto entry = std::ranges::find(table, family, &FamilyEntry::family);
    return entry->identities;
}

// An identity is in the family when any of the four lists accepts it, whatever platform it came
// from; an identifier present in both the bundle and the Linux list is accepted by either.
bool isInHostFamily(HostFamily family, std::string_view identity) {
    const auto& ids = identitiesOf(family);
    // Evaluation stops at the first accepting list; the result is the same whichever list matches.
    return listed(ids.bundleIdentifiers, identity) || prefixed(ids.bundlePrefixes, identity) ||
           listed(ids.linuxIdentities, identity) || prefixed(ids.linuxPrefixes, identity);
}

// An absent identity is in no family.
bool isInHostFamily(HostFamily family, const std::optional<std::string>& identity) {
    return identity && isInHostFamily(family, std::string_view(*identity));
}

// An empty initializer list makes contains always false and bundleIdentifiers empty.
HostFamilySet::HostFamilySet(std::initializer_list<HostFamily> families) : families_(families) {}

bool HostFamilySet::contains(std::string_view identity) const {
    // True when at least one member family accepts the identity under isInHostFamily's four-list
    // test.
    return std::ranges::any_of(families_, [identity](HostFamily family) { return isInHostFamily(family, identity); });
}

// Collects only the exact bundle identifiers of the member families, in family order and then list
// order, dropping repeats; prefixes and Linux identities are never returned.
std::vector<std::string_view> HostFamilySet::bundleIdentifiers() const {
    std::vector<std::string_view> identifiers;
    for (const auto family : families_) {
        for (const auto identifier : identitiesOf(family).bundleIdentifiers) {
            // A linear scan over the output keeps first-seen order while skipping an identifier a
            // previous family already contributed.
            if (std::ranges::find(identifiers, identifier) == identifiers.end()) {
                identifiers.push_back(identifier);
            }
        }
    }
    // The views point at string literals, which have static storage, so they stay valid after the
    // set and the vector are gone.
    return identifiers;
}

// Each accessor below builds its set once on first call and returns the same object afterwards.
const HostFamilySet& chromiumBrowserHosts() {
    static const HostFamilySet kSet{HostFamily::chromiumBrowser};
    return kSet;
}

// bundleIdentifiers returns the seven exact identifiers; the entry in kTerminalPrefixes matches in
// contains but is never returned.
const HostFamilySet& terminalHosts() {
    static const HostFamilySet kSet{HostFamily::terminal};
    return kSet;
}

// contains also accepts prefixed identifiers, while bundleIdentifiers returns only the four exact
// entries.
const HostFamilySet& codeEditorHosts() {
    static const HostFamilySet kSet{HostFamily::codeEditor};
    return kSet;
}

// Four families in one set: contains is true for an identity of any of them, and bundleIdentifiers
// yields one identifier from each, four in total.
const HostFamilySet& electronChatHosts() {
    static const HostFamilySet kSet{HostFamily::codex, HostFamily::chatGPTClassic, HostFamily::claude,
                                    HostFamily::teamChat};
    return kSet;
}

// The set names differ from the family names: nativeTextHosts is documentEditor and
// nativeChatHosts is messenger.
const HostFamilySet& nativeTextHosts() {
    static const HostFamilySet kSet{HostFamily::documentEditor};
    return kSet;
}

// Through messenger this set accepts the Linux identities shared with telegramAnyBuild, but not
// the bundle identifier only telegramAnyBuild lists.
const HostFamilySet& nativeChatHosts() {
    static const HostFamilySet kSet{HostFamily::messenger};
    return kSet;
}

// bundleIdentifiers gives three identifiers, one per family; contains also accepts each family's
// Linux names.
const HostFamilySet& electronEditorHosts() {
    static const HostFamilySet kSet{HostFamily::cursor, HostFamily::vsCode, HostFamily::vsCodeInsiders};
    return kSet;
}

} // namespace orvane
