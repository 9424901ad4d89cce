#include "tests/support/CopyQClipboardManager.h"

#include "tests/support/ChildProgram.h"

#include <cstdlib>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace orvane::testsupport {

namespace {

// CopyQ starting next to a dozen sanitized test processes takes seconds; this only bounds one that never answers.
constexpr auto kCopyQStartLimit = std::chrono::seconds(60);
// Its command line reports readiness and history only when asked: these waits ask again this often.
constexpr auto kCopyQPoll = std::chrono::milliseconds(20);
// How long one copy made to see whether it watches the clipboard yet may take to land in its history.
constexpr auto kCopyQProbeLimit = std::chrono::seconds(1);
// Between two entries of the history as `history` prints it: a control character no entry of a test holds.
constexpr char kCopyQEntrySeparator = '\x1f';

} // namespace

CopyQClipboardManager::CopyQClipboardManager(const XvfbDisplay& display, std::filesystem::path folder)
    : display_(display), folder_(std::move(folder)), session_("orvane" + std::to_string(::getpid())) {}

std::expected<std::unique_ptr<CopyQClipboardManager>, std::string>
CopyQClipboardManager::start(const XvfbDisplay& display) {
    if (!findProgram("copyq"))
        return std::unexpected("no copyq program on PATH (scripts/setup installs it)");
    char folder[] = "/tmp/orvane-copyq-XXXXXX";
    if (!::mkdtemp(folder))
        return std::unexpected("no folder for CopyQ's settings");
    std::unique_ptr<CopyQClipboardManager> manager(new CopyQClipboardManager(display, folder));
    // "env" puts the instance's own settings and sockets in front of the program: the peers' environment names the
    // display and a home only.
    const auto settings = manager->folder_ / "settings";
    auto server = X11PeerProcess::start(
        display, "env",
        {"QT_QPA_PLATFORM=xcb", "COPYQ_SETTINGS_PATH=" + settings.string(), "TMPDIR=" + manager->folder_.string(),
         "XDG_RUNTIME_DIR=" + manager->folder_.string(), "copyq", "--session=" + manager->session_});
    if (!server)
        return std::unexpected(server.error());
    manager->server_ = std::move(*server);
    const auto deadline = std::chrono::steady_clock::now() + kCopyQStartLimit;
    while (!manager->command({"size"})) {
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected("CopyQ did not answer: " + manager->server_->errors());
        std::this_thread::sleep_for(kCopyQPoll);
    }
    // Its server answers before the process that watches the clipboard for it runs, and a copy made before that is
    // never seen: it is ready once a copy made now lands in its history. Each try copies anew.
    const auto probe = manager->folder_ / "probe";
    for (int attempt = 1;; ++attempt) {
        const auto text = "clipboard manager ready " + std::to_string(attempt);
        std::ofstream(probe, std::ios::trunc) << text;
        if (auto copied = runX11Peer(display, "xclip", {"-selection", "clipboard", "-i", probe.string()}); !copied)
            return std::unexpected(copied.error());
        if (manager->waitUntilNewest(text, kCopyQProbeLimit))
            return manager;
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected("CopyQ did not keep a copy: " + manager->server_->errors());
    }
}

CopyQClipboardManager::~CopyQClipboardManager() {
    // Asked to exit, the server ends its clipboard monitor with it.
    if (server_) {
        (void)command({"exit"});
        (void)server_->waitForExit(std::chrono::seconds(10));
        server_.reset();
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::expected<std::string, std::string>
CopyQClipboardManager::command(const std::vector<std::string>& arguments) const {
    std::vector<std::string> commandLine{"COPYQ_SETTINGS_PATH=" + (folder_ / "settings").string(),
                                         "TMPDIR=" + folder_.string(),
                                         "XDG_RUNTIME_DIR=" + folder_.string(),
                                         "QT_QPA_PLATFORM=xcb",
                                         "copyq",
                                         "--session=" + session_};
    commandLine.insert(commandLine.end(), arguments.begin(), arguments.end());
    return runX11Peer(display_, "env", commandLine);
}

std::expected<std::vector<std::string>, std::string> CopyQClipboardManager::history() const {
    auto printed = command({"eval", "--",
                            "var entries = []; for (var row = 0; row < size(); ++row) entries.push(str(read(row))); "
                            "print(entries.join(String.fromCharCode(31)))"});
    if (!printed)
        return std::unexpected(printed.error());
    std::vector<std::string> entries;
    if (printed->empty())
        return entries;
    std::size_t start = 0;
    for (;;) {
        const auto end = printed->find(kCopyQEntrySeparator, start);
        entries.push_back(printed->substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return entries;
        start = end + 1;
    }
}

bool CopyQClipboardManager::waitUntilNewest(const std::string& text, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto entries = history();
        if (entries && !entries->empty() && entries->front() == text)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(kCopyQPoll);
    }
}

} // namespace orvane::testsupport
