/*
 * Opens the preferences suite named by the running bundle identifier's channel contract and stops
 * the process with a message on standard error when it cannot. There is no fallback store.
 */
#include "orvane/foundation/ChannelDefaults.h"

#include "orvane/foundation/RequiredChannelContract.h"
#include "platform/Process.h"

#include <cstdio>
#include <cstdlib>

namespace orvane {

std::shared_ptr<ChannelDefaults> makeChannelDefaults(platform::Preferences& preferences,
                                                     const platform::Process& process) {
    const std::optional<std::string> identifier = process.bundleIdentifier();
    // A missing bundle identifier is passed on as none, leaving the contract lookup to reject it.
    const AppChannelNamespace::Contract& contract =
        requireChannelContract(identifier ? std::optional<std::string_view>(*identifier) : std::nullopt);
    auto suite = preferences.openSuite(contract.userDefaultsSuiteName);
    // Both an opening error and a successful result holding a null suite count as failure.
    if (!suite || !*suite) {
        std::fprintf(stderr, "fatal configuration error: the channel defaults suite \"%s\" cannot be opened (%s)\n",
                     contract.userDefaultsSuiteName.c_str(), suite ? "no suite" : suite.error().what());
        // Flushed before abort so the message is not lost when the process stops.
        std::fflush(stderr);
        std::abort();
    }
    return *suite;
}

} // namespace orvane
