#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::testsupport {

// A client on 127.0.0.1 that sends exactly the bytes it is given (malformed requests included) and never blocks:
// the test keeps driving its virtual time while it waits for the server's answer.
class RawLoopbackClient {
public:
    explicit RawLoopbackClient(std::uint16_t port);
    ~RawLoopbackClient();
    RawLoopbackClient(const RawLoopbackClient&) = delete;
    RawLoopbackClient& operator=(const RawLoopbackClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    // Sends all of `bytes` (waiting for room when the socket is full); false when the connection broke.
    bool send(std::string_view bytes);
    // Half-closes: the server's next read finds the end of the stream.
    void finishSending();
    // Reads what has arrived; true once the server has closed the connection (or reset it).
    bool poll();
    const std::string& received() const { return received_; }

private:
    int fd_ = -1;
    bool closed_ = false;
    std::string received_;
};

} // namespace orvane::testsupport
