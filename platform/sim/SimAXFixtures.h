#pragma once

#include "platform/sim/SimDesktop.h"

#include <filesystem>
#include <string_view>
#include <vector>

namespace orvane::platform::sim::fixtures {

// Ready-made applications on a simulated desktop. Each launches its application, brings it to the front, builds its
// accessibility tree and focuses the element a user would be typing into. The returned references stay valid for
// the desktop's life (the nodes may still be destroyed or re-created by the test).

struct TextFieldHost {
    SimRunningApp& app;
    SimAXApp& ax;
    SimAXNode& window;
    SimAXNode& field;
};

// A native text editor: a settable text area that accepts writes and pastes.
TextFieldHost nativeTextEditor(SimDesktop& desktop, std::string_view text = {});

struct BrowserPage {
    SimRunningApp& app;
    SimAXApp& ax;
    SimAXNode& window;
    SimAXNode& webArea;
    SimAXNode& field; // the element with the focus
};

inline constexpr std::string_view kChrome = "com.google.Chrome";

// A text area inside a web page of a Chromium browser, with the browsers' trailing-newline artefact.
BrowserPage browserPageField(SimDesktop& desktop, std::string_view bundle = kChrome);
// The browser's address bar (a text field outside the web area) has the focus.
BrowserPage browserAddressBar(SimDesktop& desktop, std::string_view bundle = kChrome);
// A password field of a web page has the focus.
BrowserPage browserSecureField(SimDesktop& desktop, std::string_view bundle = kChrome);
// A browser menu item stole the focus from the page field (`field` is the menu item; the page field is the web
// area's first text area).
BrowserPage browserMenuItem(SimDesktop& desktop, std::string_view bundle = kChrome);
// A page whose tree is dark: the browser reports its window as the focus and no children until
// "AXEnhancedUserInterface" (or "AXManualAccessibility") is set; it wakes `wakeDelay` later.
BrowserPage darkBrowserPage(SimDesktop& desktop, concurrency::Duration wakeDelay = std::chrono::milliseconds(150),
                            std::string_view bundle = kChrome);

struct ChatApp {
    SimRunningApp& app;
    SimAXApp& ax;
    SimAXNode& window;
    SimAXNode& container;
    SimAXNode& composer;
};

// A chat application built on a web runtime: its tree is dead (the window is reported as the focus) until
// "AXManualAccessibility" is set, then wakes after `wakeDelay`; the composer echoes its placeholder when empty and
// misreports the caret after Return sends a message.
ChatApp webRuntimeChat(SimDesktop& desktop, concurrency::Duration wakeDelay = std::chrono::milliseconds(120),
                       std::string_view bundle = "com.tinyspeck.slackmacgap");

struct Messenger {
    SimRunningApp& app;
    SimAXApp& ax;
    SimAXNode& window;
    SimAXNode& composer;    // lower quarter of the window, focused
    SimAXNode& searchField; // upper quarter of the window
};

Messenger messengerComposer(SimDesktop& desktop, std::string_view bundle = "ru.keepcoder.Telegram");

// A terminal: a text area whose value cannot be set; pastes land at the prompt.
TextFieldHost terminal(SimDesktop& desktop, std::string_view bundle = "com.apple.Terminal");

struct CodeEditor {
    SimRunningApp& app;
    SimAXApp& ax;
    SimAXNode& window;
    SimAXNode& editor;
    SimAXNode& terminalPanel; // focused: identifier "terminal", role description "terminal"
};

CodeEditor codeEditorWithTerminal(SimDesktop& desktop, std::string_view bundle = "com.microsoft.VSCode");

struct FileManager {
    SimRunningApp& app;
    SimAXApp& ax;
    SimAXNode& window;
    SimAXNode& list; // focused, no text
};

FileManager fileManager(SimDesktop& desktop);

// A password manager: a secure field has the focus and secure keyboard entry is on while it is frontmost.
TextFieldHost passwordManager(SimDesktop& desktop, std::string_view bundle = "com.1password.1password");

struct RemoteDesktop {
    SimRunningApp& app;
    SimAXApp& ax;
    SimAXNode& window;
    SimAXNode& canvas; // focused surface without text; keystrokes go to the remote machine
};

RemoteDesktop remoteDesktop(SimDesktop& desktop, std::string_view bundle = "com.microsoft.rdc.macos");

// Which relation of an autocomplete menu names its page field.
enum class MenuOwnerRelation { linkedUIElements, titleUIElement, servesAsTitle };

struct BrowserAutocomplete {
    SimRunningApp& app;
    SimAXApp& ax;
    SimAXNode& window;
    SimAXNode& webArea;
    SimAXNode& pageField; // the page's text field the menu belongs to
    SimAXNode& menu;      // the popup list, inside the page window; it carries the relation
    SimAXNode& menuItem;  // focused
};

// A page field's autocomplete popup holds the focus of a Chromium browser; the popup names the field through
// `relation` ("AXLinkedUIElements" and "AXServesAsTitleForUIElements" as lists, "AXTitleUIElement" as one element).
BrowserAutocomplete browserAutocompleteMenu(SimDesktop& desktop,
                                            MenuOwnerRelation relation = MenuOwnerRelation::linkedUIElements,
                                            std::string_view bundle = kChrome);
// Points the menu's relation at these fields (a list, or one element for the title relation).
void relateMenuTo(SimDesktop& desktop, SimAXNode& menu, MenuOwnerRelation relation,
                  const std::vector<SimAXNode*>& fields);

struct SafariColdPage {
    SimRunningApp& app;
    SimAXApp& ax;
    SimAXNode& window;
    SimAXNode& webArea;  // focused: the cold container
    SimAXNode& main;     // a group with subrole "AXLandmarkMain"
    SimAXNode& composer; // the settable text area inside the main landmark
    SimAXNode& sidebar;  // a settable text area beside the main landmark
};

// A Safari page whose focus is still its web area: the main landmark holds one settable text area, and a second one
// lies outside it.
SafariColdPage coldSafariPage(SimDesktop& desktop);

// What an application bundle folder holds that tells an Electron application: its framework, only its application
// archive, or neither.
enum class ElectronBundleLayout { framework, archiveOnly, native };

// Makes the real folder "<parent>/<name>.app" with the files of `layout` (an empty framework folder, an empty
// archive) and returns its path, for `SimAppSpec::bundlePath` or a running application's `bundlePath`.
std::filesystem::path applicationBundleFolder(const std::filesystem::path& parent, std::string_view name,
                                              ElectronBundleLayout layout);

// The native desktop chat application (no web runtime): its composer takes text through "AXSelectedText" as
// `selectedTextWrite` says (accepted, ignored, applied late or refused); its value cannot be set directly.
TextFieldHost nativeChatApplication(SimDesktop& desktop, SimWriteRule selectedTextWrite = {},
                                    std::string_view text = {});

// An editor no table of the application knows: a text area that accepts pastes, its value settable or not.
TextFieldHost unregisteredEditor(SimDesktop& desktop, bool valueSettable = false,
                                 std::string_view bundle = "com.example.scratchpad");

} // namespace orvane::platform::sim::fixtures
