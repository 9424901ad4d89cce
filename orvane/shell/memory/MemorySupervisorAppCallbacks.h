#pragma once

#include "concurrency/Clocks.h"
#include "orvane/diagnostics/evidence/MemorySafetyVocabulary.h"
#include "orvane/shell/memory/MemorySupervisorFinalizationGate.h"
#include "platform/ipc/SupervisorEndpoints.h"
#include "shared/MemorySupervisorPressureLevel.h"

#include <functional>
#include <memory>
#include <string>

namespace orvane {
namespace concurrency {
class Executor;
}

// What the application exports to its supervisor helper. Calls arrive on the connection's thread; each one that
// names this run's generation is handed to the main thread and answered from there, exactly once. A wrong
// generation, an unknown pressure level or an event the helper may not send is answered false at once.
class MemorySupervisorAppCallbacks final : public platform::SupervisorApp {
public:
    using PressureHandler = std::function<void(MemorySupervisorPressureLevel)>;
    using FinalizationHandler = std::function<bool(bool enforceDeadline)>;
    using HealthHandler = std::function<void(MemorySafetyDiagnosticAction)>;

    // How long after its arrival the main thread may still answer a termination request. Later, the helper has given
    // up on it already, and no answer at all is the honest one.
    static constexpr auto kFinalizationAnswerWindow = std::chrono::seconds(15);

    struct Handlers {
        PressureHandler pressure;
        FinalizationHandler finalization;
        HealthHandler health; // may be empty
    };

    MemorySupervisorAppCallbacks(std::string generation, Handlers handlers, concurrency::Executor& main,
                                 concurrency::Clocks& clocks);

    MemorySupervisorFinalizationGate& finalizationGate() { return *gate_; }

    void applyPressure(std::int64_t level, std::string generation, platform::SupervisorBoolReply reply) override;
    void reportMonitorHealth(std::string event, std::string generation, platform::SupervisorBoolReply reply) override;
    void prepareForTermination(std::string generation, bool enforceDeadline,
                               platform::SupervisorBoolReply reply) override;

private:
    const std::string generation_;
    const Handlers handlers_;
    concurrency::Executor& main_;
    concurrency::Clocks& clocks_;
    const std::shared_ptr<MemorySupervisorFinalizationGate> gate_;
};

} // namespace orvane
