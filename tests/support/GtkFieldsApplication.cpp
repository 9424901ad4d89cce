/*
 * Starts a Python GTK program as a child process and drives it one line of JSON at a time: its
 * standard input and output are pipes, and its standard error goes to a file in a scratch folder
 * that failure messages quote. launch spawns it and waits for its first line to say it is ready.
 * Each command method builds a request, exchange writes it whole, and readLine returns the next
 * newline-ended answer, keeping any extra bytes in pending_ for the next call. gtkAnsweredOk turns
 * any answer without a true "ok" into an error. Requests are strictly one at a time, since each
 * answer is read right after its request.
 */
#include "tests/support/GtkFieldsApplication.h"

#include "tests/support/BuildLocations.h"
#include "tests/support/ChildProgram.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane::testsupport {

namespace {

constexpr const char* kGtkPython = "/usr/bin/python3";
// Only the first line waits this long, since the interpreter and GTK are still loading; every
// later answer is bounded by kAnswerLimit or the caller's limit.
constexpr auto kGtkStartLimit = std::chrono::seconds(90);

// A transport error passes through unchanged. Parsing without exceptions yields a discarded value
// instead of throwing, so text that is not JSON becomes an error carrying the raw answer, and so
// does an answer whose "ok" is missing, which counts as false.
std::expected<void, std::string> gtkAnsweredOk(const std::expected<std::string, std::string>& answer) {
    if (!answer)
        return std::unexpected(answer.error());
    auto parsed = nlohmann::json::parse(*answer, nullptr, false);
    if (parsed.is_discarded() || !parsed.value("ok", false))
        return std::unexpected("the application refused: " + *answer);
    return {};
}

} // namespace

std::expected<std::unique_ptr<GtkFieldsApplication>, std::string>
GtkFieldsApplication::launch(AccessibilityDesktop& desktop) {
    // Shared by every launch in the process and atomic, so concurrent launches still get distinct
    // numbers; together with the process id it names each scratch folder, for example gtk-1234-1
    // and then gtk-1234-2.
    static std::atomic<int> launched{0};
    if (::access(kGtkPython, X_OK) != 0)
        return std::unexpected("no /usr/bin/python3 (scripts/setup installs python3-gi and gir1.2-gtk-3.0)");
    // Built with new because the constructor is private to the class.
    std::unique_ptr<GtkFieldsApplication> application(new GtkFieldsApplication());
    application->folder_ =
        desktop.scratchFolder("gtk-" + std::to_string(::getpid()) + "-" + std::to_string(++launched));

    int toChild[2];
    int fromChild[2];
    // Close-on-exec keeps the parent's pipe ends out of the child; the copies that dup2 makes onto
    // 0 and 1 do not carry that flag, so only those survive exec.
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
        return std::unexpected(std::string("cannot make pipes: ") + std::strerror(errno));
    const std::string script = std::string(kSourceDirectory) + "/tests/support/programs/gtk_fields_app.py";
    std::vector<std::string> arguments{kGtkPython, script};
    // argv and envp point into the buffers of arguments and environment, so both vectors must stay
    // alive until posix_spawn has returned.
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    auto environment = desktop.environment();
    std::vector<char*> envp;
    for (auto& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const auto errors = application->folder_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    // Truncated at each launch, so the error text appended to failures holds only this run's
    // output.
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    const int status = posix_spawn(&pid, kGtkPython, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // The child's ends are closed just above, so that a read on output_ sees end of file once the
    // child exits. Both parent ends are stored before status is checked, so that on failure the
    // returned error destroys application and its destructor closes them.
    application->input_ = toChild[1];
    application->output_ = fromChild[0];
    if (status != 0)
        return std::unexpected(std::string("cannot start the GTK application: ") + std::strerror(status));
    application->pid_ = pid;

    // The first line must be JSON with a true "ready"; in both failure branches the child's
    // standard error text is appended.
    auto ready = application->readLine(kGtkStartLimit);
    if (!ready)
        return std::unexpected("the GTK application did not start: " + ready.error() + " " + readWholeFile(errors));
    auto parsed = nlohmann::json::parse(*ready, nullptr, false);
    if (parsed.is_discarded() || !parsed.value("ready", false))
        return std::unexpected("the GTK application said " + *ready + " " + readWholeFile(errors));
    return application;
}

// Ending standard input comes first so the program can quit by itself before stopChild is called;
// after quit() has reaped the child, pid_ is -1 here.
GtkFieldsApplication::~GtkFieldsApplication() {
    if (input_ >= 0)
        ::close(input_); // standard input ends: the application quits
    stopChild(pid_);
    if (output_ >= 0)
        ::close(output_);
}

// Takes the first complete line from pending_, without its newline, and keeps the rest for later
// calls: with pending_ "a\nb", it returns "a" and keeps "b". Otherwise it polls output_ for the
// time still left and appends whatever arrives. End of file or a read error ends the wait with the
// contents of the standard error file.
std::expected<std::string, std::string> GtkFieldsApplication::readLine(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (auto end = pending_.find('\n'); end != std::string::npos) {
            auto line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            return line;
        }
        // Recomputed on every turn, so retries after EINTR or partial lines never stretch the
        // total wait past limit; truncating to milliseconds means less than 1 ms left already
        // counts as too late.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::unexpected("no answer in time");
        pollfd readable{output_, POLLIN, 0};
        const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR)
            return std::unexpected(std::string("cannot wait for the answer: ") + std::strerror(errno));
        // Zero means poll timed out, and a negative value here means EINTR; both go round again,
        // and the next turn either reads or reports that time ran out.
        if (ready <= 0)
            continue;
        char buffer[4096];
        const auto got = ::read(output_, buffer, sizeof buffer);
        if (got <= 0)
            return std::unexpected("the application closed its output: " + readWholeFile(folder_ / "stderr"));
        pending_.append(buffer, static_cast<std::size_t>(got));
    }
}

// Appends the newline the child reads by, then loops until every byte is written, since write may
// take only part of it. EINTR is retried, while a zero or any other failure ends the exchange with
// an error.
std::expected<std::string, std::string> GtkFieldsApplication::exchange(const std::string& request,
                                                                       std::chrono::milliseconds limit) {
    const std::string line = request + "\n";
    std::size_t written = 0;
    while (written < line.size()) {
        const auto count = ::write(input_, line.data() + written, line.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return std::unexpected(std::string("cannot write the request: ") + std::strerror(errno));
        written += static_cast<std::size_t>(count);
    }
    return readLine(limit);
}

std::expected<void, std::string> GtkFieldsApplication::focus(const std::string& field) {
    return gtkAnsweredOk(exchange(nlohmann::json{{"command", "focus"}, {"field", field}}.dump(), kAnswerLimit));
}

std::expected<void, std::string> GtkFieldsApplication::setText(const std::string& field, const std::string& text) {
    return gtkAnsweredOk(
        exchange(nlohmann::json{{"command", "set"}, {"field", field}, {"text", text}}.dump(), kAnswerLimit));
}

std::expected<void, std::string> GtkFieldsApplication::select(const std::string& field, int start, int end) {
    return gtkAnsweredOk(exchange(
        nlohmann::json{{"command", "select"}, {"field", field}, {"start", start}, {"end", end}}.dump(), kAnswerLimit));
}

// The answer is parsed a second time, now allowing exceptions; it is already known to be JSON with
// a true "ok", but a missing "text" or "selection" makes at() throw instead of returning an error.
std::expected<GtkFieldsApplication::FieldState, std::string> GtkFieldsApplication::field(const std::string& field) {
    auto answer = exchange(nlohmann::json{{"command", "get"}, {"field", field}}.dump(), kAnswerLimit);
    if (auto ok = gtkAnsweredOk(answer); !ok)
        return std::unexpected(ok.error());
    auto parsed = nlohmann::json::parse(*answer);
    return FieldState{parsed.at("text").get<std::string>(), parsed.at("selection").at(0).get<int>(),
                      parsed.at("selection").at(1).get<int>()};
}

std::expected<void, std::string> GtkFieldsApplication::hang(double seconds) {
    return gtkAnsweredOk(exchange(nlohmann::json{{"command", "hang"}, {"seconds", seconds}}.dump(), kAnswerLimit));
}

// Sends a "get" of the field "plain" purely as a probe: any ok answer within limit shows the main
// loop answers again, and the field's contents are dropped.
std::expected<void, std::string> GtkFieldsApplication::awaitAnswering(std::chrono::milliseconds limit) {
    return gtkAnsweredOk(exchange(nlohmann::json{{"command", "get"}, {"field", "plain"}}.dump(), limit));
}

// After the quit request is answered, polls waitpid without blocking every 5 ms for up to
// kAnswerLimit. The texts returned are those of the quit answer, parsed only once the process has
// been reaped.
std::expected<std::map<std::string, std::string>, std::string> GtkFieldsApplication::quit() {
    auto answer = exchange(nlohmann::json{{"command", "quit"}}.dump(), kAnswerLimit);
    if (auto ok = gtkAnsweredOk(answer); !ok)
        return std::unexpected(ok.error());
    const auto deadline = std::chrono::steady_clock::now() + kAnswerLimit;
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Reaped, so the destructor no longer has a live child to stop.
            pid_ = -1;
            break;
        }
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected("the application did not exit after closing its window");
        // Waits for an outside process to exit; nothing of the code under test waits here.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nlohmann::json::parse(*answer).at("texts").get<std::map<std::string, std::string>>();
}

} // namespace orvane::testsupport
