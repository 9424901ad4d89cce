#pragma once

#include "platform/Log.h"

#include <string>

namespace orvane {
namespace platform {
class Process;
}

// The application's logging subsystem: the main bundle identifier, or "com.varnel.dictation" when the bundle has
// none. Logging works whatever the identifier, even one outside the channel table.
std::string loggerSubsystem(const platform::Process& process);

// The eight fixed categories of the application's log, all under loggerSubsystem. Made once by the composition root;
// services keep copies of the loggers they use. Lines are an event name in snake case, maybe a step word, then
// key=value fields marked public or private.
struct Loggers {
    platform::Logger app;
    platform::Logger asr;
    platform::Logger auth;
    platform::Logger audio;
    platform::Logger cloud;
    platform::Logger injection;
    platform::Logger hotkey;
    platform::Logger state;

    static Loggers make(platform::Log& log, const platform::Process& process);
    // A component's own logger under the same subsystem (for example "feedback" or "ManualPasteToast").
    static platform::Logger makeLogger(platform::Log& log, const platform::Process& process, std::string category);
};

} // namespace orvane
