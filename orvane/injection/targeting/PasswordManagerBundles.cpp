#include "orvane/injection/targeting/PasswordManagerBundles.h"

namespace orvane {

const std::set<std::string, std::less<>>& passwordManagerBundleIDs() {
    static const std::set<std::string, std::less<>> kBundles = {
        "com.agilebits.onepassword7", "com.agilebits.onepassword4", "com.1password.1password",  "com.bitwarden.desktop",
        "com.lastpass.LastPass",      "com.dashlane.dashlane-x",    "com.apple.keychainaccess",
    };
    return kBundles;
}

} // namespace orvane
