#pragma once

// A private Secret Service for the tests of one process: a session bus of its own, which starts nothing on demand, and
// a GNOME Keyring daemon whose home, data and runtime folders live in a temporary directory, so no user's keyring is
// ever read or written. Its login keyring is protected by a password made up for the run. Tests skip with the reason
// `shared` gives where no daemon can run.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace orvane::testsupport {

class SecretServiceDaemon {
public:
    // The process's daemon, started on first use. libsecret talks over the process's session bus only, so the first
    // start points this process's DBUS_SESSION_BUS_ADDRESS at the private bus, which then lives until the process
    // ends.
    [[nodiscard]] static std::expected<SecretServiceDaemon*, std::string> shared();
    ~SecretServiceDaemon();
    SecretServiceDaemon(const SecretServiceDaemon&) = delete;
    SecretServiceDaemon& operator=(const SecretServiceDaemon&) = delete;

    const std::string& busAddress() const { return busAddress_; }
    // The login keyring's password, made up for the run: what the user would type into an unlock prompt.
    const std::string& password() const { return password_; }

    // Restarts the keyring daemon on a new, empty login keyring, unlocked: each test begins from nothing.
    [[nodiscard]] std::expected<void, std::string> startEmpty();
    // Restarts the keyring daemon on the same keyring without its password, as after a log-in that did not unlock it:
    // every collection is locked and only the user could unlock it. With `prompter` (the bus name of a system
    // prompter, gcr's mock prompter in tests) the daemon shows its unlock prompts through it; without, it has none.
    [[nodiscard]] std::expected<void, std::string> restartLocked(std::optional<std::string> prompter = std::nullopt);
    // Restarts the keyring daemon on the same keyring, unlocked with the run's password.
    [[nodiscard]] std::expected<void, std::string> restartUnlocked();
    // Stops the keyring daemon; the bus stays, with nobody serving the Secret Service on it.
    void stopKeyring();

private:
    SecretServiceDaemon() = default;
    [[nodiscard]] std::expected<void, std::string> startBus();
    [[nodiscard]] std::expected<void, std::string> startKeyring(bool unlock,
                                                                std::optional<std::string> prompter = std::nullopt);
    [[nodiscard]] bool secretServiceOwned() const;

    std::filesystem::path directory_;
    std::string busAddress_;
    std::string password_;
    pid_t busPid_ = -1;
    pid_t keyringPid_ = -1;
};

} // namespace orvane::testsupport
