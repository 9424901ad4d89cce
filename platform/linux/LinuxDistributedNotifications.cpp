/*
 * Lets copies of the application exchange notification names. The first addObserver call binds a
 * socket and starts one listener thread, which waits in poll on that socket and a wake pipe,
 * accepts one connection at a time and hands it to receive. A message is a 32-bit length in this
 * machine's byte order, followed by that many name bytes. receive matches the name against
 * observers_ under mutex_ and queues each matching handler on the main executor. post lists the
 * folder, connects to each .sock file and writes the same framing; the destructor wakes and joins
 * the listener before closing anything.
 */
#include "platform/linux/LinuxDistributedNotifications.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvane::platform::linux_host {

namespace {

// Bounds each blocking send or recv on a connection, so a stalled peer holds the single listener
// thread or a poster only briefly per call.
constexpr int kIoTimeoutMs = 500;

void setTimeouts(int fd) {
    // The whole timeout goes into the microsecond field with zero seconds, e.g. 500 ms gives {0,
    // 500000}; this form only fits timeouts below one second.
    timeval timeout{0, kIoTimeoutMs * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

bool makeAddress(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    auto text = path.string();
    // sun_path must hold the text plus its terminating zero, so a path as long as the field or
    // longer is refused rather than cut short; with Linux's 108-byte field, 107 characters is the
    // longest usable path.
    if (text.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

// Loops because send on a stream may take only part of the buffer; EINTR retries, while an error,
// a timeout or a zero return gives false. MSG_NOSIGNAL turns a closed peer into an EPIPE error
// instead of a SIGPIPE.
bool sendAll(int fd, const void* data, std::size_t size) {
    auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        auto n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A peer that closes early (recv returns 0) or a receive timeout fails the whole read, so a partly
// filled buffer is never reported as success.
bool receiveAll(int fd, void* data, std::size_t size) {
    auto* bytes = static_cast<char*>(data);
    while (size > 0) {
        auto n = ::recv(fd, bytes, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

LinuxDistributedNotifications::LinuxDistributedNotifications(concurrency::Executor& main, Options options)
    : main_(main), options_(std::move(options)) {
    // The -1 default from Options means "not set" and is replaced by the real uid that receive
    // compares peers against.
    if (options_.acceptedUid == static_cast<uid_t>(-1))
        options_.acceptedUid = ::getuid();
    if (options_.directory.empty())
        options_.directory = defaultDirectory();
}

// Clearing alive_ first makes any Subscription cancelled from now on return without touching
// mutex_ or observers_.
LinuxDistributedNotifications::~LinuxDistributedNotifications() {
    *alive_ = false;
    if (listener_.joinable()) {
        char byte = 0;
        // One byte on the wake pipe makes the listener's untimed poll report fds[1] and return, so
        // join does not wait forever.
        [[maybe_unused]] auto n = ::write(wakePipe_[1], &byte, 1);
        listener_.join();
    }
    // listenFd_ is only set once startListening succeeded; unlinking the file keeps it out of
    // later posts' folder scans.
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        ::unlink(socketPath_.c_str());
    }
    for (int fd : wakePipe_)
        if (fd >= 0)
            ::close(fd);
}

std::filesystem::path LinuxDistributedNotifications::defaultDirectory() {
    // Only an absolute XDG_RUNTIME_DIR is used; otherwise uid 1000, for example, gets
    // /tmp/orvane-notifications-1000.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/')
        return std::filesystem::path(runtime) / "orvane-notifications";
    return std::filesystem::path("/tmp") / ("orvane-notifications-" + std::to_string(::getuid()));
}

// The folder must be ours alone: a folder another user could write would let that user plant sockets.
bool LinuxDistributedNotifications::ensureDirectory() {
    // EEXIST is accepted so an existing folder goes through the same check below.
    if (::mkdir(options_.directory.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat status {};
    // lstat rather than stat, so a symbolic link in place of the folder fails S_ISDIR instead of
    // being followed.
    if (::lstat(options_.directory.c_str(), &status) != 0)
        return false;
    // The owner must be the real uid and no group or other bit may be set: 0700 passes, 0750
    // fails. A wrong mode is refused, not repaired.
    return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() && (status.st_mode & 077) == 0;
}

bool LinuxDistributedNotifications::startListening() {
    // Called under mutex_ from addObserver; once listenFd_ is set, later calls return at once, so
    // one socket and one thread serve all observers.
    if (listenFd_ >= 0)
        return true;
    if (!ensureDirectory())
        return false;
    static std::atomic<unsigned> counter{0};
    // The counter is shared by every instance in the process, so names like 4242-0.sock and
    // 4242-1.sock never collide within one process.
    socketPath_ = options_.directory / (std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".sock");
    sockaddr_un address{};
    if (!makeAddress(socketPath_, address))
        return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ::unlink(socketPath_.c_str());
    // The path was unlinked first because bind fails when a file already sits there. Any failure
    // here closes the socket and removes a file bind may have made.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        ::pipe2(wakePipe_, O_CLOEXEC) != 0) {
        ::close(fd);
        ::unlink(socketPath_.c_str());
        return false;
    }
    ::chmod(socketPath_.c_str(), 0600);
    // Set before the thread starts, since listen reads listenFd_ without the lock.
    listenFd_ = fd;
    listener_ = std::thread([this] { listen(); });
    return true;
}

void LinuxDistributedNotifications::listen() {
    for (;;) {
        // Rebuilt each pass because poll writes revents into the array.
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Any event on the wake pipe, POLLHUP included, ends the loop.
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            int connection = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection >= 0) {
                // Handled inline, so a slow sender delays the next connection.
                receive(connection);
                ::close(connection);
            }
        }
    }
}

void LinuxDistributedNotifications::receive(int connection) {
    ucred peer{};
    socklen_t length = sizeof peer;
    // SO_PEERCRED gives the connecting process's uid, checked before any byte is read; each
    // refusal adds one to refused_.
    if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != options_.acceptedUid) {
        ++refused_;
        return;
    }
    setTimeouts(connection);
    std::uint32_t size = 0;
    // The length is checked before any buffer is sized from it, so a peer cannot force a large
    // allocation; zero is refused too.
    if (!receiveAll(connection, &size, sizeof size) || size == 0 || size > kMaximumDistributedNotificationNameBytes) {
        ++refused_;
        return;
    }
    std::string name(size, '\0');
    // An embedded zero byte refuses the name.
    if (!receiveAll(connection, name.data(), size) || name.find('\0') != std::string::npos) {
        ++refused_;
        return;
    }
    std::lock_guard lock(mutex_);
    for (auto& [id, observer] : observers_) {
        if (observer.name != name)
            continue;
        // Handlers are posted, not called, so they run on main; the weak pointer skips an observer
        // removed before the task runs.
        main_.post([weak = std::weak_ptr<Handler>(observer.handler), name] {
            if (auto handler = weak.lock())
                (*handler)(name);
        });
    }
}

std::expected<concurrency::Subscription, DistributedNotificationError>
LinuxDistributedNotifications::addObserver(std::string name, Handler handler) {
    // mutex_ is held across startListening so concurrent first calls create one listener; a setup
    // failure adds no observer.
    std::lock_guard lock(mutex_);
    if (!startListening())
        return std::unexpected(DistributedNotificationError::unavailable);
    // Ids start at 1 and only grow, so a cancelled id is never reused.
    auto id = nextId_++;
    observers_.emplace(id, Observer{std::move(name), std::make_shared<Handler>(std::move(handler))});
    // Does nothing if the center is gone (weak pointer expired) or being destroyed (flag false);
    // otherwise erases this id under mutex_.
    return concurrency::Subscription([this, id, alive = std::weak_ptr<bool>(alive_)] {
        auto lock = alive.lock();
        if (!lock || !*lock)
            return;
        std::lock_guard guard(mutex_);
        observers_.erase(id);
    });
}

// Returns false for an unsendable name, a folder failing ensureDirectory or an unlistable folder;
// a failed socket() call also stops with false. Otherwise true once every listed socket was tried,
// whether or not any took the message.
bool LinuxDistributedNotifications::post(const std::string& name) {
    if (!isSendableDistributedNotificationName(name))
        return false;
    if (!ensureDirectory())
        return false;
    DIR* directory = ::opendir(options_.directory.c_str());
    if (!directory)
        return false;
    std::vector<std::filesystem::path> sockets;
    while (auto* entry = ::readdir(directory)) {
        std::string_view file(entry->d_name);
        // Only names longer than the suffix count, e.g. 4242-0.sock but not a bare .sock; the
        // poster's own socket is included, so it receives its own posts.
        if (file.size() > 5 && file.ends_with(".sock"))
            sockets.push_back(options_.directory / std::string(file));
    }
    ::closedir(directory);

    auto size = static_cast<std::uint32_t>(name.size());
    for (const auto& path : sockets) {
        sockaddr_un address{};
        if (!makeAddress(path, address))
            continue;
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        setTimeouts(fd);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            // A socket nobody listens on is left over from a copy that crashed.
            if (errno == ECONNREFUSED)
                ::unlink(path.c_str());
            ::close(fd);
            continue;
        }
        // The name is sent only after the whole 4-byte prefix went out; a failure moves on to the
        // next socket.
        if (sendAll(fd, &size, sizeof size))
            sendAll(fd, name.data(), name.size());
        ::close(fd);
    }
    return true;
}

} // namespace orvane::platform::linux_host
