#pragma once

#include <unistd.h>

#include <utility>

namespace orvane {

// Owns one open file descriptor of the supervisor's private files and closes it when destroyed. Move-only; -1 means
// none.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    void reset() {
        if (fd_ >= 0)
            ::close(fd_); // every write that matters was synchronised before; a failed close changes nothing
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

} // namespace orvane
