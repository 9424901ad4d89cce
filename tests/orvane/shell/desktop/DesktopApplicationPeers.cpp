/*
 * Starts desktop programs as test peers, each in its own scratch folder on the
 * AccessibilityDesktop and with the desktop's environment. DesktopApplication::start finds the
 * program and spawns it with its output and errors written to files in that folder. ChromiumPage
 * and TerminalShell are built on it and own the DesktopApplication it returns. A ChromiumPage
 * writes its HTML into its folder and opens it there. fieldReader gives the command for a Python
 * AT-SPI script aimed at the browser's pid, and parseFields turns that script's JSON into fields.
 * A TerminalShell has bash write its history and a line for each prompt into files that are read
 * back on demand.
 */
#include "tests/orvane/shell/desktop/DesktopApplicationPeers.h"

#include "tests/support/BuildLocations.h"
#include "tests/support/ChildProgram.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace orvane::testsupport {

namespace {

// Folders are named name-pid-counter, for example "page-4242-3". The atomic counter is shared by
// all peers, so two starts in one process never share a folder.
std::filesystem::path peerFolder(AccessibilityDesktop& desktop, const std::string& name) {
    static std::atomic<int> started{0};
    return desktop.scratchFolder(name + "-" + std::to_string(::getpid()) + "-" + std::to_string(++started));
}

// A file that is missing or unreadable gives an empty list, because the stream fails on the first
// getline.
std::vector<std::string> linesOf(const std::filesystem::path& file) {
    std::vector<std::string> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

std::expected<std::unique_ptr<DesktopApplication>, std::string>
DesktopApplication::start(AccessibilityDesktop& desktop, const std::string& name, const std::string& program,
                          const std::vector<std::string>& arguments, const std::vector<std::string>& extraEnvironment) {
    const auto found = findProgram(program);
    if (!found)
        return std::unexpected("no " + program + " program on PATH (scripts/setup installs it)");
    std::unique_ptr<DesktopApplication> application(new DesktopApplication());
    application->folder_ = peerFolder(desktop, name);
    auto environment = desktop.environment();
    // The extra variables are appended after the desktop's own variables.
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    auto pid = spawnProgram(*found, arguments, environment, application->folder_ / "out", application->folder_ / "err");
    if (!pid)
        return std::unexpected(pid.error());
    application->pid_ = *pid;
    return application;
}

// A child already reaped through hasExited is not stopped again, since its pid may have been
// reused.
DesktopApplication::~DesktopApplication() {
    if (!exited_)
        stopChild(pid_);
}

bool DesktopApplication::hasExited() {
    if (!exited_) {
        int status = 0;
        // WNOHANG returns 0 while the child is still running, so exited_ stays false. Once it is
        // true, the result is cached and waitpid is never called again.
        exited_ = ::waitpid(pid_, &status, WNOHANG) == pid_;
    }
    return exited_;
}

std::string DesktopApplication::errors() const {
    return readWholeFile(folder_ / "err");
}

std::expected<std::unique_ptr<ChromiumPage>, std::string> ChromiumPage::open(AccessibilityDesktop& desktop,
                                                                             const std::string& html) {
    if (!findProgram("chromium"))
        return std::unexpected("no chromium program on PATH (scripts/setup installs it)");
    const auto pageFolder = peerFolder(desktop, "page");
    const auto page = pageFolder / "page.html";
    // The temporary stream writes the page and closes the file at the end of the statement, before
    // the browser is started.
    std::ofstream(page) << html;
    std::unique_ptr<ChromiumPage> opened(new ChromiumPage());
    // As root Chromium runs only without its sandbox. The profile is private and the browser is kept from the
    // network (no component updates, sync, background requests or first-run pages) and from the keyring (which would
    // prompt for a password).
    auto browser = DesktopApplication::start(
        desktop, "chromium", "chromium",
        {"--no-sandbox", "--disable-gpu", "--force-renderer-accessibility", "--no-first-run",
         "--no-default-browser-check", "--disable-background-networking", "--disable-component-update",
         "--disable-sync", "--disable-extensions", "--password-store=basic",
         "--user-data-dir=" + (pageFolder / "profile").string(), "--window-size=900,600", "file://" + page.string()});
    if (!browser)
        return std::unexpected(browser.error());
    opened->browser_ = std::move(*browser);
    return opened;
}

std::vector<std::string> ChromiumPage::fieldReader() const {
    return {"/usr/bin/python3", std::string(kSourceDirectory) + "/tests/support/programs/atspi_text_fields.py",
            std::to_string(browser_->pid())};
}

std::expected<std::vector<AtspiTextField>, std::string> ChromiumPage::parseFields(const std::string& json) {
    // With no callback and exceptions turned off, bad JSON gives a discarded value instead of an
    // exception.
    const auto parsed = nlohmann::json::parse(json, nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array())
        return std::unexpected("the AT-SPI reader answered no list: " + json);
    std::vector<AtspiTextField> fields;
    for (const auto& field : parsed)
        fields.push_back({field.value("role", ""), field.value("text", ""), field.value("caret", -1)});
    return fields;
}

std::expected<std::unique_ptr<TerminalShell>, std::string> TerminalShell::open(AccessibilityDesktop& desktop,
                                                                               const std::string& title) {
    std::unique_ptr<TerminalShell> shell(new TerminalShell());
    const auto folder = peerFolder(desktop, "shell");
    shell->historyFile_ = folder / "history";
    // Both files are in the shell's own folder. With HISTCONTROL empty, bash keeps every command
    // line, including duplicates and lines that start with a space.
    shell->promptsFile_ = folder / "prompts";
    // bash reads these from its environment: every prompt first appends the last command line to the history file,
    // then counts itself.
    auto terminal = DesktopApplication::start(
        desktop, "terminal", "xfce4-terminal",
        {"--disable-server", "--title=" + title, "--geometry=100x20", "-x", "/bin/bash", "--noprofile", "--norc", "-i"},
        {"HISTFILE=" + shell->historyFile_.string(), "HISTCONTROL=", "PS1=$ ",
         "PROMPT_COMMAND=history -a; echo >> " + shell->promptsFile_.string()});
    if (!terminal)
        return std::unexpected(terminal.error());
    shell->terminal_ = std::move(*terminal);
    return shell;
}

// PROMPT_COMMAND runs before every prompt, the first one included, so after three commands this
// returns 4.
int TerminalShell::promptsShown() const {
    return static_cast<int>(linesOf(promptsFile_).size());
}

std::vector<std::string> TerminalShell::history() const {
    return linesOf(historyFile_);
}

} // namespace orvane::testsupport
