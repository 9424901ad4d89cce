#pragma once

// Real applications from Debian that a dictation lands in on the private desktop, started by the test: Chromium showing
// a local page, and xfce4-terminal running an interactive bash. What they hold is read back from them, never through
// the application's own ports: the page's fields over AT-SPI by libatspi's Python client, the shell's command line
// from the shell's own history file.

#include "tests/support/AccessibilityDesktop.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::testsupport {

// A program on the accessibility desktop, with the desktop's environment and `extraEnvironment`; stopped (with its
// children, which end with it) when the object ends.
class DesktopApplication {
public:
    [[nodiscard]] static std::expected<std::unique_ptr<DesktopApplication>, std::string>
    start(AccessibilityDesktop& desktop, const std::string& name, const std::string& program,
          const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment = {});
    ~DesktopApplication();
    DesktopApplication(const DesktopApplication&) = delete;
    DesktopApplication& operator=(const DesktopApplication&) = delete;

    pid_t pid() const { return pid_; }
    const std::filesystem::path& folder() const { return folder_; }
    // True once it has ended (it is then reaped).
    bool hasExited();
    std::string errors() const;

private:
    DesktopApplication() = default;
    std::filesystem::path folder_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

// One editable field of a page as Chromium serves it over AT-SPI.
struct AtspiTextField {
    std::string role;
    std::string text;
    int caret = -1;
};

// Chromium from Debian on a local HTML file, with accessibility forced on, a private profile and nothing that reaches
// the network: a window on the desktop, not headless, so that the page is on the accessibility bus.
class ChromiumPage {
public:
    [[nodiscard]] static std::expected<std::unique_ptr<ChromiumPage>, std::string> open(AccessibilityDesktop& desktop,
                                                                                        const std::string& html);

    pid_t pid() const { return browser_->pid(); }
    DesktopApplication& process() { return *browser_; }
    // The program and arguments that print the page's editable fields (atspi_text_fields.py); run them as a peer.
    std::vector<std::string> fieldReader() const;
    // The reader's answer.
    [[nodiscard]] static std::expected<std::vector<AtspiTextField>, std::string> parseFields(const std::string& json);

private:
    ChromiumPage() = default;
    std::unique_ptr<DesktopApplication> browser_;
};

// xfce4-terminal (which pastes with Control+Shift+V) running an interactive bash that appends every command line to
// its history file before each prompt, and marks each prompt in a file of its own.
class TerminalShell {
public:
    [[nodiscard]] static std::expected<std::unique_ptr<TerminalShell>, std::string> open(AccessibilityDesktop& desktop,
                                                                                         const std::string& title);

    DesktopApplication& process() { return *terminal_; }
    // How many prompts the shell has shown (a new one after every command line).
    int promptsShown() const;
    // The command lines the shell ran, oldest first, as its history file keeps them.
    std::vector<std::string> history() const;

private:
    TerminalShell() = default;
    std::unique_ptr<DesktopApplication> terminal_;
    std::filesystem::path historyFile_;
    std::filesystem::path promptsFile_;
};

} // namespace orvane::testsupport
