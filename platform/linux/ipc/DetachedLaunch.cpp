#include "platform/linux/ipc/DetachedLaunch.h"

#include "platform/linux/ScopedDescriptor.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace orvane::platform::linux_host {
namespace {

// What the children tell the parent through the pipe: the program's pid, or the errno of a failed step.
enum class LaunchReport : std::int32_t { pid = 1, failure = 2 };

// Async-signal-safe: runs in the forked children.
void reportToParent(int fd, LaunchReport kind, std::int32_t value) {
    const std::array<std::int32_t, 2> message{static_cast<std::int32_t>(kind), value};
    [[maybe_unused]] auto written = ::write(fd, message.data(), sizeof message);
}

// The content is unchanged when the file, its size and its modification time are. Its change time moves also when a
// name of it goes (an installer renaming a new file over the path), which is no change of the content; only with the
// same link count does a moved change time tell of a rewrite whose modification time was put back.
bool sameContentAsChecked(const struct stat& now, const struct stat& checked) {
    const bool sameChangeTime =
        now.st_ctim.tv_sec == checked.st_ctim.tv_sec && now.st_ctim.tv_nsec == checked.st_ctim.tv_nsec;
    return now.st_dev == checked.st_dev && now.st_ino == checked.st_ino && now.st_size == checked.st_size &&
           now.st_mtim.tv_sec == checked.st_mtim.tv_sec && now.st_mtim.tv_nsec == checked.st_mtim.tv_nsec &&
           (sameChangeTime || now.st_nlink != checked.st_nlink);
}

// A close-on-exec copy above the low numbers, so that giving the program its descriptor 3 overwrites none of ours.
ScopedDescriptor highCopy(int fd) {
    return ScopedDescriptor(::fcntl(fd, F_DUPFD_CLOEXEC, 10));
}

[[noreturn]] void runProgram(int reportFd, const DetachedLaunch& launch, int executableFd, int inheritedFd,
                             char* const* argv, const char* path) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    for (int number = 1; number < NSIG; ++number)
        ::sigaction(number, &standard, nullptr); // fails harmlessly for SIGKILL, SIGSTOP and reserved numbers
    int lowest = kInheritedDescriptorNumber;
    if (inheritedFd >= 0) {
        if (::dup2(inheritedFd, kInheritedDescriptorNumber) < 0) {
            reportToParent(reportFd, LaunchReport::failure, errno);
            ::_exit(127);
        }
        lowest = kInheritedDescriptorNumber + 1;
    }
    // Everything else of ours closes at the exec; the report pipe and the executable are close-on-exec already.
    ::close_range(static_cast<unsigned>(lowest), ~0U, CLOSE_RANGE_CLOEXEC);
    if (executableFd >= 0) {
        struct stat now {};
        if (launch.unchangedSince &&
            (::fstat(executableFd, &now) != 0 || !sameContentAsChecked(now, *launch.unchangedSince))) {
            reportToParent(reportFd, LaunchReport::failure, ESTALE);
            ::_exit(127);
        }
        ::execveat(executableFd, "", argv, environ, AT_EMPTY_PATH);
    } else {
        ::execve(path, argv, environ);
    }
    reportToParent(reportFd, LaunchReport::failure, errno);
    ::_exit(127);
}

} // namespace

std::expected<std::int32_t, int> launchDetached(const DetachedLaunch& launch) {
    // Everything the children use is made before the fork: between fork and exec they make async-signal-safe calls
    // only.
    std::string path = launch.executable.string();
    std::vector<std::string> arguments = launch.arguments;
    std::vector<char*> argv{path.data()};
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ScopedDescriptor executable =
        launch.executableDescriptor ? highCopy(*launch.executableDescriptor) : ScopedDescriptor();
    ScopedDescriptor inherited =
        launch.inheritedDescriptor ? highCopy(*launch.inheritedDescriptor) : ScopedDescriptor();
    if ((launch.executableDescriptor && !executable) || (launch.inheritedDescriptor && !inherited))
        return std::unexpected(errno);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::unexpected(errno);
    ScopedDescriptor readEnd(pipeFds[0]);
    ScopedDescriptor writeEnd(highCopy(pipeFds[1]));
    ::close(pipeFds[1]);
    if (!writeEnd)
        return std::unexpected(errno);

    const pid_t middle = ::fork();
    if (middle < 0)
        return std::unexpected(errno);
    if (middle == 0) {
        if (::setsid() < 0) {
            reportToParent(writeEnd.get(), LaunchReport::failure, errno);
            ::_exit(127);
        }
        const pid_t program = ::fork();
        if (program < 0) {
            reportToParent(writeEnd.get(), LaunchReport::failure, errno);
            ::_exit(127);
        }
        if (program == 0)
            runProgram(writeEnd.get(), launch, executable.get(), inherited.get(), argv.data(), path.c_str());
        reportToParent(writeEnd.get(), LaunchReport::pid, program);
        ::_exit(0);
    }
    writeEnd = ScopedDescriptor();

    // The pipe reaches its end once the middle child has gone and the program has either run (close-on-exec) or
    // failed.
    std::vector<std::int32_t> words;
    std::array<std::int32_t, 2> message{};
    for (;;) {
        const auto n = ::read(readEnd.get(), message.data(), sizeof message);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != static_cast<ssize_t>(sizeof message))
            break;
        words.insert(words.end(), message.begin(), message.end());
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    std::optional<std::int32_t> pid;
    for (std::size_t index = 0; index + 1 < words.size(); index += 2) {
        if (words[index] == static_cast<std::int32_t>(LaunchReport::failure))
            return std::unexpected(words[index + 1] != 0 ? words[index + 1] : EIO);
        if (words[index] == static_cast<std::int32_t>(LaunchReport::pid))
            pid = words[index + 1];
    }
    if (!pid)
        return std::unexpected(EIO);
    return *pid;
}

} // namespace orvane::platform::linux_host
