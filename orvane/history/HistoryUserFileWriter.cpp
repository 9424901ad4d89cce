#include "orvane/history/HistoryUserFileWriter.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orvane {
namespace {

// Closes the descriptor and, unless kept, removes the temporary file it belongs to.
struct HistoryTemporaryExport {
    int directory = -1;
    int descriptor = -1;
    std::string name;
    bool kept = false;

    ~HistoryTemporaryExport() {
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        if (!kept && !name.empty()) {
            ::unlinkat(directory, name.c_str(), 0);
        }
        if (directory >= 0) {
            ::close(directory);
        }
    }
};

bool historyWriteAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string historyTemporaryName(const std::string& target, int attempt) {
    return "." + target + ".tavrin-export-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
}

} // namespace

bool writeHistoryUserFileAtomically(const std::filesystem::path& file, std::string_view bytes) {
    const std::string target = file.filename().string();
    if (target.empty() || target == "." || target == "..") {
        return false;
    }
    const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    HistoryTemporaryExport temporary;
    temporary.directory = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (temporary.directory < 0) {
        return false;
    }
    struct stat existing {};
    std::optional<::mode_t> keptMode;
    if (::fstatat(temporary.directory, target.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISREG(existing.st_mode)) {
            return false;
        }
        keptMode = existing.st_mode & 0777;
    }
    for (int attempt = 0; attempt < 16 && temporary.descriptor < 0; ++attempt) {
        const std::string name = historyTemporaryName(target, attempt);
        temporary.descriptor =
            ::openat(temporary.directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (temporary.descriptor >= 0) {
            temporary.name = name;
        } else if (errno != EEXIST) {
            return false;
        }
    }
    if (temporary.descriptor < 0) {
        return false;
    }
    // The file that gets replaced keeps who may read it: an export over a private file stays private. Set before the
    // first byte, so the text is never readable by more than that.
    if (keptMode && ::fchmod(temporary.descriptor, *keptMode) != 0) {
        return false;
    }
    if (!historyWriteAll(temporary.descriptor, bytes) || ::fsync(temporary.descriptor) != 0) {
        return false;
    }
    const int closed = ::close(std::exchange(temporary.descriptor, -1));
    if (closed != 0 ||
        ::renameat(temporary.directory, temporary.name.c_str(), temporary.directory, target.c_str()) != 0) {
        return false;
    }
    temporary.kept = true;
    // The new name reaches the disk with the folder; a failure here leaves the complete file in place.
    ::fsync(temporary.directory);
    return true;
}

} // namespace orvane
