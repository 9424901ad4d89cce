#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The outside applications the injection treats alike, each known by the identities the platforms give it. The
// original platform names an application by its bundle identifier; on Linux the workspace names it by its desktop
// entry's id, else by its executable's file name (a Flatpak's id is its desktop entry's id). Every rule that singles
// out hosts names families, never identifiers, so an application recognised on one platform is recognised on the other.
// A family without Linux identities has no Linux build, or its rules lean on what only the original platform's build
// shows (see each family's note in HostFamilies.cpp).
enum class HostFamily {
    chromiumBrowser,  // Chrome and its channels, Edge, Brave, Arc, Chromium, Orbita (Vivaldi on Linux)
    googleChrome,     // Google Chrome alone: its window titles name it, which the cold-tab rule reads
    safari,           // the WebKit browser whose cold tree and web inputs have rescues of their own
    terminal,         // terminal emulators
    codeEditor,       // native source editors: Xcode, Sublime Text, Atom, Windsurf, the JetBrains IDEs
    codex,            // the coding assistant's desktop application
    chatGPTClassic,   // the native chat assistant application
    claude,           // the chat assistant's web-runtime desktop application
    teamChat,         // web-runtime chat composers: Slack (Signal and Element on Linux)
    discord,          // Discord, whose composer has its own rescue policy
    cursor,           // the web-runtime editors: Cursor,
    vsCode,           // Visual Studio Code (and its open builds),
    vsCodeInsiders,   // and its insiders channel
    noteEditor,       // web-runtime note editors: Notion (Obsidian on Linux)
    documentEditor,   // native rich-text documents: Notes, TextEdit, Pages, Mail (LibreOffice, Thunderbird)
    messenger,        // native messengers: Telegram, Messages (Telegram Desktop on Linux)
    telegramForMac,   // the native Telegram build whose composer quirks the Telegram rules work around
    telegramAnyBuild, // every Telegram build, for its insertion snapshot's label
    fileManager,      // Finder (Nautilus, Thunar, Dolphin… on Linux)
    remoteSession,    // remote-desktop and virtual-machine viewers
    passwordManager,  // password managers, whose fields never receive dictation
    clipboardManager, // clipboard managers, which record what is copied (named in the clipboard route's forensics)
};

// One family's identities on each platform. Membership is exact and case-sensitive, as the platforms hand the
// identities over; a prefix matches every identity that begins with it.
struct HostFamilyIdentities {
    std::span<const std::string_view> bundleIdentifiers;
    std::span<const std::string_view> bundlePrefixes;
    std::span<const std::string_view> linuxIdentities;
    std::span<const std::string_view> linuxPrefixes;
};

const HostFamilyIdentities& identitiesOf(HostFamily family);
bool isInHostFamily(HostFamily family, std::string_view identity);
bool isInHostFamily(HostFamily family, const std::optional<std::string>& identity);
inline bool isInHostFamily(HostFamily family, const std::string& identity) {
    return isInHostFamily(family, std::string_view(identity));
}
inline bool isInHostFamily(HostFamily family, const char* identity) {
    return isInHostFamily(family, std::string_view(identity));
}

// A host table: the families it names.
class HostFamilySet {
public:
    HostFamilySet(std::initializer_list<HostFamily> families);

    bool contains(std::string_view identity) const;
    bool containsIdentity(const std::optional<std::string>& identity) const { return identity && contains(*identity); }
    const std::vector<HostFamily>& families() const { return families_; }
    // The original platform's bundle identifiers of every family, in family order (prefixes not included).
    std::vector<std::string_view> bundleIdentifiers() const;

private:
    std::vector<HostFamily> families_;
};

// The tables several rules read, each written once.
const HostFamilySet& chromiumBrowserHosts();
const HostFamilySet& terminalHosts();
const HostFamilySet& codeEditorHosts();
// The web-runtime chat applications: Codex, ChatGPT, Claude, Slack.
const HostFamilySet& electronChatHosts();
// The web-runtime editors: Cursor, Visual Studio Code and its insiders channel.
const HostFamilySet& electronEditorHosts();
// The native rich-text documents and the native messengers, as the surface classification knows them.
const HostFamilySet& nativeTextHosts();
const HostFamilySet& nativeChatHosts();

} // namespace orvane
