/*
 * Runs a private D-Bus session bus, and a gnome-keyring-daemon serving the Secret Service on it,
 * in a fresh folder under /tmp shared by every test in the process. shared starts the bus, then an
 * empty unlocked keyring, and points this process's DBUS_SESSION_BUS_ADDRESS at the bus. The
 * restart methods replace the keyring process and keep the bus running. Every start polls until
 * the bus socket exists or the Secret Service name has an owner; it fails early if the child
 * exits, and otherwise after 15 seconds. The destructor stops the keyring, then the bus, and
 * removes the folder.
 */
#include "tests/support/SecretServiceDaemon.h"

#include "tests/support/ChildProgram.h"

#include <gio/gio.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace orvane::testsupport {

namespace {

// Wait limit for each start; stopKeyring also uses it while waiting for the keyring's name to go
// away.
constexpr auto kSecretServiceStartLimit = std::chrono::seconds(15);
// The bus name whose owner shows that a keyring is serving.
constexpr const char* kSecretServiceBusName = "org.freedesktop.secrets";

// A session bus that only carries messages: no service folders (nothing is started on demand, so a missing keyring
// stays missing) and one socket of its own.
constexpr const char* kPrivateBusConfiguration = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=@SOCKET@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// Runs `program` with its output and errors in `log`; `input` (when given) is written to its standard input, which is
// then closed.
std::expected<pid_t, std::string> spawnSecretServiceProcess(const std::filesystem::path& program,
                                                            const std::vector<std::string>& arguments,
                                                            const std::vector<std::string>& environment,
                                                            const std::filesystem::path& log,
                                                            const std::optional<std::string>& input) {
    // posix_spawn takes non-const char pointers. The strings stay owned by program, arguments and
    // environment, which outlive the call.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& variable : environment)
        envp.push_back(const_cast<char*>(variable.c_str()));
    envp.push_back(nullptr);

    int pipeEnds[2] = {-1, -1};
    // O_CLOEXEC keeps both pipe ends out of the child. The one exception is the copy dup2 places
    // on descriptor 0, which does not inherit the flag.
    if (input && ::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return std::unexpected(std::string("cannot make a pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without input, the child reads an empty /dev/null instead of this process's standard input.
    if (input)
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Output and errors share one log opened for appending, so a restarted keyring adds to the
    // same log.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int status = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its reading end, writes the input, then closes the writing end, so the
    // child sees the end of its input.
    if (input) {
        ::close(pipeEnds[0]);
        if (status == 0) {
            // A few bytes fit the pipe's buffer while the child, which holds the reading end, runs.
            const std::string& bytes = *input;
            std::size_t written = 0;
            while (written < bytes.size()) {
                const ssize_t count = ::write(pipeEnds[1], bytes.data() + written, bytes.size() - written);
                // Interrupted writes are retried; any other failure gives up on the rest of the
                // input.
                if (count <= 0 && errno != EINTR)
                    break;
                if (count > 0)
                    written += static_cast<std::size_t>(count);
            }
        }
        ::close(pipeEnds[1]);
    }
    // posix_spawn returns the error number itself instead of setting errno.
    if (status != 0)
        return std::unexpected(program.string() + " cannot be started: " + std::strerror(status));
    return pid;
}

void stopSecretServiceProcess(pid_t& pid) {
    stopChild(pid);
    // Marks the slot as empty, so later stops and exit checks skip it.
    pid = -1;
}

bool exitedAlready(pid_t& pid) {
    int status = 0;
    // WNOHANG only checks and does not wait. A child that has exited is reaped and its id cleared;
    // one still running is left alone.
    if (pid > 0 && ::waitpid(pid, &status, WNOHANG) == pid) {
        pid = -1;
        return true;
    }
    return false;
}

// Builds 24 hexadecimal characters from std::random_device. The same password creates the keyring
// and later unlocks it.
std::string secretServicePassword() {
    std::random_device random;
    std::string password;
    for (int index = 0; index < 24; ++index)
        password += "0123456789abcdef"[random() % 16];
    return password;
}

// Deleter that releases the connection reference on every return path.
struct BusConnectionRelease {
    void operator()(GDBusConnection* connection) const { g_object_unref(connection); }
};

} // namespace

std::expected<SecretServiceDaemon*, std::string> SecretServiceDaemon::shared() {
    // A function-local static is initialised only once, even when threads race to it. Later calls
    // get the same daemon or the same error; a failed start is never tried again.
    static const auto started = []() -> std::expected<std::unique_ptr<SecretServiceDaemon>, std::string> {
        std::unique_ptr<SecretServiceDaemon> daemon(new SecretServiceDaemon());
        if (auto bus = daemon->startBus(); !bus)
            return std::unexpected(bus.error());
        // A failure here drops daemon, whose destructor stops the bus and removes its folder. Past
        // this point, setenv points this process's clients at the private bus, replacing any
        // session address already set.
        if (auto keyring = daemon->startEmpty(); !keyring)
            return std::unexpected(keyring.error());
        ::setenv("DBUS_SESSION_BUS_ADDRESS", daemon->busAddress_.c_str(), 1);
        return daemon;
    }();
    if (!started)
        return std::unexpected(started.error());
    return started->get();
}

SecretServiceDaemon::~SecretServiceDaemon() {
    // The keyring, which is connected to the bus, is stopped before the bus itself.
    stopSecretServiceProcess(keyringPid_);
    stopSecretServiceProcess(busPid_);
    std::error_code ignored;
    // directory_ is still empty if startBus failed before mkdtemp; in that case nothing is
    // removed.
    if (!directory_.empty())
        std::filesystem::remove_all(directory_, ignored);
}

std::expected<void, std::string> SecretServiceDaemon::startBus() {
    auto program = findProgram("dbus-daemon");
    if (!program)
        return std::unexpected("no dbus-daemon program on PATH (scripts/setup installs it)");
    // Both programs are checked before anything is created, so a machine without them fails at
    // once.
    if (!findProgram("gnome-keyring-daemon"))
        return std::unexpected("no gnome-keyring-daemon program on PATH (scripts/setup installs it)");
    char folder[] = "/tmp/orvane-secrets-XXXXXX"; // short: a socket path has room for 107 bytes only
    // mkdtemp replaces the six X's in place and creates a folder that only this user can open.
    if (!::mkdtemp(folder))
        return std::unexpected(std::string("cannot make a folder for the daemons: ") + std::strerror(errno));
    directory_ = folder;
    // Made once per bus. Every later unlocked start feeds the same password, so the stored keyring
    // opens again.
    password_ = secretServicePassword();
    const auto socket = directory_ / "bus";
    busAddress_ = "unix:path=" + socket.string();
    {
        std::string configuration = kPrivateBusConfiguration;
        // 8 is the length of "@SOCKET@", which the template holds once.
        configuration.replace(configuration.find("@SOCKET@"), 8, socket.string());
        // The temporary stream is flushed and closed at the end of this statement, before
        // dbus-daemon reads the file.
        std::ofstream(directory_ / "bus.conf") << configuration;
    }
    const char* path = std::getenv("PATH");
    // --nofork keeps dbus-daemon as the spawned child, so its pid is the one that gets stopped.
    // HOME points into the private folder.
    auto pid = spawnSecretServiceProcess(
        *program, {"--config-file=" + (directory_ / "bus.conf").string(), "--nofork", "--nopidfile"},
        {"PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + directory_.string(), "LC_ALL=C"},
        directory_ / "bus.log", std::nullopt);
    if (!pid)
        return std::unexpected(pid.error());
    busPid_ = *pid;
    const auto deadline = std::chrono::steady_clock::now() + kSecretServiceStartLimit;
    // The appearance of the socket file is taken as the sign that the bus is listening.
    while (!std::filesystem::exists(socket)) {
        if (exitedAlready(busPid_))
            return std::unexpected("dbus-daemon stopped at start: " + readWholeFile(directory_ / "bus.log"));
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected("dbus-daemon did not listen in time");
        // Polls a process that is starting up; nothing of the code under test waits here.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

bool SecretServiceDaemon::secretServiceOwned() const {
    GError* error = nullptr;
    // Opens a new connection for each check, authenticated as a client of a message bus. A failure
    // to connect counts as nobody serving.
    std::unique_ptr<GDBusConnection, BusConnectionRelease> connection(g_dbus_connection_new_for_address_sync(
        busAddress_.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error));
    if (!connection) {
        g_error_free(error);
        return false;
    }
    // Asks the bus whether anything owns the Secret Service name; a failed call also reads as
    // unowned.
    GVariant* reply =
        g_dbus_connection_call_sync(connection.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                    "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", kSecretServiceBusName),
                                    G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    if (!reply) {
        g_error_free(error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    g_dbus_connection_close_sync(connection.get(), nullptr, nullptr);
    return owned;
}

std::expected<void, std::string> SecretServiceDaemon::startKeyring(bool unlock, std::optional<std::string> prompter) {
    // Any previous keyring is stopped first and waited off the bus, so the wait below sees only
    // the new one.
    stopKeyring();
    auto program = findProgram("gnome-keyring-daemon");
    if (!program)
        return std::unexpected("no gnome-keyring-daemon program on PATH (scripts/setup installs it)");
    // HOME and the XDG folders all point into the private folder, so the keyring's files stay
    // there and startEmpty can wipe them.
    for (const char* sub : {"home", "data", "config", "cache"})
        std::filesystem::create_directories(directory_ / sub);
    // The keyring daemon wants a private runtime folder, as a user session's is.
    std::filesystem::create_directories(directory_ / "runtime");
    ::chmod((directory_ / "runtime").c_str(), 0700);
    const char* path = std::getenv("PATH");
    std::vector<std::string> arguments{"--foreground", "--components=secrets"};
    // With --unlock, gnome-keyring-daemon reads the unlock password from standard input, so the
    // password is passed as input only in that case.
    if (unlock)
        arguments.emplace_back("--unlock");
    std::vector<std::string> environment{
        "PATH=" + std::string(path ? path : "/usr/bin:/bin"),
        "HOME=" + (directory_ / "home").string(),
        "XDG_DATA_HOME=" + (directory_ / "data").string(),
        "XDG_CONFIG_HOME=" + (directory_ / "config").string(),
        "XDG_CACHE_HOME=" + (directory_ / "cache").string(),
        "XDG_RUNTIME_DIR=" + (directory_ / "runtime").string(),
        "DBUS_SESSION_BUS_ADDRESS=" + busAddress_,
        "LC_ALL=C",
    };
    // The daemon's own way to show its prompts through a prompter other than the desktop's.
    if (prompter)
        environment.push_back("GNOME_KEYRING_TEST_PROMPTER=" + *prompter);
    auto pid = spawnSecretServiceProcess(*program, arguments, environment, directory_ / "keyring.log",
                                         unlock ? std::optional<std::string>(password_) : std::nullopt);
    if (!pid)
        return std::unexpected(pid.error());
    keyringPid_ = *pid;
    const auto deadline = std::chrono::steady_clock::now() + kSecretServiceStartLimit;
    // The keyring counts as ready once the Secret Service name has an owner on the private bus.
    while (!secretServiceOwned()) {
        if (exitedAlready(keyringPid_))
            return std::unexpected("gnome-keyring-daemon stopped at start: " +
                                   readWholeFile(directory_ / "keyring.log"));
        if (std::chrono::steady_clock::now() > deadline)
            return std::unexpected("gnome-keyring-daemon did not serve the Secret Service in time: " +
                                   readWholeFile(directory_ / "keyring.log"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

void SecretServiceDaemon::stopKeyring() {
    stopSecretServiceProcess(keyringPid_);
    // The bus announces the owner's loss on its own time; callers after this must find nobody serving.
    const auto deadline = std::chrono::steady_clock::now() + kSecretServiceStartLimit;
    while (secretServiceOwned() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

std::expected<void, std::string> SecretServiceDaemon::startEmpty() {
    // Stopping first means the data folder, where the keyring keeps what it stores under
    // XDG_DATA_HOME, is removed while no daemon is using it. The new keyring then starts with
    // nothing stored.
    stopKeyring();
    std::error_code ignored;
    std::filesystem::remove_all(directory_ / "data", ignored);
    return startKeyring(true);
}

std::expected<void, std::string> SecretServiceDaemon::restartLocked(std::optional<std::string> prompter) {
    // Keeps the stored data and starts without unlocking, so the keyring stays locked. A prompter,
    // when given, is passed to the daemon through its environment.
    return startKeyring(false, std::move(prompter));
}

// Keeps the stored data and unlocks it with the same password that created it.
std::expected<void, std::string> SecretServiceDaemon::restartUnlocked() {
    return startKeyring(true);
}

} // namespace orvane::testsupport
