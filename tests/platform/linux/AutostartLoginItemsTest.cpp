/*
 * Tests AutostartLoginItems inside a temporary root that stands in for the user's configuration
 * home (root/config) and a single system configuration folder (root/system). A small shell script
 * that records how it was started serves as the executable. Tests build options and entry paths
 * with the helpers and check what status the object reports for planted entries. They snapshot the
 * whole tree before a call to prove that a refusal wrote nothing. Launch tests hand the written
 * entry to desktop-file-validate and gio and wait for the script's record.
 */
#include "platform/linux/desktop/AutostartLoginItems.h"

#include "tests/support/ChildProgram.h"
#include "tests/support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <sys/stat.h>
#include <thread>

namespace orvane::platform::linux_host {
namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::TemporaryDirectory;
using testsupport::writeFile;

// The entry file is this ID plus ".desktop", both in the user's autostart folder and in each
// system one.
constexpr const char* kAutostartId = "com.varnel.dictation.dev";
// The launch by gio is asynchronous, so waitForFile polls up to this limit rather than waiting on
// the launcher.
constexpr auto kLaunchLimit = std::chrono::seconds(10);

// A program that writes the path it was started as into `record`.
fs::path recordingProgram(const fs::path& folder, const fs::path& record) {
    // The folder name may hold spaces, quotes or other odd characters, so it is created before the
    // script is written into it.
    fs::create_directories(folder);
    const auto program = folder / "orvane";
    // Written aside and renamed, so the record never exists while it is still empty.
    writeFile(program, "#!/bin/sh\nprintf '%s' \"$0\" > '" + record.string() + ".part' && mv '" + record.string() +
                           ".part' '" + record.string() + "'\n");
    // owner_all (0700) makes the script executable for the owner, which is all that gio and the
    // status checks need.
    fs::permissions(program, fs::perms::owner_all);
    return program;
}

// Only root/config and root/system are consulted, so no real user or system autostart folder takes
// part; a nullopt executable exercises the no-executable path.
AutostartLoginItems::Options autostartOptions(const fs::path& root, std::optional<fs::path> executable) {
    return {.desktopId = kAutostartId,
            .applicationName = "Tavrin",
            .executable = std::move(executable),
            .configHome = root / "config",
            .configDirs = {root / "system"}};
}

// The path where registerItem writes and where tests plant user entries.
fs::path userEntry(const fs::path& root) {
    return root / "config" / "autostart" / (std::string(kAutostartId) + ".desktop");
}

// Every file, folder and link below `root` with what it holds, to show that a call wrote nothing anywhere.
std::map<std::string, std::string> treeOf(const fs::path& root) {
    std::map<std::string, std::string> tree;
    // Directory links are not followed by default, so a linked autostart folder is recorded as a
    // link; its target is listed under its own path when it lies inside root.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const auto relative = fs::relative(it->path(), root).string();
        // is_symlink is tested first because is_regular_file follows links; otherwise a link to a
        // file would be recorded as that file's text, and a changed target would go unnoticed.
        if (it->is_symlink())
            tree[relative] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_regular_file())
            tree[relative] = readFile(it->path());
        else
            tree[relative] = "folder";
    }
    return tree;
}

// Peer tools get only PATH (the test's own, or a fallback when unset), HOME set to the temporary
// root, and a UTF-8 C locale, so the caller's environment and locale do not change their
// behaviour.
std::vector<std::string> peerEnvironment(const fs::path& home) {
    const char* path = std::getenv("PATH");
    return {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + home.string(), "LC_ALL=C.UTF-8"};
}

// Polls every 10 ms until the record appears and returns false if the limit passes. Because the
// script renames a finished file into place, an existing record is complete, and only an empty one
// also fails.
bool waitForFile(const fs::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + kLaunchLimit;
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // The launched program writes it; nothing of the code under test waits here.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !readFile(file).empty();
}

TEST(AutostartLoginItems, TheEntryPassesDesktopFileValidateAndTheDesktopStartsThisExecutableFromIt) {
    const auto validate = testsupport::findProgram("desktop-file-validate");
    const auto gio = testsupport::findProgram("gio");
    // Both tools are external programs, so the test is skipped rather than failed when either is
    // missing.
    if (!validate || !gio)
        GTEST_SKIP() << "desktop-file-validate and gio are needed (scripts/setup installs them)";
    // GLib looks for the program before it turns "%%" back into "%": a path with '%' goes through the shell.
    const char* folders[] = {"plain",     "My Apps",     "it's \"quoted\"", "$HOME and `tick`", "back\\slash",
                             "Программы", "a;b|c&d (x)", "~tilde #hash *?", "100% sure %u",     "%%f \"$0\" 'a=b'"};
    for (const char* folder : folders) {
        SCOPED_TRACE(folder);
        // A fresh root per folder keeps entries and records from one case out of the next.
        TemporaryDirectory root;
        const auto record = root.path() / "launched";
        const auto program = recordingProgram(root.path() / folder, record);
        AutostartLoginItems items(autostartOptions(root.path(), program));
        ASSERT_TRUE(items.registerItem().has_value());
        const auto entry = userEntry(root.path());
        // The entry must be exactly 0644 so the session can read it.
        EXPECT_EQ(fs::status(entry).permissions(), fs::perms(0644));
        EXPECT_EQ(items.statusRawValue(), LoginItems::kEnabled);
        auto validated =
            testsupport::runProgram(*validate, {entry.string()}, peerEnvironment(root.path()), root.path());
        ASSERT_TRUE(validated) << validated.error() << "\n" << readFile(entry);
        // A successful validation run can still print findings, so its output must not contain the
        // word "error" either.
        EXPECT_EQ(validated->find("error"), std::string::npos) << *validated;
        auto launched =
            testsupport::runProgram(*gio, {"launch", entry.string()}, peerEnvironment(root.path()), root.path());
        ASSERT_TRUE(launched) << launched.error() << "\n" << readFile(entry);
        ASSERT_TRUE(waitForFile(record)) << readFile(entry);
        // The recorded $0 must equal the program path byte for byte, which shows the quoting
        // survived the launcher.
        EXPECT_EQ(readFile(record), program.string());
    }
}

TEST(AutostartLoginItems, TheEntryNamesTheProgramAndMarksItselfAsOurs) {
    TemporaryDirectory root;
    const auto program = recordingProgram(root.path() / "100% sure", root.path() / "launched");
    AutostartLoginItems items(autostartOptions(root.path(), program));
    // entryText builds the text without writing anything.
    const auto text = items.entryText();
    ASSERT_TRUE(text);
    // For a path with '%', Exec runs /bin/sh -c "exec \"$0\"" with the path as $0, so the launcher
    // never looks the path up itself. In the file the string escape doubles each backslash and the
    // field-code rule turns '%' into "%%", while TryExec keeps the raw path.
    EXPECT_EQ(*text, "[Desktop Entry]\n"
                     "Type=Application\n"
                     "Name=Tavrin\n"
                     R"(Exec=/bin/sh -c "exec \\"\\$0\\"" ")" +
                         (root.path() / "100%% sure" / "orvane").string() +
                         "\"\n"
                         "TryExec=" +
                         program.string() +
                         "\n"
                         "Terminal=false\n"
                         "X-GNOME-Autostart-enabled=true\n"
                         "X-Orvane-Login-Item=true\n");
}

// A nullopt entry means no file is written at that location; status is the expected raw value.
struct StatusCase {
    const char* name;
    std::optional<std::string> userEntry;
    std::optional<std::string> systemEntry;
    std::int64_t status;
};

TEST(AutostartLoginItems, TheStatusIsWhatTheSessionWouldDoWithTheEntry) {
    // Only ours carries X-Orvane-Login-Item=true, the marker that registerItem writes (see the
    // expected text above); usersOwn lacks it.
    const std::string ours = "[Desktop Entry]\nType=Application\nName=Tavrin\nExec=sh\nX-Orvane-Login-Item=true\n";
    const std::string usersOwn = "[Desktop Entry]\nType=Application\nName=Tavrin\nExec=sh -c true\n";
    const std::string header = "[Desktop Entry]\nType=Application\nName=Tavrin\n";
    // Hidden=true or X-GNOME-Autostart-enabled=false read as requiring approval. A program missing
    // from TryExec or Exec reads as not found, while a TryExec name found on PATH still counts as
    // enabled. A user's copy shadows the system entry of the same name, and text without the
    // [Desktop Entry] group counts as no entry at all.
    const StatusCase cases[] = {
        {"no entry anywhere", std::nullopt, std::nullopt, LoginItems::kNotRegistered},
        {"ours", ours, std::nullopt, LoginItems::kEnabled},
        {"ours, hidden by the user", ours + "Hidden=true\n", std::nullopt, LoginItems::kRequiresApproval},
        {"ours, turned off in GNOME", ours + "X-GNOME-Autostart-enabled=false\n", std::nullopt,
         LoginItems::kRequiresApproval},
        {"ours, its program gone", ours + "TryExec=/nonexistent/orvane\n", std::nullopt, LoginItems::kNotFound},
        {"ours, its program on PATH", ours + "TryExec=sh\n", std::nullopt, LoginItems::kEnabled},
        {"the user's own", usersOwn, std::nullopt, LoginItems::kEnabled},
        {"a system-wide entry", std::nullopt, usersOwn, LoginItems::kEnabled},
        {"the user's copy hides the system's", usersOwn + "Hidden=true\n", usersOwn, LoginItems::kRequiresApproval},
        {"no entry group", "Name=Tavrin\n", std::nullopt, LoginItems::kNotRegistered},
        // What Exec starts must exist as written: launchers look for it before field codes are expanded.
        {"a quoted program", header + R"(Exec="/bin/s""h" -c true)" + "\n", std::nullopt, LoginItems::kEnabled},
        {"a program in single quotes", header + "Exec='/bin/sh' -c true\n", std::nullopt, LoginItems::kEnabled},
        {"its program gone", header + "Exec=/nonexistent/orvane\n", std::nullopt, LoginItems::kNotFound},
        {"a program with a doubled percent sign", header + "Exec=/opt/100%%/orvane\nTryExec=sh\n", std::nullopt,
         LoginItems::kNotFound},
        {"an unclosed quote", header + "Exec=\"/bin/sh -c true\n", std::nullopt, LoginItems::kNotFound},
        {"no Exec", header, std::nullopt, LoginItems::kNotFound},
        {"a system-wide entry whose program is gone", std::nullopt, header + "Exec=/nonexistent/orvane\n",
         LoginItems::kNotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory root;
        if (c.userEntry) {
            fs::create_directories(userEntry(root.path()).parent_path());
            writeFile(userEntry(root.path()), *c.userEntry);
        }
        if (c.systemEntry) {
            fs::create_directories(root.path() / "system" / "autostart");
            writeFile(root.path() / "system" / "autostart" / (std::string(kAutostartId) + ".desktop"), *c.systemEntry);
        }
        // /bin/sh exists, so the status depends only on the planted entries.
        AutostartLoginItems items(autostartOptions(root.path(), "/bin/sh"));
        EXPECT_EQ(items.statusRawValue(), c.status);
    }
}

TEST(AutostartLoginItems, AFolderInPlaceOfTheEntryStartsNothing) {
    TemporaryDirectory root;
    // A folder is created at the exact path the entry file would take.
    fs::create_directories(userEntry(root.path()));
    AutostartLoginItems items(autostartOptions(root.path(), "/bin/sh"));
    EXPECT_EQ(items.statusRawValue(), LoginItems::kNotRegistered);
    const auto before = treeOf(root.path());
    // registerItem must refuse with kEntryNotOurs rather than replace the folder, and the snapshot
    // proves nothing was removed or added.
    const auto result = items.registerItem();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), AutostartLoginItems::kEntryNotOurs);
    EXPECT_EQ(treeOf(root.path()), before);
}

// arrange builds the hostile layout under root before the object is made; code is the expected
// error code.
struct HostileCase {
    const char* name;
    std::function<void(const fs::path& root)> arrange;
    std::int64_t code;
    // What the refusal tells the user.
    const char* reason;
};

TEST(AutostartLoginItems, AHostileConfigurationFolderGetsAClearRefusalAndNothingIsWrittenAnywhere) {
    // A linked autostart folder, or a file in place of it or of the configuration folder, is
    // unusable. A linked entry is refused as not ours even when its target carries the marker, and
    // so is the user's own unmarked entry.
    const HostileCase cases[] = {
        {"the autostart folder is a link elsewhere",
         [](const fs::path& root) {
             fs::create_directories(root / "config");
             fs::create_directories(root / "elsewhere");
             fs::create_directory_symlink(root / "elsewhere", root / "config" / "autostart");
         },
         AutostartLoginItems::kFolderUnusable, "символическая ссылка, а не папка"},
        {"a file stands where the autostart folder goes",
         [](const fs::path& root) {
             fs::create_directories(root / "config");
             writeFile(root / "config" / "autostart", "mine");
         },
         AutostartLoginItems::kFolderUnusable, "— не папка"},
        {"the configuration folder is a file", [](const fs::path& root) { writeFile(root / "config", "mine"); },
         AutostartLoginItems::kFolderUnusable, "— не папка"},
        {"the entry is a link to the user's own file",
         [](const fs::path& root) {
             fs::create_directories(userEntry(root).parent_path());
             writeFile(root / "dotfiles.desktop", "[Desktop Entry]\nType=Application\nName=Mine\nExec=mine\n");
             fs::create_symlink(root / "dotfiles.desktop", userEntry(root));
         },
         AutostartLoginItems::kEntryNotOurs, "создана не Tavrin"},
        {"the entry is a link to an entry of ours elsewhere",
         [](const fs::path& root) {
             fs::create_directories(userEntry(root).parent_path());
             writeFile(root / "ours.desktop",
                       "[Desktop Entry]\nType=Application\nName=Tavrin\nExec=sh\nX-Orvane-Login-Item=true\n");
             fs::create_symlink(root / "ours.desktop", userEntry(root));
         },
         AutostartLoginItems::kEntryNotOurs, "создана не Tavrin"},
        {"the user's own entry of the same name",
         [](const fs::path& root) {
             fs::create_directories(userEntry(root).parent_path());
             writeFile(userEntry(root), "[Desktop Entry]\nType=Application\nName=Tavrin\nExec=sh --mine\n");
         },
         AutostartLoginItems::kEntryNotOurs, "создана не Tavrin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory root;
        // The script is created before the snapshot, so it is not counted as something the calls
        // wrote.
        const auto program = recordingProgram(root.path() / "bin", root.path() / "launched");
        c.arrange(root.path());
        AutostartLoginItems items(autostartOptions(root.path(), program));
        const auto before = treeOf(root.path());
        // Both registering and unregistering are tried; every failure must carry the case's code
        // and a description containing its reason fragment.
        for (const auto& result : {items.registerItem(), items.unregisterItem()}) {
            if (result)
                continue; // nothing of ours to remove can be a success
            EXPECT_EQ(result.error().code(), c.code);
            EXPECT_NE(result.error().localizedDescription().find(c.reason), std::string::npos)
                << result.error().localizedDescription();
        }
        // A second registration after both attempts is still refused, so the first attempts left
        // no state behind.
        EXPECT_FALSE(items.registerItem());
        EXPECT_EQ(treeOf(root.path()), before);
    }
}

TEST(AutostartLoginItems, AnEntryTheUserTurnedOffIsLeftToTheUserUntilTheSwitchRemovesIt) {
    TemporaryDirectory root;
    const auto program = recordingProgram(root.path() / "bin", root.path() / "launched");
    AutostartLoginItems items(autostartOptions(root.path(), program));
    ASSERT_TRUE(items.registerItem());
    // Appending Hidden=true stands in for the user turning the entry off in the session's
    // settings.
    const std::string turnedOff = readFile(userEntry(root.path())) + "Hidden=true\n";
    writeFile(userEntry(root.path()), turnedOff);
    EXPECT_EQ(items.statusRawValue(), LoginItems::kRequiresApproval);
    const auto refused = items.registerItem();
    ASSERT_FALSE(refused);
    // Registering does not turn the entry back on; it refuses and leaves the user's file unchanged
    // byte for byte.
    EXPECT_EQ(refused.error().code(), AutostartLoginItems::kTurnedOffByUser);
    EXPECT_EQ(readFile(userEntry(root.path())), turnedOff);
    // Unregistering is still allowed and removes the turned-off entry.
    ASSERT_TRUE(items.unregisterItem());
    EXPECT_FALSE(fs::exists(userEntry(root.path())));
    EXPECT_EQ(items.statusRawValue(), LoginItems::kNotRegistered);
}

TEST(AutostartLoginItems, OurEntryOfAMovedProgramIsNotFoundAndRegisteringPointsItHere) {
    TemporaryDirectory root;
    const auto old = recordingProgram(root.path() / "old", root.path() / "launched");
    // The entry written here names the old path; that instance is discarded at once.
    ASSERT_TRUE(AutostartLoginItems(autostartOptions(root.path(), old)).registerItem());
    fs::remove(old);
    const auto moved = recordingProgram(root.path() / "new", root.path() / "launched");
    AutostartLoginItems items(autostartOptions(root.path(), moved));
    // A new instance for the moved path sees the old entry's program gone and reports not found.
    EXPECT_EQ(items.statusRawValue(), LoginItems::kNotFound);
    ASSERT_TRUE(items.registerItem());
    EXPECT_EQ(items.statusRawValue(), LoginItems::kEnabled);
    // Registering rewrites the entry with exactly the new instance's text.
    EXPECT_EQ(readFile(userEntry(root.path())), items.entryText().value());
}

TEST(AutostartLoginItems, ASystemWideEntryCannotBeUnregisteredFromHere) {
    TemporaryDirectory root;
    fs::create_directories(root.path() / "system" / "autostart");
    writeFile(root.path() / "system" / "autostart" / (std::string(kAutostartId) + ".desktop"),
              "[Desktop Entry]\nType=Application\nName=Tavrin\nExec=sh\n");
    // /bin/sh exists and no user entry is present, so only the system entry decides the status.
    AutostartLoginItems items(autostartOptions(root.path(), "/bin/sh"));
    EXPECT_EQ(items.statusRawValue(), LoginItems::kEnabled);
    const auto before = treeOf(root.path());
    // Unregistering must not write a hiding user copy; it refuses with kSystemEntry and leaves the
    // tree unchanged.
    const auto refused = items.unregisterItem();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code(), AutostartLoginItems::kSystemEntry);
    EXPECT_EQ(treeOf(root.path()), before);
}

TEST(AutostartLoginItems, WithoutAnExecutableNothingCanBeRegisteredAndNothingIsWritten) {
    TemporaryDirectory root;
    for (const std::optional<fs::path>& executable :
         {std::optional<fs::path>(), std::optional<fs::path>(root.path() / "gone"), std::optional<fs::path>("sh")}) {
        AutostartLoginItems items(autostartOptions(root.path(), executable));
        if (!executable) {
            // Only with no executable at all is the status checked to be not found.
            EXPECT_EQ(items.statusRawValue(), LoginItems::kNotFound);
        }
        const auto refused = items.registerItem();
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code(), AutostartLoginItems::kNoExecutable);
        // Not even the configuration folder may be created by a refused registration.
        EXPECT_TRUE(treeOf(root.path()).empty());
    }
}

TEST(AutostartLoginItems, TheEntryIsReadableByTheSessionWhateverTheUmask) {
    TemporaryDirectory root;
    const auto program = recordingProgram(root.path() / "bin", root.path() / "launched");
    // A 077 umask would strip group and other bits from anything created without explicit modes.
    // It is restored right after the call, so a failing ASSERT cannot leave it changed.
    const ::mode_t previous = ::umask(077);
    const auto registered = AutostartLoginItems(autostartOptions(root.path(), program)).registerItem();
    ::umask(previous);
    ASSERT_TRUE(registered);
    EXPECT_EQ(fs::status(userEntry(root.path())).permissions(), fs::perms(0644));
    // The entry is 0644 whatever the umask, while the configuration folder it created is 0700.
    EXPECT_EQ(fs::status(root.path() / "config").permissions(), fs::perms(0700));
}

TEST(AutostartLoginItems, TheSettingsLinkShowsTheAutostartFolder) {
    TemporaryDirectory root;
    std::vector<fs::path> shown;
    auto options = autostartOptions(root.path(), "/bin/sh");
    // showFolder is injected, so the folder is recorded instead of opened.
    options.showFolder = [&](const fs::path& folder) { shown.push_back(folder); };
    AutostartLoginItems items(options);
    items.openSystemSettingsLoginItems();
    fs::create_directories(root.path() / "config" / "autostart");
    items.openSystemSettingsLoginItems();
    // Before the autostart folder exists the configuration folder is shown; once it exists, the
    // autostart folder itself is shown.
    EXPECT_EQ(shown, (std::vector<fs::path>{root.path() / "config", root.path() / "config" / "autostart"}));
}

TEST(AutostartLoginItems, TheConfigurationFoldersFollowTheBaseDirectoryRules) {
    // An unset, empty or relative XDG_CONFIG_HOME falls back to home/.config; an absolute one is
    // used as given.
    EXPECT_EQ(AutostartLoginItems::configHomeFrom(std::nullopt, "/home/u"), fs::path("/home/u/.config"));
    EXPECT_EQ(AutostartLoginItems::configHomeFrom("/x/config", "/home/u"), fs::path("/x/config"));
    EXPECT_EQ(AutostartLoginItems::configHomeFrom("relative/config", "/home/u"), fs::path("/home/u/.config"));
    EXPECT_EQ(AutostartLoginItems::configHomeFrom("", "/home/u"), fs::path("/home/u/.config"));
    EXPECT_EQ(AutostartLoginItems::configDirsFrom(std::nullopt), (std::vector<fs::path>{"/etc/xdg"}));
    // The list is split on ':' and empty or relative items are dropped, so "/a:relative::/b" gives
    // {/a, /b}; when nothing usable remains, /etc/xdg is used.
    EXPECT_EQ(AutostartLoginItems::configDirsFrom("/a:relative::/b"), (std::vector<fs::path>{"/a", "/b"}));
    EXPECT_EQ(AutostartLoginItems::configDirsFrom("relative"), (std::vector<fs::path>{"/etc/xdg"}));
}

} // namespace
} // namespace orvane::platform::linux_host
