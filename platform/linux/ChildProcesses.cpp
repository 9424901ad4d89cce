#include "platform/linux/ChildProcesses.h"

#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace orvane::platform::linux_host {

DefaultSignalsSpawnAttributes::DefaultSignalsSpawnAttributes() {
    posix_spawnattr_init(&attributes_);
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes_, &none);
    posix_spawnattr_setsigdefault(&attributes_, &all);
    posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

DefaultSignalsSpawnAttributes::~DefaultSignalsSpawnAttributes() {
    posix_spawnattr_destroy(&attributes_);
}

void keepSessionBusFromAutolaunching() {
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return;
    // The per-user bus the libraries look for next: where it runs, they find it without starting anything.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        const std::string socket = std::string(runtime) + "/bus";
        struct stat status {};
        if (::stat(socket.c_str(), &status) == 0 && S_ISSOCK(status.st_mode))
            return;
    }
    // An address of a transport no library knows: connecting fails at once, and nothing is launched.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
}

} // namespace orvane::platform::linux_host
