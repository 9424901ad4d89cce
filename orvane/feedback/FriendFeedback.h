#pragma once

#include "orvane/foundation/ChannelDefaults.h"

#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class Crypto;
class Process;
} // namespace platform

// The switch and the installation tag of the feedback feature, read afresh at every call.
struct FriendFeedback {
    static constexpr std::string_view kEnabledKey = "friendFeedbackEnabled";
    static constexpr std::string_view kCodeKey = "friendFeedbackCode";
    // Digits 2 to 9 and capital letters without I, L, O and U: nothing a reader can confuse.
    static constexpr std::string_view kCodeAlphabet = "23456789ABCDEFGHJKMNPQRSTVWXYZ";

    // Whether the feature exists for this build and user: never in the acceptance build; else the suite's explicit
    // choice; else on in production; else the build's baked default, off when unset. A value of another type is unset.
    static bool isEnabled(const platform::Process& process, const ChannelDefaults& defaults);

    // The code stored in the suite when it is a non-empty string (as stored, whatever its form); otherwise a new one,
    // stored before it is returned. Throws platform::CryptoError when no random bytes can be had.
    static std::string loadOrCreateCode(ChannelDefaults& defaults, platform::Crypto& crypto);
    // Three characters, "-", three characters, each drawn uniformly from the alphabet with rejection (no modulo).
    static std::string generateCode(platform::Crypto& crypto);
};

} // namespace orvane
