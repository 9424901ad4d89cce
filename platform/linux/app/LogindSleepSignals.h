#pragma once

#include "platform/linux/SleepSignalSource.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>

struct sd_bus;
struct sd_bus_slot;

namespace orvane::platform::linux_host {

// The login manager's announcements of suspend and resume: the "PrepareForSleep" signal of org.freedesktop.login1 on
// the system bus (true before the machine sleeps, false once it woke), heard on a thread of its own. Only signals
// sent by the owner of the manager's bus name count, so another client of the bus cannot fake a sleep.
class LogindSleepSignals final : public SleepSignalSource {
public:
    static constexpr const char* kManagerBusName = "org.freedesktop.login1";

    struct Options {
        // The bus to listen on; none: the system bus (DBUS_SYSTEM_BUS_ADDRESS, else its standard socket).
        std::optional<std::string> busAddress = std::nullopt;
        // Whose signals count; none: anyone's.
        std::optional<std::string> sender = std::string(kManagerBusName);
    };

    // Listening from now on; why not, when there is no bus to listen on.
    [[nodiscard]] static std::expected<std::unique_ptr<LogindSleepSignals>, std::string>
    listen(Options options, SleepSignalListener listener);
    // The system bus's signals, or none without a system bus: a starter for the workspace.
    static std::unique_ptr<SleepSignalSource> listenOnSystemBus(SleepSignalListener listener);

    ~LogindSleepSignals() override;
    LogindSleepSignals(const LogindSleepSignals&) = delete;
    LogindSleepSignals& operator=(const LogindSleepSignals&) = delete;

private:
    LogindSleepSignals(sd_bus* bus, int stopEvent, SleepSignalListener listener);
    void run();

    sd_bus* bus_;
    sd_bus_slot* slot_ = nullptr;
    int stopEvent_;
    SleepSignalListener listener_;
    std::thread thread_;
};

} // namespace orvane::platform::linux_host
