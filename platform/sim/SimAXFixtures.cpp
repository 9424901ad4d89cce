/*
 * Builds simulated applications on a SimDesktop for tests. A shared launch step starts the
 * application frontmost, looks up its accessibility app by pid and adds one window. Each fixture
 * then grows a tree of SimAXNode children, configures them through chained setters, focuses one
 * element and returns references to the pieces. Browser fixtures share a window holding a toolbar
 * address bar and a web area, and add a page text area, secure field, menu or autocomplete popup
 * to it. Two helpers work on the real file system or on relations between existing nodes instead.
 */
#include "platform/sim/SimAXFixtures.h"

#include <fstream>

namespace orvane::platform::sim::fixtures {

namespace {

// These are references, not copies, so the returned nodes are the ones held in the desktop's tree.
struct Launched {
    SimRunningApp& app;
    SimAXApp& ax;
    SimAXNode& window;
};

Launched launch(SimDesktop& desktop, std::string_view bundle, std::string name, std::string title,
                Rect frame = {{100, 80}, {1000, 800}}) {
    // Launching comes first because the accessibility app is looked up by the new process's pid.
    auto& app = desktop.launchFrontmost({.bundleIdentifier = std::string(bundle), .name = std::move(name)});
    auto& ax = desktop.accessibility().app(app.pid);
    // The default frame puts the window at (100, 80) with size 1000×800, so it spans y 80 to 880;
    // several fixtures size their elements to fit inside that band.
    auto& window = ax.addWindow(std::move(title), frame);
    return {app, ax, window};
}

// A web page inside a browser window: toolbar with the address bar, then the web area.
struct BrowserParts {
    Launched launched;
    SimAXNode& addressBar;
    SimAXNode& webArea;
};

BrowserParts browserWindow(SimDesktop& desktop, std::string_view bundle) {
    auto launched = launch(desktop, bundle, "Google Chrome", "Inbox");
    // The toolbar is added before the web area, so the address bar comes first among the window's
    // children.
    auto& toolbar = launched.window.addChild("AXToolbar");
    auto& addressBar = toolbar.addChild("AXTextField");
    addressBar.set("AXRoleDescription", AXValue("text field"))
        .set("AXDescription", AXValue("Address and search bar"))
        .setFrame({{300, 100}, {600, 28}})
        .makeText("mail.example.com");
    auto& webArea = launched.window.addChild("AXGroup").addChild("AXWebArea");
    webArea.set("AXURL", AXValue(AXURL{"https://mail.example.com/compose"}))
        .set("AXRoleDescription", AXValue("HTML content"))
        .setFrame({{100, 160}, {1000, 720}});
    return {launched, addressBar, webArea};
}

SimAXNode& pageTextArea(SimAXNode& webArea) {
    auto& field = webArea.addChild("AXGroup").addChild("AXTextArea");
    field.set("AXRoleDescription", AXValue("text entry area"))
        .set("AXDOMIdentifier", AXValue("compose-body"))
        .setFrame({{140, 400}, {900, 200}})
        .makeText();
    // The flag is set on the field's text state, so every page text area built here carries the
    // artefact.
    field.text()->trailingNewlineArtefact = true;
    return field;
}

} // namespace

TextFieldHost nativeTextEditor(SimDesktop& desktop, std::string_view text) {
    auto launched = launch(desktop, "com.apple.TextEdit", "TextEdit", "Untitled");
    auto& field = launched.window.addChild("AXScrollArea").addChild("AXTextArea");
    field.set("AXRoleDescription", AXValue("text entry area")).setFrame({{110, 110}, {980, 760}}).makeText(text);
    field.focus();
    return {launched.app, launched.ax, launched.window, field};
}

BrowserPage browserPageField(SimDesktop& desktop, std::string_view bundle) {
    auto parts = browserWindow(desktop, bundle);
    auto& field = pageTextArea(parts.webArea);
    field.focus();
    return {parts.launched.app, parts.launched.ax, parts.launched.window, parts.webArea, field};
}

BrowserPage browserAddressBar(SimDesktop& desktop, std::string_view bundle) {
    auto parts = browserWindow(desktop, bundle);
    // The page text area is still built, unfocused, so the page keeps a field while the focus sits
    // on the address bar.
    pageTextArea(parts.webArea);
    parts.addressBar.focus();
    return {parts.launched.app, parts.launched.ax, parts.launched.window, parts.webArea, parts.addressBar};
}

BrowserPage browserSecureField(SimDesktop& desktop, std::string_view bundle) {
    auto parts = browserWindow(desktop, bundle);
    auto& field = parts.webArea.addChild("AXTextField", "AXSecureTextField");
    field.set("AXRoleDescription", AXValue("secure text field"))
        .set("AXDOMIdentifier", AXValue("password"))
        .setFrame({{400, 500}, {300, 28}})
        .makeText();
    field.text()->secure = true;
    field.focus();
    return {parts.launched.app, parts.launched.ax, parts.launched.window, parts.webArea, field};
}

BrowserPage browserMenuItem(SimDesktop& desktop, std::string_view bundle) {
    auto parts = browserWindow(desktop, bundle);
    pageTextArea(parts.webArea);
    // The menu bar hangs off the accessibility app's root, not the window, so the focused item
    // lies outside both the window and the web area.
    auto& menu = parts.launched.ax.root().addChild("AXMenuBar").addChild("AXMenuBarItem").addChild("AXMenu");
    auto& item = menu.addChild("AXMenuItem");
    item.set("AXTitle", AXValue("New Tab")).setFocusable(true);
    item.focus();
    return {parts.launched.app, parts.launched.ax, parts.launched.window, parts.webArea, item};
}

BrowserPage darkBrowserPage(SimDesktop& desktop, concurrency::Duration wakeDelay, std::string_view bundle) {
    auto page = browserPageField(desktop, bundle);
    // The tree is darkened only after the page field has been focused, and the window passed in is
    // the one the app reports while dark.
    page.ax.setDark(true, &page.window).setWakeDelay(wakeDelay);
    return page;
}

ChatApp webRuntimeChat(SimDesktop& desktop, concurrency::Duration wakeDelay, std::string_view bundle) {
    auto launched = launch(desktop, bundle, "Slack", "general");
    auto& container = launched.window.addChild("AXGroup").addChild("AXWebArea");
    // The container covers the whole window frame, (100, 80) at 1000×800.
    container.set("AXRoleDescription", AXValue("HTML content")).setFrame({{100, 80}, {1000, 800}});
    auto& composer = container.addChild("AXGroup").addChild("AXTextArea");
    composer.set("AXRoleDescription", AXValue("text entry area"))
        .set("AXDescription", AXValue("Message #general"))
        .setFrame({{340, 780}, {740, 60}})
        .setPlaceholder("Message #general", true)
        .setReturnMode(SimReturnMode::sendAndMisreport);
    composer.focus();
    launched.ax.setDark(true, &launched.window).setWakeDelay(wakeDelay);
    return {launched.app, launched.ax, launched.window, container, composer};
}

Messenger messengerComposer(SimDesktop& desktop, std::string_view bundle) {
    // Window 1000×800 at (100, 80): the upper quarter ends at y = 280, the lower quarter starts at y = 680.
    auto launched = launch(desktop, bundle, "Telegram", "Telegram");
    // The search field spans y 100 to 130 (100 + 30), inside the upper quarter that ends at 280.
    auto& search = launched.window.addChild("AXTextField", "AXSearchField");
    search.set("AXRoleDescription", AXValue("search text field"))
        .setFrame({{110, 100}, {280, 30}})
        .setPlaceholder("Search");
    // The composer spans y 800 to 850, below 680, so it lies in the lower quarter.
    auto& composer = launched.window.addChild("AXScrollArea").addChild("AXTextArea");
    composer.set("AXRoleDescription", AXValue("text entry area"))
        .setFrame({{400, 800}, {680, 50}})
        .setPlaceholder("Write a message...")
        .setReturnMode(SimReturnMode::sendAndClear);
    composer.focus();
    return {launched.app, launched.ax, launched.window, composer, search};
}

TextFieldHost terminal(SimDesktop& desktop, std::string_view bundle) {
    auto launched = launch(desktop, bundle, "Terminal", "user — -zsh — 80×24");
    auto& field = launched.window.addChild("AXScrollArea").addChild("AXTextArea");
    // The frame runs from y 108 to 880 (108 + 772); with both value writes refused, text must
    // arrive through a paste at the prompt.
    field.set("AXRoleDescription", AXValue("text entry area"))
        .setFrame({{100, 108}, {1000, 772}})
        .makeText("user@host ~ % ")
        .setSettable("AXValue", false)
        .setSettable("AXSelectedText", false);
    field.focus();
    return {launched.app, launched.ax, launched.window, field};
}

CodeEditor codeEditorWithTerminal(SimDesktop& desktop, std::string_view bundle) {
    auto launched = launch(desktop, bundle, "Code", "main.cpp — project");
    auto& editor = launched.window.addChild("AXGroup").addChild("AXTextArea");
    editor.set("AXRoleDescription", AXValue("editor"))
        .set("AXDescription", AXValue("Editor content"))
        .setFrame({{300, 120}, {800, 500}})
        .makeText("int main() {}\n");
    auto& terminalPanel = launched.window.addChild("AXGroup").addChild("AXTextArea");
    // Only the terminal panel's value is made unsettable; the editor keeps its own text and its
    // default settability.
    terminalPanel.set("AXRoleDescription", AXValue("terminal"))
        .set("AXIdentifier", AXValue("terminal"))
        .set("AXDescription", AXValue("Terminal 1"))
        .setFrame({{300, 640}, {800, 240}})
        .makeText("$ ")
        .setSettable("AXValue", false);
    terminalPanel.focus();
    return {launched.app, launched.ax, launched.window, editor, terminalPanel};
}

FileManager fileManager(SimDesktop& desktop) {
    auto launched = launch(desktop, "com.apple.finder", "Finder", "Documents");
    auto& list = launched.window.addChild("AXScrollArea").addChild("AXOutline");
    list.set("AXRoleDescription", AXValue("outline")).setFrame({{300, 120}, {800, 700}}).setFocusable(true);
    list.focus();
    // This app ignores pastes, which matches a focused list that has no text.
    launched.ax.setPasteRule({SimPasteMode::ignore});
    return {launched.app, launched.ax, launched.window, list};
}

TextFieldHost passwordManager(SimDesktop& desktop, std::string_view bundle) {
    auto launched = launch(desktop, bundle, "1Password", "1Password");
    auto& field = launched.window.addChild("AXTextField", "AXSecureTextField");
    field.set("AXRoleDescription", AXValue("secure text field")).setFrame({{400, 400}, {300, 28}}).makeText();
    field.text()->secure = true;
    field.focus();
    // This is set on the running app, not on the field, and is tied to the app being frontmost.
    launched.app.securesKeyboardWhileFrontmost = true;
    return {launched.app, launched.ax, launched.window, field};
}

RemoteDesktop remoteDesktop(SimDesktop& desktop, std::string_view bundle) {
    auto launched = launch(desktop, bundle, "Microsoft Remote Desktop", "Work PC");
    auto& canvas = launched.window.addChild("AXGroup");
    canvas.set("AXRoleDescription", AXValue("group")).setFrame({{100, 108}, {1000, 772}}).setFocusable(true);
    canvas.focus();
    // As in the file manager, pastes are ignored; the canvas fills the same y 108 to 880 band as
    // the terminal's text area.
    launched.ax.setPasteRule({SimPasteMode::ignore});
    return {launched.app, launched.ax, launched.window, canvas};
}

std::filesystem::path applicationBundleFolder(const std::filesystem::path& parent, std::string_view name,
                                              ElectronBundleLayout layout) {
    const auto bundle = parent / (std::string(name) + ".app");
    // create_directories makes every missing parent and throws std::filesystem::filesystem_error
    // on failure, since no error_code is passed. The MacOS folder is made for every layout, so the
    // native layout leaves only that folder.
    std::filesystem::create_directories(bundle / "Contents/MacOS");
    if (layout == ElectronBundleLayout::framework) {
        std::filesystem::create_directories(bundle / "Contents/Frameworks/Electron Framework.framework");
    } else if (layout == ElectronBundleLayout::archiveOnly) {
        std::filesystem::create_directories(bundle / "Contents/Resources");
        // The temporary stream writes the four bytes "asar" and closes at the end of the
        // statement.
        std::ofstream(bundle / "Contents/Resources/app.asar") << "asar";
    }
    return bundle;
}

void relateMenuTo(SimDesktop& desktop, SimAXNode& menu, MenuOwnerRelation relation,
                  const std::vector<SimAXNode*>& fields) {
    AXValue::Array elements;
    for (auto* field : fields) {
        // Each node becomes the desktop accessibility's element value, keeping the order of the
        // fields.
        elements.push_back(AXValue(desktop.accessibility().element(*field)));
    }
    switch (relation) {
    case MenuOwnerRelation::linkedUIElements:
        menu.set("AXLinkedUIElements", AXValue(std::move(elements)));
        break;
    case MenuOwnerRelation::titleUIElement:
        // The title relation holds one element: the first field, or an empty array when no fields
        // are given; any further fields are not used.
        menu.set("AXTitleUIElement", elements.empty() ? AXValue(AXValue::Array{}) : elements.front());
        break;
    case MenuOwnerRelation::servesAsTitle:
        menu.set("AXServesAsTitleForUIElements", AXValue(std::move(elements)));
        break;
    }
}

BrowserAutocomplete browserAutocompleteMenu(SimDesktop& desktop, MenuOwnerRelation relation, std::string_view bundle) {
    auto parts = browserWindow(desktop, bundle);
    auto& field = parts.webArea.addChild("AXGroup").addChild("AXTextField");
    // The field holds "Ber", the start of the menu's single item "Berlin".
    field.set("AXRoleDescription", AXValue("text field"))
        .set("AXDOMIdentifier", AXValue("city"))
        .setFrame({{200, 300}, {400, 28}})
        .makeText("Ber");
    auto& menu = parts.launched.window.addChild("AXMenu");
    // The menu is a child of the window, not the web area, and sits just below the field: the
    // field ends at y 328 (300 + 28) and the menu starts at 330.
    menu.set("AXRoleDescription", AXValue("menu")).setFrame({{200, 330}, {400, 120}});
    relateMenuTo(desktop, menu, relation, {&field});
    auto& item = menu.addChild("AXMenuItem");
    item.set("AXTitle", AXValue("Berlin")).setFocusable(true);
    item.focus();
    return {parts.launched.app, parts.launched.ax, parts.launched.window, parts.webArea, field, menu, item};
}

SafariColdPage coldSafariPage(SimDesktop& desktop) {
    auto launched = launch(desktop, "com.apple.Safari", "Safari", "Compose");
    auto& webArea = launched.window.addChild("AXGroup").addChild("AXScrollArea").addChild("AXWebArea");
    webArea.set("AXRoleDescription", AXValue("HTML content")).setFrame({{100, 160}, {1000, 720}}).setFocusable(true);
    // The sidebar is added before the main landmark, so a walk of the web area's children meets it
    // first even though it lies outside main.
    auto& sidebar = webArea.addChild("AXGroup").addChild("AXTextArea");
    sidebar.set("AXRoleDescription", AXValue("text entry area")).setFrame({{110, 200}, {200, 100}}).makeText();
    auto& main = webArea.addChild("AXGroup", "AXLandmarkMain");
    auto& composer = main.addChild("AXGroup").addChild("AXTextArea");
    composer.set("AXRoleDescription", AXValue("text entry area")).setFrame({{400, 600}, {600, 120}}).makeText();
    // The focus is left on the web area itself rather than on either text area.
    webArea.focus();
    return {launched.app, launched.ax, launched.window, webArea, main, composer, sidebar};
}

TextFieldHost nativeChatApplication(SimDesktop& desktop, SimWriteRule selectedTextWrite, std::string_view text) {
    auto launched = launch(desktop, "com.openai.chat", "ChatGPT", "ChatGPT");
    auto& composer = launched.window.addChild("AXScrollArea").addChild("AXTextArea");
    // The value cannot be set, so writes must go through AXSelectedText, handled as
    // selectedTextWrite says.
    composer.set("AXRoleDescription", AXValue("text entry area"))
        .setFrame({{300, 760}, {780, 60}})
        .makeText(text)
        .setSettable("AXValue", false)
        .setSelectedTextWrite(std::move(selectedTextWrite));
    composer.focus();
    return {launched.app, launched.ax, launched.window, composer};
}

TextFieldHost unregisteredEditor(SimDesktop& desktop, bool valueSettable, std::string_view bundle) {
    auto launched = launch(desktop, bundle, "Scratchpad", "Notes 1");
    auto& field = launched.window.addChild("AXScrollArea").addChild("AXTextArea");
    // Whether the value is settable comes from the caller; the default leaves it unsettable.
    field.set("AXRoleDescription", AXValue("text entry area"))
        .setFrame({{110, 110}, {980, 760}})
        .makeText()
        .setSettable("AXValue", valueSettable);
    field.focus();
    return {launched.app, launched.ax, launched.window, field};
}

} // namespace orvane::platform::sim::fixtures
