#pragma once

#include "concurrency/Executor.h"
#include "platform/KeychainItems.h"
#include "platform/Log.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::platform::linux_host {

// Generic-password items in the desktop's Secret Service (GNOME Keyring, KWallet) over the session bus, spoken through
// libdbus (SecretServiceConnection): Qt and libatspi load it anyway, where libsecret brought GIO and its worker thread
// into the process for one read at launch. Each item carries its service, account, store and accessibility class as
// attributes of our own schema, so the data-protection and the legacy file store stay apart inside one collection and
// other programs' items are never matched. New items go to the default collection.
//
// A burst of calls shares one connection and session, closed once no call came for kIdleClose. A call whose
// conversation is lost (the bus connection closed, or the keyring daemon restarted and forgot the session) goes once
// more on a new one, and ends as its first attempt did: what that attempt may have changed before its answer was lost
// is looked at, not done again. Reads and replacing a secret are repeated as they are; an add that finds an item of
// ours with exactly its attributes and secret reports the item it stored, a removal that finds nothing left reports
// what it removed, and a retry never shows the unlock prompt again.
//
// Only a user-requested query asks the user: it unlocks a locked collection or item through the desktop's unlock
// prompt, waiting for the answer. Any other call on a locked collection or item answers interactionNotAllowed; no
// session bus or no Secret Service on it answers notAvailable. Secrets travel over an encrypted session when the
// service offers one and never reach the log; failures are logged with the service's error text only.
class SecretServiceKeychain final : public KeychainItems {
public:
    static constexpr std::chrono::seconds kIdleClose{5};

    struct Options {
        // The session bus the service is found on; none: the user's (DBUS_SESSION_BUS_ADDRESS).
        std::optional<std::string> busAddress = std::nullopt;
    };

    // `idleCloser` runs the close of an idle connection, after the keychain too if it must; it outlives the keychain.
    explicit SecretServiceKeychain(concurrency::Executor& idleCloser, std::optional<Logger> logger = std::nullopt);
    SecretServiceKeychain(concurrency::Executor& idleCloser, std::optional<Logger> logger, Options options);
    ~SecretServiceKeychain() override;
    SecretServiceKeychain(const SecretServiceKeychain&) = delete;
    SecretServiceKeychain& operator=(const SecretServiceKeychain&) = delete;

    KeychainStatus add(const GenericPasswordQuery& query, const KeychainData& data,
                       KeychainAccessibility accessibility) override;
    KeychainCopyResult copyData(const GenericPasswordQuery& query) override;
    KeychainStatus updateData(const GenericPasswordQuery& query, const KeychainData& data) override;
    KeychainStatus remove(const GenericPasswordQuery& query) override;
    std::optional<std::string> statusMessage(KeychainStatus status) const override;

    // The schema name (the "xdg:schema" attribute, as libsecret's schemas write it) and the attribute values items are
    // stored under; other tools (and tests) find them by these.
    static constexpr std::string_view kSchemaName = "org.orvane.GenericPassword";
    static std::string_view storeAttribute(KeychainStore store);
    static std::string_view accessibilityAttribute(KeychainAccessibility accessibility);

private:
    struct HeldConnection;

    // Runs one call's conversation on the held connection (opened when there is none).
    template <class Result, class Body>
    Result converse(std::string_view operation, KeychainInteraction interaction, Body body);
    // Closes the held connection once kIdleClose passed without another call. Called with the hold's lock held.
    void closeWhenIdle();

    std::optional<Logger> logger_;
    Options options_;
    concurrency::Executor& idleCloser_;
    std::shared_ptr<HeldConnection> held_;
};

} // namespace orvane::platform::linux_host
