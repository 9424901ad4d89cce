/*
 * Returns the channel contract for a bundle identifier, or prints a fatal message and aborts.
 */
#include "orvane/foundation/RequiredChannelContract.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace orvane {

const AppChannelNamespace::Contract& requireChannelContract(std::optional<std::string_view> bundleIdentifier) {
    if (const AppChannelNamespace::Contract* contract = AppChannelNamespace::contract(bundleIdentifier)) {
        return *contract;
    }
    // An absent identifier shows as (none); a present one is wrapped in double quotes.
    std::string shown = "(none)";
    if (bundleIdentifier) {
        shown.assign(1, '"').append(*bundleIdentifier).push_back('"');
    }
    std::fprintf(stderr,
                 "fatal configuration error: the bundle identifier %s belongs to no build channel; this build "
                 "cannot run. Build with one of the channel table's bundle identifiers.\n",
                 shown.c_str());
    // The flush comes before abort so the message is written before the process ends.
    std::fflush(stderr);
    std::abort();
}

} // namespace orvane
