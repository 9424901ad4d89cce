#include "brannoch/supervisor/RestartBudget.h"

#include "shared/MemorySupervisorDirectory.h"
#include "shared/UniqueFd.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brannoch {

namespace {

// The stored time: decimal digits (an optional sign first) and one line feed, nothing else.
std::optional<std::int64_t> parseBudgetTime(std::string_view text) {
    if (!text.ends_with('\n'))
        return std::nullopt;
    text.remove_suffix(1);
    if (text.empty())
        return std::nullopt;
    std::string_view digits = text;
    if (digits.front() == '+' || digits.front() == '-')
        digits.remove_prefix(1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    // from_chars takes a leading minus but not a plus.
    if (text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

bool isRelaunchAllowed(int fd, const struct stat& status, std::int64_t nowSeconds) {
    if (status.st_size == 0)
        return true;
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    if (::read(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return false;
    const auto last = parseBudgetTime(text);
    return last && *last >= 1 && nowSeconds >= *last && nowSeconds - *last >= RestartBudget::kMinimumIntervalSeconds;
}

bool recordRelaunch(int fd, int directory, std::int64_t nowSeconds) {
    const std::string text = std::to_string(nowSeconds) + "\n";
    return ::ftruncate(fd, 0) == 0 && ::pwrite(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()) &&
           ::fsync(fd) == 0 && ::fsync(directory) == 0;
}

// Opens the budget file, creating it empty when missing. A file created here gets mode 0600 whatever the umask, since
// any other mode would refuse every later relaunch.
orvane::UniqueFd openBudgetFile(int folder, const std::string& name) {
    orvane::UniqueFd created(::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (created) {
        if (::fchmod(created.get(), 0600) != 0)
            return orvane::UniqueFd();
        return created;
    }
    if (errno != EEXIST)
        return created;
    return orvane::UniqueFd(::openat(folder, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
}

// Holds the exclusive lock for as long as it lives; the lock goes before the descriptor is closed.
class BudgetLock {
public:
    explicit BudgetLock(int fd) : fd_(fd) {
        int result = 0;
        do {
            result = ::flock(fd_, LOCK_EX);
        } while (result != 0 && errno == EINTR);
        locked_ = result == 0;
    }
    ~BudgetLock() {
        if (locked_)
            ::flock(fd_, LOCK_UN);
    }
    BudgetLock(const BudgetLock&) = delete;
    BudgetLock& operator=(const BudgetLock&) = delete;
    bool locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

} // namespace

bool RestartBudget::consumeRestartBudget(const std::filesystem::path& directory, std::int64_t nowSeconds) {
    if (nowSeconds < 1)
        return false;
    orvane::UniqueFd folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder)
        return false;
    const std::string name(orvane::MemorySupervisorDirectory::kRestartBudgetFileName);
    orvane::UniqueFd fd = openBudgetFile(folder.get(), name);
    if (!fd)
        return false;
    struct stat status {};
    if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::getuid() ||
        status.st_nlink != 1 || (status.st_mode & 07777) != 0600 ||
        status.st_size > static_cast<off_t>(kMaximumFileBytes))
        return false;
    BudgetLock lock(fd.get());
    if (!lock.locked())
        return false;
    // Another helper may have recorded a relaunch between our status check and the lock.
    if (::fstat(fd.get(), &status) != 0 || status.st_size > static_cast<off_t>(kMaximumFileBytes))
        return false;
    if (!isRelaunchAllowed(fd.get(), status, nowSeconds))
        return false;
    return recordRelaunch(fd.get(), folder.get(), nowSeconds);
}

} // namespace brannoch
