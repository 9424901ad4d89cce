#pragma once

#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace orvane::platform::linux_host {

// The C library's <sys/pidfd.h> of this distribution declares these without C linkage, so C++ cannot link against
// them; the system calls are made directly.
inline int openPidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
}

inline int sendSignalThroughPidfd(int pidfd, int number) {
    return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, number, nullptr, 0u));
}

} // namespace orvane::platform::linux_host
