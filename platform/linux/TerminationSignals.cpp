/*
 * Turns SIGTERM and SIGINT into tasks posted to an executor. The constructor opens a nonblocking
 * signalfd for the two signals and an eventfd used only to stop, then starts a watcher thread
 * polling both. The destructor writes the eventfd, joins the thread and only then closes both
 * descriptors.
 */
#include "platform/linux/TerminationSignals.h"

#include "concurrency/ThreadName.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <string>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace orvane::platform::linux_host {

namespace {

sigset_t terminationSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

void TerminationSignals::blockInCallingThread() {
    sigset_t set = terminationSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(concurrency::Executor& executor, std::function<void(int)> onSignal)
    : executor_(executor), onSignal_(std::move(onSignal)) {
    sigset_t set = terminationSet();
    signalFd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // The descriptor that did open is closed here, since no destructor runs for a constructor that
    // throws.
    if (signalFd_ < 0 || wakeFd_ < 0) {
        int error = errno;
        if (signalFd_ >= 0)
            close(signalFd_);
        if (wakeFd_ >= 0)
            close(wakeFd_);
        throw std::runtime_error("termination signals: " + std::to_string(error));
    }
    watcher_ = std::thread([this] {
        concurrency::nameCurrentThread("signals");
        watch();
    });
}

TerminationSignals::~TerminationSignals() {
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(wakeFd_, &one, sizeof one);
    watcher_.join();
    close(signalFd_);
    close(wakeFd_);
}

void TerminationSignals::watch() {
    for (;;) {
        pollfd fds[2] = {{.fd = signalFd_, .events = POLLIN, .revents = 0},
                         {.fd = wakeFd_, .events = POLLIN, .revents = 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        signalfd_siginfo info{};
        // The signalfd is nonblocking, so this drains every queued signal and stops once `read`
        // comes up short.
        while (read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
            int signal = static_cast<int>(info.ssi_signo);
            // Each task holds its own copy of the callback rather than a reference into this
            // object.
            executor_.post([callback = onSignal_, signal] { callback(signal); });
        }
    }
}

} // namespace orvane::platform::linux_host
