#undef _FORTIFY_SOURCE // the fortified headers define openat inline; this file defines the real symbol

#include "tests/support/system_calls/SystemCallRecording.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace orvane::testsupport {
namespace {

struct Recorder {
    std::mutex mutex;
    std::vector<SystemCall> calls;
    std::thread::id thread;
};

// The interposed functions have no object to reach, so the one recording lives here. The flag is checked first: the
// functions run from the start of the process, before any recording exists.
constinit std::atomic<bool> recording{false};
constinit thread_local bool insideRecorder = false;

Recorder& recorder() {
    static Recorder instance;
    return instance;
}

// The path the descriptor stands for, as the kernel knows it.
std::filesystem::path pathOf(int fd) {
    if (fd == AT_FDCWD) {
        return std::filesystem::path(".");
    }
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    return n > 0 ? std::filesystem::path(std::string(buffer, static_cast<std::size_t>(n))) : std::filesystem::path();
}

// Notes one finished call; errno, which the call left for its caller, is kept.
void note(SystemCallKind kind, int fd, const char* name, int flags, ::mode_t mode, long result) {
    if (!recording.load() || insideRecorder) {
        return;
    }
    const int savedErrno = errno;
    insideRecorder = true;
    Recorder& current = recorder();
    {
        const std::lock_guard lock(current.mutex);
        if (std::this_thread::get_id() == current.thread) {
            current.calls.push_back({kind, name != nullptr ? pathOf(fd) / name : pathOf(fd), flags, mode, result >= 0});
        }
    }
    insideRecorder = false;
    errno = savedErrno;
}

bool creates(int flags) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

int openAtAndNote(int directory, const char* path, int flags, ::mode_t mode) {
    const long result = ::syscall(SYS_openat, directory, path, flags, mode);
    note(SystemCallKind::openat, directory, path, flags, creates(flags) ? mode : 0, result);
    return static_cast<int>(result);
}

} // namespace

SystemCallRecording::SystemCallRecording() {
    Recorder& current = recorder();
    {
        const std::lock_guard lock(current.mutex);
        current.calls.clear();
        current.thread = std::this_thread::get_id();
    }
    if (recording.exchange(true)) {
        throw std::logic_error("a system call recording is already active");
    }
}

SystemCallRecording::~SystemCallRecording() {
    recording = false;
}

std::vector<SystemCall> SystemCallRecording::calls() const {
    Recorder& current = recorder();
    const std::lock_guard lock(current.mutex);
    return current.calls;
}

std::vector<SystemCall> creatingOpens(const std::vector<SystemCall>& calls) {
    std::vector<SystemCall> result;
    for (const SystemCall& call : calls) {
        if (call.kind == SystemCallKind::openat && creates(call.flags)) {
            result.push_back(call);
        }
    }
    return result;
}

std::vector<std::filesystem::path> foldersNotMadeDurable(const std::vector<SystemCall>& calls) {
    std::vector<std::filesystem::path> result;
    for (auto made = calls.begin(); made != calls.end(); ++made) {
        if (made->kind != SystemCallKind::mkdirat || !made->succeeded) {
            continue;
        }
        const bool synced = std::any_of(made + 1, calls.end(), [&](const SystemCall& later) {
            return later.kind == SystemCallKind::fsync && later.succeeded && later.path == made->path.parent_path();
        });
        if (!synced) {
            result.push_back(made->path);
        }
    }
    return result;
}

} // namespace orvane::testsupport

// The interposed calls. The mode of openat is read only when the flags create a file, as the C library does; a
// caller that creates without passing one leaves the register's leftover here, which is what the kernel would get.
extern "C" {

int openat(int directory, const char* path, int flags, ...) {
    ::mode_t mode = 0;
    if (orvane::testsupport::creates(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, ::mode_t);
        va_end(arguments);
    }
    return orvane::testsupport::openAtAndNote(directory, path, flags, mode);
}

int openat64(int directory, const char* path, int flags, ...) {
    ::mode_t mode = 0;
    if (orvane::testsupport::creates(flags)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, ::mode_t);
        va_end(arguments);
    }
    return orvane::testsupport::openAtAndNote(directory, path, flags, mode);
}

int mkdirat(int directory, const char* path, ::mode_t mode) {
    const long result = ::syscall(SYS_mkdirat, directory, path, mode);
    orvane::testsupport::note(orvane::testsupport::SystemCallKind::mkdirat, directory, path, 0, mode, result);
    return static_cast<int>(result);
}

int fsync(int fd) {
    const long result = ::syscall(SYS_fsync, fd);
    orvane::testsupport::note(orvane::testsupport::SystemCallKind::fsync, fd, nullptr, 0, 0, result);
    return static_cast<int>(result);
}

int fchmod(int fd, ::mode_t mode) {
    const long result = ::syscall(SYS_fchmod, fd, mode);
    orvane::testsupport::note(orvane::testsupport::SystemCallKind::fchmod, fd, nullptr, 0, mode, result);
    return static_cast<int>(result);
}

} // extern "C"
