#pragma once

#include "platform/KeychainItems.h"
#include "platform/Log.h"

#include <mutex>
#include <optional>
#include <string_view>

namespace orvane::platform::linux_host {

// Generic-password items in the desktop's Secret Service (GNOME Keyring, KWallet) over the session bus, spoken through
// libdbus (SecretServiceConnection): Qt and libatspi load it anyway, where libsecret brought GIO and its worker thread
// into the process for one read at launch. Each item carries its service, account, store and accessibility class as
// attributes of our own schema, so the data-protection and the legacy file store stay apart inside one collection and
// other programs' items are never matched. New items go to the default collection.
//
// Nothing here ever asks the user: a locked collection or item answers interactionNotAllowed, no session bus or no
// Secret Service on it answers notAvailable. Secrets travel over an encrypted session when the service offers one and
// never reach the log; failures are logged with the service's error text only.
class SecretServiceKeychain final : public KeychainItems {
public:
    explicit SecretServiceKeychain(std::optional<Logger> logger = std::nullopt);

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
    std::optional<Logger> logger_;
    // One call at a time: an add's look-up and creation must not interleave with another call of this process.
    std::mutex mutex_;
};

} // namespace orvane::platform::linux_host
