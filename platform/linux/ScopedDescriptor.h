#pragma once

#include <unistd.h>
#include <utility>

namespace orvane::platform::linux_host {

// Owns one open file descriptor and closes it when destroyed. Move-only; -1 means "none".
class ScopedDescriptor {
public:
    ScopedDescriptor() = default;
    explicit ScopedDescriptor(int fd) : fd_(fd) {}
    ScopedDescriptor(ScopedDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    ScopedDescriptor& operator=(ScopedDescriptor&& other) noexcept {
        if (this != &other) {
            close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
    ~ScopedDescriptor() { close(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Gives up ownership without closing.
    int release() { return std::exchange(fd_, -1); }

private:
    void close() {
        if (fd_ >= 0)
            ::close(fd_); // nothing useful can be done about a failed close of a descriptor we only read through
    }

    int fd_ = -1;
};

} // namespace orvane::platform::linux_host
