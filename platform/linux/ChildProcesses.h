#pragma once

#include <spawn.h>

namespace orvane::platform::linux_host {

// posix_spawn attributes that start a child with an empty signal mask and every signal at its default disposition.
// The application blocks SIGTERM and SIGINT in all its threads (one watcher takes them); a child would inherit that
// mask, and a program that never resets it could then be ended by SIGKILL only.
class DefaultSignalsSpawnAttributes {
public:
    DefaultSignalsSpawnAttributes();
    ~DefaultSignalsSpawnAttributes();
    DefaultSignalsSpawnAttributes(const DefaultSignalsSpawnAttributes&) = delete;
    DefaultSignalsSpawnAttributes& operator=(const DefaultSignalsSpawnAttributes&) = delete;

    const posix_spawnattr_t* get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_;
};

// Without a session bus, D-Bus libraries (GLib's, libdbus under Qt and our keychain) start one of their own on an X
// display ("autolaunch": dbus-launch, a dbus-daemon and whatever it activates, such as a keyring daemon). Such a bus
// is this process's alone, yet outlives it and inherits its blocked signals. So when the user's session names no bus
// (no DBUS_SESSION_BUS_ADDRESS, no socket at $XDG_RUNTIME_DIR/bus), the address is set to one that reaches nothing:
// every session-bus service then reads as absent, as it would on a desktop without a bus. Call it first in main,
// before any thread starts.
void keepSessionBusFromAutolaunching();

} // namespace orvane::platform::linux_host
