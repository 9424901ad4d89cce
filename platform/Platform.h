#pragma once

#include "platform/Crypto.h"
#include "platform/FileSystem.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "platform/Process.h"

namespace orvane::platform {

// Every port, by reference. Services take the whole struct (or the ports they need) in their constructor; the shell
// builds it from the Linux implementations, tests from a simulated desktop. Members are only ever added.
struct Platform {
    Process& process;
    Log& log;
    Preferences& preferences;
    FileSystem& fileSystem;
    Crypto& crypto;
};

} // namespace orvane::platform
