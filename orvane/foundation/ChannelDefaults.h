#pragma once

#include "platform/Preferences.h"

#include <memory>

namespace orvane {
namespace platform {
class Process;
}

// The channel defaults suite is the application's one preferences store: every user setting, remembered choice and
// feature-flag override lives in the suite named by the build channel's contract, never in a standard store, and
// nothing registers fallback values (each reader applies its own default to an absent key). The composition root
// makes it once and hands the same suite to every service.
using ChannelDefaults = platform::PreferencesSuite;

// Opens the suite of the main bundle identifier's channel. A bundle identifier outside the channel table, or a suite
// the platform will not open, is a fatal configuration error: there is no fallback store, so the process stops.
std::shared_ptr<ChannelDefaults> makeChannelDefaults(platform::Preferences& preferences,
                                                     const platform::Process& process);

} // namespace orvane
