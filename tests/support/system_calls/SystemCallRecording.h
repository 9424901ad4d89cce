#pragma once

// Sees the file system calls a test makes through the code under test: creation modes and fsyncs leave nothing on
// disk a test could inspect afterwards. Linking this library into a test binary puts its own openat, mkdirat, fsync
// and fchmod in front of the C library's for the whole binary; they pass every call straight to the kernel and note
// it only while a recording is active, and only for the thread that started it.

#include <filesystem>
#include <sys/types.h>
#include <vector>

namespace orvane::testsupport {

enum class SystemCallKind { openat, mkdirat, fsync, fchmod };

struct SystemCall {
    SystemCallKind kind;
    // openat and mkdirat: the folder's path joined with the name as passed; fsync and fchmod: the item's path.
    std::filesystem::path path;
    int flags = 0;     // openat
    ::mode_t mode = 0; // openat that creates (exactly what the caller passed), mkdirat, fchmod
    bool succeeded = false;
};

// Records the calls of the constructing thread until destroyed. One recording at a time.
class SystemCallRecording {
public:
    SystemCallRecording();
    ~SystemCallRecording();
    SystemCallRecording(const SystemCallRecording&) = delete;
    SystemCallRecording& operator=(const SystemCallRecording&) = delete;

    std::vector<SystemCall> calls() const;
};

// The openat calls that created or could create a file (O_CREAT or O_TMPFILE).
std::vector<SystemCall> creatingOpens(const std::vector<SystemCall>& calls);
// Paths of folders made by a successful mkdirat that no later successful fsync of their parent made durable.
std::vector<std::filesystem::path> foldersNotMadeDurable(const std::vector<SystemCall>& calls);

} // namespace orvane::testsupport
