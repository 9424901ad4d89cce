// The host families: each family knows its applications by their bundle identifiers and by their Linux identities
// (desktop-entry ids, executables, Flatpak ids), and the tables that decide the host-specific branches recognise the
// Linux identities through their families.
#include "orvane/injection/targeting/HostFamilies.h"

#include "orvane/injection/rescues/AccessibilityRescue.h"
#include "orvane/injection/rescues/ChromiumAXWarmKeeper.h"
#include "orvane/injection/rescues/ElectronAXWarmupService.h"
#include "orvane/injection/rescues/PostFinalizationReprobeRuntime.h"
#include "orvane/injection/routes/PreDispatchGuards.h"
#include "orvane/injection/targeting/CaptureDiagnosticFields.h"
#include "orvane/injection/targeting/HostSurfaceClassifier.h"
#include "orvane/injection/targeting/PasswordManagerBundles.h"
#include "orvane/injection/targeting/UnknownHostBlindFloor.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimPreferences.h"

#include <gtest/gtest.h>

#include <vector>

namespace orvane {
namespace {

// One row of the table-driven family check: the family under test, a label used only as the
// failure trace, and identity lists that must fall inside or outside it.
struct FamilyRow {
    HostFamily family;
    const char* name;
    // Identities of the family on each platform (a Linux list may be empty: see the family's note).
    std::vector<std::string_view> original;
    std::vector<std::string_view> onLinux;
    // Identities of neighbouring applications that are not in it.
    std::vector<std::string_view> outside;
};

// Built once on first call as a function-local static and returned by reference, so every loop
// walks the same rows without copying. The outside lists hold near-misses: a different letter case
// ('Chromium', 'NEMO', 'com.apple.terminal'), a longer or shorter name ('chromium-browser-extra',
// 'xterm-launcher', 'com.jetbrains', 'org.p0deje') or a sibling build ('com.google.Chrome.beta').
// Because of them, these expectations pass only if membership is an exact, case-sensitive match.
// That is also why some families list both spellings ('Alacritty', 'Thunar') as separate
// identities.
const std::vector<FamilyRow>& familyRows() {
    static const std::vector<FamilyRow> kRows = {
        {HostFamily::chromiumBrowser,
         "Chromium browsers",
         {"com.google.Chrome", "com.brave.Browser", "company.thebrowser.Browser", "org.chromium.Chromium"},
         {"chromium", "google-chrome", "google-chrome-stable", "brave-browser", "vivaldi-stable", "microsoft-edge",
          "com.microsoft.Edge", "org.chromium.Chromium"},
         {"firefox", "firefox-esr", "com.apple.Safari", "Chromium", "chromium-browser-extra"}},
        {HostFamily::googleChrome,
         "Google Chrome",
         {"com.google.Chrome"},
         {"google-chrome", "google-chrome-stable", "com.google.Chrome"},
         {"chromium", "com.google.Chrome.beta", "brave-browser"}},
        {HostFamily::safari, "Safari", {"com.apple.Safari"}, {}, {"epiphany", "org.gnome.Epiphany", "firefox"}},
        {HostFamily::terminal,
         "terminals",
         {"com.apple.Terminal", "io.alacritty", "net.kovidgoyal.kitty", "dev.warp.Warp-Stable"},
         {"xterm", "debian-xterm", "urxvt", "alacritty", "Alacritty", "kitty", "foot", "wezterm-gui",
          "org.wezfurlong.wezterm", "org.kde.konsole", "gnome-terminal-server", "org.gnome.Terminal", "xfce4-terminal",
          "terminator", "tilix", "com.gexperts.Tilix", "lxterminal", "mate-terminal", "qterminal"},
         {"com.apple.terminal", "xterm-launcher", "code", "bash"}},
        {HostFamily::codeEditor,
         "native code editors",
         {"com.apple.dt.Xcode", "com.sublimetext.4", "com.jetbrains.pycharm"},
         {"sublime_text", "jetbrains-idea", "com.jetbrains.IntelliJ-IDEA-Community", "pycharm"},
         {"code", "gedit", "com.jetbrains"}},
        {HostFamily::codex, "the coding assistant", {"com.openai.codex"}, {}, {"codex", "com.openai.chat"}},
        {HostFamily::chatGPTClassic, "the native chat assistant", {"com.openai.chat"}, {}, {"chatgpt"}},
        {HostFamily::claude, "the chat assistant's application", {"com.anthropic.claudefordesktop"}, {}, {"claude"}},
        {HostFamily::teamChat,
         "web-runtime team chats",
         {"com.tinyspeck.slackmacgap"},
         {"slack", "com.slack.Slack", "signal-desktop", "org.signal.Signal", "element-desktop", "im.riot.Riot"},
         {"discord", "telegram-desktop"}},
        {HostFamily::discord,
         "Discord",
         {"com.hnc.Discord"},
         {"discord", "Discord", "com.discordapp.Discord"},
         {"slack"}},
        {HostFamily::cursor, "Cursor", {"com.todesktop.230313mzl4w4u92"}, {"cursor"}, {"code"}},
        {HostFamily::vsCode,
         "Visual Studio Code",
         {"com.microsoft.VSCode"},
         {"code", "code-oss", "com.visualstudio.code", "codium", "com.vscodium.codium"},
         {"code-insiders", "cursor"}},
        {HostFamily::vsCodeInsiders,
         "its insiders channel",
         {"com.microsoft.VSCodeInsiders"},
         {"code-insiders"},
         {"code"}},
        {HostFamily::noteEditor, "note editors", {"notion.id"}, {"obsidian", "md.obsidian.Obsidian"}, {"gedit"}},
        {HostFamily::documentEditor,
         "rich-text documents",
         {"com.apple.Notes", "com.apple.TextEdit", "com.apple.iWork.Pages", "com.apple.mail"},
         {"libreoffice-writer", "org.libreoffice.LibreOffice", "thunderbird", "org.mozilla.Thunderbird", "evolution"},
         {"gedit", "org.gnome.TextEditor", "libreoffice-calc"}},
        {HostFamily::messenger,
         "messengers",
         {"ru.keepcoder.Telegram", "com.apple.MobileSMS", "com.apple.iChat"},
         {"org.telegram.desktop", "telegram-desktop"},
         {"slack", "signal-desktop"}},
        {HostFamily::telegramForMac,
         "the native Telegram",
         {"ru.keepcoder.Telegram"},
         {},
         {"org.telegram.desktop", "telegram-desktop", "com.tdesktop.Telegram"}},
        {HostFamily::telegramAnyBuild,
         "every Telegram build",
         {"ru.keepcoder.Telegram", "org.telegram.desktop", "com.tdesktop.Telegram"},
         {"org.telegram.desktop", "telegram-desktop"},
         {"telegram"}},
        {HostFamily::fileManager,
         "file managers",
         {"com.apple.finder"},
         {"org.gnome.Nautilus", "Org.gnome.Nautilus", "nautilus", "thunar", "Thunar", "org.xfce.thunar",
          "org.kde.dolphin", "dolphin", "nemo", "Nemo", "caja", "Caja", "pcmanfm", "pcmanfm-qt", "io.elementary.files"},
         {"xfce4-terminal", "nautilus-sendto", "NEMO", "org.gnome.TextEditor"}},
        {HostFamily::remoteSession,
         "remote sessions",
         {"com.vmware.fusion", "com.philandro.anydesk", "com.philandro.anydesk-beta"},
         {"org.remmina.Remmina", "remmina", "vncviewer", "xfreerdp", "remote-viewer", "anydesk", "VirtualBoxVM"},
         {"com.philandro.anydeskbeta", "xterm"}},
        {HostFamily::passwordManager,
         "password managers",
         {"com.1password.1password", "com.bitwarden.desktop", "com.apple.keychainaccess"},
         {"org.keepassxc.KeePassXC", "keepassxc", "1password", "bitwarden", "org.gnome.World.Secrets"},
         {"firefox"}},
        {HostFamily::clipboardManager,
         "clipboard managers",
         {"org.p0deje.Maccy", "com.runningwithcrayons.Alfred"},
         {"copyq", "com.github.hluk.copyq", "diodon", "parcellite", "clipit", "xfce4-clipman"},
         {"xclip", "xsel", "org.p0deje"}},
    };
    // One identity can belong to one family and be outside another. For example,
    // org.telegram.desktop is in telegramAnyBuild but listed as outside telegramForMac, so each
    // row is checked only against its own family.
    return kRows;
}

// For each row, every identity listed for either platform must be a member and every neighbour
// must not. An absent or empty identity must belong to no family.
TEST(HostFamilies, EachFamilyKnowsItsApplicationsOnBothPlatformsAndNothingElse) {
    for (const auto& row : familyRows()) {
        SCOPED_TRACE(row.name);
        for (const auto identity : row.original) {
            EXPECT_TRUE(isInHostFamily(row.family, identity)) << identity;
        }
        for (const auto identity : row.onLinux) {
            EXPECT_TRUE(isInHostFamily(row.family, identity)) << identity;
        }
        for (const auto identity : row.outside) {
            EXPECT_FALSE(isInHostFamily(row.family, identity)) << identity;
        }
        // Both the empty optional and the empty string are rejected, so a capture without a bundle
        // identifier is never matched to any of these families.
        EXPECT_FALSE(isInHostFamily(row.family, std::optional<std::string>()));
        EXPECT_FALSE(isInHostFamily(row.family, ""));
        // A family without Linux identities says so in its table, and nothing Linux names is in it by accident.
        EXPECT_EQ(identitiesOf(row.family).linuxIdentities.empty() && identitiesOf(row.family).linuxPrefixes.empty(),
                  row.onLinux.empty());
    }
}

// A set built from three families answers for their union. telegram-desktop comes from messenger,
// while discord and com.hnc.Discord come from the discord family. slack belongs to none of the
// three.
TEST(HostFamilies, ATableIsTheUnionOfItsFamiliesAndListsTheOriginalIdentifiersOnce) {
    const HostFamilySet table{HostFamily::messenger, HostFamily::telegramForMac, HostFamily::discord};
    EXPECT_TRUE(table.contains("telegram-desktop"));
    EXPECT_TRUE(table.contains("discord"));
    // containsIdentity takes an optional identity, so a capture's possibly absent bundle can be
    // passed directly. The nullopt case two lines down must answer false.
    EXPECT_TRUE(table.containsIdentity(std::string("com.hnc.Discord")));
    EXPECT_FALSE(table.contains("slack"));
    EXPECT_FALSE(table.containsIdentity(std::nullopt));
    // ru.keepcoder.Telegram is in both messenger and telegramForMac, yet it appears once. The
    // order is first-seen: messenger's three identifiers, then Discord's. telegramForMac adds
    // nothing new.
    EXPECT_EQ(table.bundleIdentifiers(), (std::vector<std::string_view>{"ru.keepcoder.Telegram", "com.apple.MobileSMS",
                                                                        "com.apple.iChat", "com.hnc.Discord"}));
}

// Builds a capture with only an identity and the platform's terminal flag. With no element to
// read, every outcome below depends on the tables and that flag alone.
FocusedElementCapture linuxCapture(std::string bundle, bool platformTerminal = false) {
    FocusedElementCapture capture; // no element: every accessibility read fails
    capture.bundleIdentifier = std::move(bundle);
    capture.isTerminalApplication = platformTerminal;
    return capture;
}

// The members are built in declaration order, each from the ones above it. The simulated desktop
// runs on the virtual clock, and the read context wraps the desktop's accessibility layer with
// that same clock.
class HostFamilyTablesTest : public ::testing::Test {
protected:
    concurrency::VirtualTime time;
    platform::sim::SimDesktop desktop{time};
    platform::sim::SimPreferencesSuite defaults{"channel"};
    AXReadContext context{desktop.accessibility(), time};
};

// Each expected triple is the surface the identity implies, the surface after reading
// accessibility signals, and a terminal flag. Every read fails on these captures, so the second
// field shows what the tables decide with no evidence.
TEST_F(HostFamilyTablesTest, TheSurfaceClassifierKnowsLinuxApplicationsByTheirFamilies) {
    using Classification = HostSurfaceClassifier::InjectionClassification;
    struct Row {
        const char* bundle;
        Classification expected;
    };
    const Row rows[] = {
        {"xfce4-terminal", {HostSurface::terminal, HostSurface::terminal, true}},
        {"org.gnome.Terminal", {HostSurface::terminal, HostSurface::terminal, true}},
        {"kitty", {HostSurface::terminal, HostSurface::terminal, true}},
        {"sublime_text", {HostSurface::codeEditor, HostSurface::codeEditor, false}},
        {"slack", {HostSurface::electronChatComposer, HostSurface::electronChatComposer, false}},
        {"signal-desktop", {HostSurface::electronChatComposer, HostSurface::electronChatComposer, false}},
        {"libreoffice-writer", {HostSurface::nativeText, HostSurface::nativeText, false}},
        {"org.telegram.desktop", {HostSurface::nativeChatComposer, HostSurface::nativeChatComposer, false}},
        // An editor on a web runtime: without readable signals it stays an editor.
        {"code", {HostSurface::codeEditor, HostSurface::unknown, false}},
        // The browsers have no surface of their own; their rules are the rescues'.
        {"chromium", {HostSurface::unknown, HostSurface::unknown, false}},
        {"firefox-esr", {HostSurface::unknown, HostSurface::unknown, false}},
    };
    // Every row goes through the same classifier entry point as a real capture, with an empty
    // element. Any difference between rows therefore comes only from the family the identity
    // belongs to.
    for (const auto& row : rows) {
        EXPECT_EQ(HostSurfaceClassifier::classifySurface(context, defaults, linuxCapture(row.bundle)), row.expected)
            << row.bundle;
    }
    // thunderbird is only a document-editor identity, yet it counts as classified. firefox belongs
    // to no family that gives it a surface, so it is not a known host.
    EXPECT_TRUE(HostSurfaceClassifier::isKnownHostBundle(std::string("xfce4-terminal")));
    EXPECT_TRUE(HostSurfaceClassifier::isClassifiedBundle(std::string("thunderbird")));
    EXPECT_FALSE(HostSurfaceClassifier::isKnownHostBundle(std::string("firefox")));
}

// Terminal status here comes from the capture's platform flag, not from any table. The same
// unlisted identity is a terminal target with the flag and an unknown host without it.
TEST_F(HostFamilyTablesTest, ATerminalThePlatformKnowsIsATerminalWhateverItsIdentity) {
    // A terminal program no table lists, known as a terminal by its desktop entry's category.
    const auto unlisted = linuxCapture("org.example.RetroTerm", true);
    EXPECT_FALSE(HostSurfaceClassifier::isTerminalBundle(unlisted.bundleIdentifier));
    EXPECT_TRUE(HostSurfaceClassifier::isTerminalTarget(unlisted));
    EXPECT_EQ(HostSurfaceClassifier::classifySurface(context, defaults, unlisted),
              (HostSurfaceClassifier::InjectionClassification{HostSurface::terminal, HostSurface::terminal, true}));
    EXPECT_TRUE(isTerminalHost(unlisted));
    // The string overload sees only the identity, so it cannot see the platform's flag and answers
    // false for an unlisted name.
    EXPECT_FALSE(isTerminalHost(std::string_view("org.example.RetroTerm")));
    // The terminal paste may go there; an ordinary paste may not.
    EXPECT_TRUE(hostSurfaceAllowsCommandV(unlisted, HostSurface::terminal, true));
    EXPECT_FALSE(hostSurfaceAllowsCommandV(unlisted, HostSurface::unknown, false));
    // Without the platform's word the same identity is an unknown host.
    const auto plain = linuxCapture("org.example.RetroTerm");
    EXPECT_FALSE(HostSurfaceClassifier::isTerminalTarget(plain));
    EXPECT_FALSE(isTerminalHost(plain));
    // The surface arguments match the refused call above. Only the capture's terminal flag
    // differs, and that flag alone is what refused the paste there.
    EXPECT_TRUE(hostSurfaceAllowsCommandV(plain, HostSurface::unknown, false));
    // A remote session is never a terminal host, whatever the platform says.
    EXPECT_FALSE(isTerminalHost(linuxCapture("remmina", true)));
}

// Linux identities listed in the family rows (chromium, google-chrome, obsidian, code, slack,
// discord, microsoft-edge, org.keepassxc.KeePassXC) must reach each rescue and floor table without
// being listed per table. firefox and firefox-esr must stay out, and telegram-desktop, a
// messenger, is not among the reprobe bundles.
TEST_F(HostFamilyTablesTest, TheRescuesAndTheFloorKnowLinuxApplicationsByTheirFamilies) {
    EXPECT_TRUE(chromiumBrowserBundleIDs().contains("chromium"));
    EXPECT_TRUE(ChromiumAXWarmKeeper::warmKeeperCoveredBundleIDs().contains("google-chrome"));
    EXPECT_TRUE(ChromiumAXWarmKeeper::warmKeeperCoveredBundleIDs().contains("obsidian"));
    EXPECT_TRUE(ElectronAXWarmupService::warmupBundleIDs().contains("code"));
    EXPECT_TRUE(ElectronAXWarmupService::warmupBundleIDs().contains("slack"));
    EXPECT_FALSE(ElectronAXWarmupService::warmupBundleIDs().contains("firefox"));
    EXPECT_TRUE(PostFinalizationReprobeRuntime::postFinalizationReprobeBundles().contains("discord"));
    EXPECT_FALSE(PostFinalizationReprobeRuntime::postFinalizationReprobeBundles().contains("telegram-desktop"));
    // brave-browser maps to the Chromium policy and discord (second argument true) maps to its own
    // policy. element-desktop, a team chat, gets the standard policy.
    EXPECT_EQ(RescueBundlePolicy::forBundle(std::string("brave-browser"), false), RescueBundlePolicy::chromium());
    EXPECT_EQ(RescueBundlePolicy::forBundle(std::string("element-desktop"), false), RescueBundlePolicy::standard());
    EXPECT_EQ(RescueBundlePolicy::forBundle(std::string("discord"), true), RescueBundlePolicy::discord());
    EXPECT_TRUE(UnknownHostBlindFloor::isRemoteSessionHost("org.remmina.Remmina"));
    // microsoft-edge is a Chromium-browser identity and counts as registered under its display
    // name, while firefox-esr does not.
    EXPECT_TRUE(UnknownHostBlindFloor::bundleIsRegistered(std::string("microsoft-edge"), "Edge"));
    EXPECT_FALSE(UnknownHostBlindFloor::bundleIsRegistered(std::string("firefox-esr"), "Firefox"));
    EXPECT_TRUE(passwordManagerBundleIDs().contains("org.keepassxc.KeePassXC"));
    // The capture has no element, so this answer comes from the identity alone.
    FocusedElementCapture chromium = linuxCapture("chromium");
    EXPECT_TRUE(chromium.isElectronOrChromiumHost());
}

} // namespace
} // namespace orvane
