/*
 * Returns one shared set, built on first use from the password-manager host family.
 */
#include "orvane/injection/targeting/PasswordManagerBundles.h"

namespace orvane {

const HostFamilySet& passwordManagerBundleIDs() {
    static const HostFamilySet kBundles{HostFamily::passwordManager};
    return kBundles;
}

} // namespace orvane
