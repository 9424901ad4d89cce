#include "tests/support/X11ExtensionHider.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace orvane::testsupport {

namespace {

constexpr std::uint8_t kQueryExtensionOpcode = 98;
constexpr std::uint8_t kErrorType = 0;
constexpr std::uint8_t kReplyType = 1;
constexpr std::uint8_t kGenericEventType = 35;
// Every unit the server sends is at least this long; replies and generic events say how much more follows.
constexpr std::size_t kServerUnit = 32;
// As many descriptors as libxcb passes with one message.
constexpr int kMostDescriptors = 16;
constexpr const char* kSocketFolder = "/tmp/.X11-unix";
// Display numbers tried for the relay's own display, clear of those Xvfb picks first.
constexpr int kFirstDisplay = 600;
constexpr int kLastDisplay = 999;

std::size_t padded(std::size_t length) {
    return (length + 3) & ~std::size_t{3};
}

std::uint16_t card16(const std::string& bytes, std::size_t at, bool littleEndian) {
    const auto low = static_cast<std::uint8_t>(bytes[at]), high = static_cast<std::uint8_t>(bytes[at + 1]);
    return littleEndian ? static_cast<std::uint16_t>(low | high << 8) : static_cast<std::uint16_t>(high | low << 8);
}

std::uint32_t card32(const std::string& bytes, std::size_t at, bool littleEndian) {
    const std::uint32_t first = card16(bytes, at, littleEndian), second = card16(bytes, at + 2, littleEndian);
    return littleEndian ? first | second << 16 : second | first << 16;
}

// Bytes and descriptors waiting to go to one side; the descriptors leave with the next bytes sent.
struct Outgoing {
    std::string bytes;
    std::vector<int> descriptors;

    void closeDescriptors() {
        for (int fd : descriptors)
            ::close(fd);
        descriptors.clear();
    }
};

// Reads what a side sent (and the descriptors it passed); 0 at its end, -1 when nothing was ready or it failed.
ssize_t receive(int fd, std::string& into, std::vector<int>& descriptors) {
    char buffer[65536];
    iovec part{buffer, sizeof buffer};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostDescriptors)];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t got = ::recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    if (got <= 0)
        return got;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header))
        if (header->cmsg_level == SOL_SOCKET && header->cmsg_type == SCM_RIGHTS) {
            const auto count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
            const auto* passed = reinterpret_cast<const int*>(CMSG_DATA(header));
            descriptors.insert(descriptors.end(), passed, passed + count);
        }
    into.assign(buffer, static_cast<std::size_t>(got));
    return got;
}

// Sends what it can without waiting; false when the side is gone.
bool sendSome(int fd, Outgoing& out) {
    while (!out.bytes.empty()) {
        iovec part{out.bytes.data(), out.bytes.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMostDescriptors)];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const auto passing = std::min<std::size_t>(out.descriptors.size(), kMostDescriptors);
        if (passing > 0) {
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(sizeof(int) * passing);
            cmsghdr* header = CMSG_FIRSTHDR(&message);
            header->cmsg_level = SOL_SOCKET;
            header->cmsg_type = SCM_RIGHTS;
            header->cmsg_len = CMSG_LEN(sizeof(int) * passing);
            std::memcpy(CMSG_DATA(header), out.descriptors.data(), sizeof(int) * passing);
        }
        const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
        if (sent < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
        std::for_each(out.descriptors.begin(), out.descriptors.begin() + static_cast<std::ptrdiff_t>(passing), ::close);
        out.descriptors.erase(out.descriptors.begin(), out.descriptors.begin() + static_cast<std::ptrdiff_t>(passing));
        out.bytes.erase(0, static_cast<std::size_t>(sent));
    }
    return true;
}

// Whether the lock file names a process that no longer runs (a run that crashed left it), as X servers judge one.
bool lockHolderEnded(const std::string& lock) {
    const int file = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return false;
    char text[16] = {};
    const auto got = ::read(file, text, sizeof text - 1);
    ::close(file);
    const long pid = got > 0 ? std::strtol(text, nullptr, 10) : 0;
    return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

int unixSocket() {
    return ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

sockaddr_un socketAddress(const std::string& path, bool abstract) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte, and the rest of it is the path.
    std::memcpy(address.sun_path + (abstract ? 1 : 0), path.data(), std::min(path.size(), sizeof address.sun_path - 2));
    return address;
}

socklen_t abstractLength(const std::string& path) {
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
}

} // namespace

// One client's connection and the relay's own connection to the server for it. What the client sends passes as it
// came, read as it goes for the QueryExtension requests; what the server sends is held only until a unit's head
// shows whether it answers one of those.
struct X11ExtensionHider::Relay {
    int client = -1;
    int server = -1;
    bool littleEndian = true;

    bool clientSetUp = false;
    std::string fromClient;
    // Bytes of a request already read for what it is, to pass without another look.
    std::size_t clientRest = 0;
    std::uint16_t sequence = 0;
    // The requests (by sequence number) that asked for a hidden extension, until their reply passes.
    std::set<std::uint16_t> hiddenQueries;

    bool serverSetUp = false;
    std::string fromServer;
    std::size_t serverRest = 0;

    Outgoing toServer;
    Outgoing toClient;

    ~Relay() {
        toServer.closeDescriptors();
        toClient.closeDescriptors();
        ::close(client);
        ::close(server);
    }

    void fromTheClient(const std::string& bytes, const std::vector<std::string>& hidden) {
        toServer.bytes += bytes;
        const auto passed = std::min(clientRest, bytes.size());
        clientRest -= passed;
        fromClient.append(bytes, passed);
        while (readRequest(hidden)) {
        }
    }

    // Reads one unit off the head of the client's stream; false when its head has not all come yet.
    bool readRequest(const std::vector<std::string>& hidden) {
        if (!clientSetUp) {
            if (fromClient.size() < 12)
                return false;
            littleEndian = fromClient[0] == 'l';
            clientSetUp = true;
            skipClient(12 + padded(card16(fromClient, 6, littleEndian)) + padded(card16(fromClient, 8, littleEndian)));
            return true;
        }
        if (fromClient.size() < 4)
            return false;
        std::size_t length = 4 * std::size_t{card16(fromClient, 2, littleEndian)};
        if (length == 0) { // BIG-REQUESTS: the length follows the head
            if (fromClient.size() < 8)
                return false;
            length = 4 * std::size_t{card32(fromClient, 4, littleEndian)};
        }
        const auto opcode = static_cast<std::uint8_t>(fromClient[0]);
        if (opcode == kQueryExtensionOpcode && fromClient.size() < length)
            return false;
        ++sequence;
        if (opcode == kQueryExtensionOpcode && length >= 8) {
            const std::string name =
                fromClient.substr(8, std::min<std::size_t>(card16(fromClient, 4, littleEndian), length - 8));
            if (std::ranges::find(hidden, name) != hidden.end())
                hiddenQueries.insert(sequence);
        }
        skipClient(std::max<std::size_t>(length, 4));
        return true;
    }

    void skipClient(std::size_t length) {
        const auto present = std::min(length, fromClient.size());
        fromClient.erase(0, present);
        clientRest = length - present;
    }

    void fromTheServer(const std::string& bytes) {
        const auto passed = std::min(serverRest, bytes.size());
        serverRest -= passed;
        toClient.bytes.append(bytes, 0, passed);
        fromServer.append(bytes, passed);
        while (passUnit()) {
        }
    }

    // Passes one unit of the server's stream to the client, the answer to a hidden extension's query changed to
    // "absent"; false when its head has not all come yet.
    bool passUnit() {
        std::size_t length = 0;
        if (!serverSetUp) {
            if (fromServer.size() < 8)
                return false;
            serverSetUp = true;
            length = 8 + 4 * std::size_t{card16(fromServer, 6, littleEndian)};
        } else {
            if (fromServer.size() < kServerUnit)
                return false;
            const auto type = static_cast<std::uint8_t>(fromServer[0] & 0x7f);
            length = kServerUnit;
            if (type == kReplyType || type == kGenericEventType)
                length += 4 * std::size_t{card32(fromServer, 4, littleEndian)};
            if ((type == kReplyType || type == kErrorType) &&
                hiddenQueries.erase(card16(fromServer, 2, littleEndian)) > 0 && type == kReplyType)
                std::fill(fromServer.begin() + 8, fromServer.begin() + 12, '\0'); // present, opcode, event, error
        }
        const auto present = std::min(length, fromServer.size());
        toClient.bytes.append(fromServer, 0, present);
        fromServer.erase(0, present);
        serverRest = length - present;
        return true;
    }
};

std::expected<std::unique_ptr<X11ExtensionHider>, std::string>
X11ExtensionHider::start(const std::string& server, std::vector<std::string> hidden) {
    if (server.size() < 2 || server[0] != ':')
        return std::unexpected("not a local display: " + server);
    std::unique_ptr<X11ExtensionHider> hider(new X11ExtensionHider());
    hider->hidden_ = std::move(hidden);
    hider->serverSocketPath_ = std::string(kSocketFolder) + "/X" + server.substr(1, server.find('.') - 1);
    ::mkdir(kSocketFolder, 01777);
    // A display number is taken as X servers take one: its lock file made first, so that no server picks it meanwhile.
    for (int number = kFirstDisplay; number <= kLastDisplay && hider->name_.empty(); ++number) {
        const std::string lock = "/tmp/.X" + std::to_string(number) + "-lock";
        if (lockHolderEnded(lock))
            ::unlink(lock.c_str());
        const int lockFile = ::open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
        if (lockFile < 0)
            continue;
        char pid[16];
        const int written = std::snprintf(pid, sizeof pid, "%10d\n", static_cast<int>(::getpid()));
        (void)!::write(lockFile, pid, static_cast<std::size_t>(written));
        ::close(lockFile);
        const std::string path = std::string(kSocketFolder) + "/X" + std::to_string(number);
        const int abstract = unixSocket();
        const auto abstractAddress = socketAddress(path, true);
        if (::bind(abstract, reinterpret_cast<const sockaddr*>(&abstractAddress), abstractLength(path)) != 0) {
            ::close(abstract);
            ::unlink(lock.c_str());
            continue;
        }
        ::unlink(path.c_str()); // a stale one: the lock was free
        const int named = unixSocket();
        const auto namedAddress = socketAddress(path, false);
        if (::bind(named, reinterpret_cast<const sockaddr*>(&namedAddress), sizeof namedAddress) != 0) {
            ::close(named);
            ::close(abstract);
            ::unlink(lock.c_str());
            continue;
        }
        ::listen(abstract, 64);
        ::listen(named, 64);
        hider->abstractListener_ = abstract;
        hider->listener_ = named;
        hider->socketPath_ = path;
        hider->lockPath_ = lock;
        hider->name_ = ":" + std::to_string(number);
    }
    if (hider->name_.empty())
        return std::unexpected("no free display number for the extension hider");
    if (::pipe2(hider->stopPipe_, O_CLOEXEC) != 0)
        return std::unexpected(std::string("cannot make a pipe: ") + std::strerror(errno));
    hider->thread_ = std::thread([raw = hider.get()] { raw->serve(); });
    return hider;
}

X11ExtensionHider::~X11ExtensionHider() {
    if (thread_.joinable()) {
        (void)!::write(stopPipe_[1], "x", 1);
        thread_.join();
    }
    for (int fd : {listener_, abstractListener_, stopPipe_[0], stopPipe_[1]})
        if (fd >= 0)
            ::close(fd);
    if (!socketPath_.empty())
        ::unlink(socketPath_.c_str());
    if (!lockPath_.empty())
        ::unlink(lockPath_.c_str());
}

void X11ExtensionHider::serve() {
    std::vector<std::unique_ptr<Relay>> relays;
    const auto accept = [&](int listener) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client < 0)
            return;
        const int server = unixSocket();
        const auto address = socketAddress(serverSocketPath_, false);
        if (::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(server);
            ::close(client);
            return;
        }
        ::fcntl(server, F_SETFL, ::fcntl(server, F_GETFL) | O_NONBLOCK);
        auto relay = std::make_unique<Relay>();
        relay->client = client;
        relay->server = server;
        relays.push_back(std::move(relay));
    };
    for (;;) {
        std::vector<pollfd> watched{{stopPipe_[0], POLLIN, 0}, {listener_, POLLIN, 0}, {abstractListener_, POLLIN, 0}};
        for (const auto& relay : relays) {
            watched.push_back({relay->client, short(POLLIN | (relay->toClient.bytes.empty() ? 0 : POLLOUT)), 0});
            watched.push_back({relay->server, short(POLLIN | (relay->toServer.bytes.empty() ? 0 : POLLOUT)), 0});
        }
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (watched[0].revents)
            return;
        std::vector<std::unique_ptr<Relay>> kept;
        for (std::size_t index = 0; index < relays.size(); ++index) {
            auto& relay = *relays[index];
            const auto clientEvents = watched[3 + 2 * index].revents;
            const auto serverEvents = watched[4 + 2 * index].revents;
            bool open = true;
            std::string bytes;
            if (clientEvents & (POLLIN | POLLHUP | POLLERR)) {
                const auto got = receive(relay.client, bytes, relay.toServer.descriptors);
                open = got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR));
                if (got > 0)
                    relay.fromTheClient(bytes, hidden_);
            }
            if (open && (serverEvents & (POLLIN | POLLHUP | POLLERR))) {
                const auto got = receive(relay.server, bytes, relay.toClient.descriptors);
                open = got > 0 || (got < 0 && (errno == EAGAIN || errno == EINTR));
                if (got > 0)
                    relay.fromTheServer(bytes);
            }
            // What one side sent before it went still reaches the other, as far as it takes it at once.
            const bool delivered = sendSome(relay.server, relay.toServer) && sendSome(relay.client, relay.toClient);
            if (open && delivered)
                kept.push_back(std::move(relays[index]));
        }
        relays = std::move(kept);
        for (const auto& listener : {watched[1], watched[2]})
            if (listener.revents & POLLIN)
                accept(listener.fd);
    }
}

} // namespace orvane::testsupport
