#pragma once

#include "shared/BundleIdentifiers.h"

#include <array>
#include <string_view>

namespace orvane {

// The application builds the supervisor helper serves. Membership is exact string equality: the application checks
// its own identifier against it before it binds or consumes a recovery receipt, the helper before it accepts a peer.
inline constexpr std::array<std::string_view, 6> memorySupervisorAcceptedBundleIdentifiers{
    kProductBundleIdentifier, kProdBundleIdentifier,         kDevBundleIdentifier,
    kUiBundleIdentifier,      kOrdinaryTestBundleIdentifier, kAccountFlowTestBundleIdentifier};

bool isMemorySupervisorAcceptedBundleIdentifier(std::string_view bundleIdentifier);

// The maker's team: both executables require it of each other's code.
inline constexpr std::string_view kMemorySupervisorTeamIdentifier = "K3PD2WQ7LM";

// The one build the helper relaunches after containment.
inline constexpr std::string_view kMemorySupervisorRelaunchBundleIdentifier = kProductBundleIdentifier;

// True exactly for the 36-character lower-case 8-4-4-4-12 hexadecimal form, as generations, launch nonces and receipt
// generations are written. Upper case, braces, missing hyphens and anything that does not parse are refused.
bool isCanonicalLowercaseUUID(std::string_view text);

} // namespace orvane
