#pragma once

// A relay between the code under test and a message bus that, once, closes the code's connection where a chosen
// message would have reached it (tests/support/programs/bus_connection_dropper.py): the service has done what was
// asked, and the answer never arrives, as when a connection is lost at the worst moment. Stopped when the object goes.

#include "tests/support/TemporaryDirectory.h"

#include <expected>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::testsupport {

class BusConnectionDropper {
public:
    // `rule`: "reply:MEMBER" drops the connection instead of passing on the answer to the first call of MEMBER;
    // "signal:MEMBER" instead of passing on the first signal MEMBER.
    [[nodiscard]] static std::expected<std::unique_ptr<BusConnectionDropper>, std::string>
    start(const std::string& busAddress, const std::string& rule);
    ~BusConnectionDropper();
    BusConnectionDropper(const BusConnectionDropper&) = delete;
    BusConnectionDropper& operator=(const BusConnectionDropper&) = delete;

    // "unix:path=…": the address clients connect to instead of the bus's.
    const std::string& address() const { return address_; }
    // How many connections it closed so far (at most one).
    std::size_t connectionsDropped() const;
    // The members of the method calls the clients sent, in order.
    std::vector<std::string> callsSent() const;

private:
    BusConnectionDropper() = default;
    std::vector<std::string> lines(const std::string& file) const;

    TemporaryDirectory folder_;
    std::string address_;
    pid_t pid_ = -1;
};

} // namespace orvane::testsupport
