#pragma once

#include "concurrency/Spawn.h"
#include "concurrency/Task.h"
#include "orvane/diagnostics/journal/HotkeyDiagnosticDetail.h"
#include "orvane/providers/RealtimeVivoraCaptureBridge.h"
#include "orvane/session/components/RealtimeCaptureSampleRoute.h"
#include "orvane/session/rules/PendingSessionStart.h"
#include "platform/Uuid.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace concurrency {
class Runtime;
} // namespace concurrency

class TranscriptionManager;

// The realtime bridge of the dictation that streams now: the bridge itself, the session it belongs to, the task that
// opens its streaming session on the relay, and the sample route that carries captured audio to it. A streaming
// dictation gets one bridge (once per session); any other model, and every teardown, cancels it and sends captured
// audio nowhere until the next streaming dictation attaches its own.
//
// Main-thread confined (the sample route alone is fed on the audio thread). Held by a shared pointer; the bootstrap
// holds it weakly.
class RealtimeBridgeHolder : public std::enable_shared_from_this<RealtimeBridgeHolder> {
public:
    // Records a trace event of the session: event name, details and a failure code when there is one.
    using Trace = std::function<void(std::string_view event, const platform::Uuid& sessionID, std::string_view details,
                                     std::optional<HotkeyDiagnosticDetail> failureCode)>;

    struct Dependencies {
        concurrency::Runtime& runtime;
        // Opens a dictation's streaming session; empty: dictations stream nothing and are transcribed in batch.
        RealtimeVivoraCaptureBridge::SessionFactory sessionFactory;
        std::shared_ptr<TranscriptionManager> transcriptionManager; // resolves the relay; none: no bridge opens
        Trace trace;
    };

    static std::shared_ptr<RealtimeBridgeHolder> make(Dependencies dependencies);
    ~RealtimeBridgeHolder();
    RealtimeBridgeHolder(const RealtimeBridgeHolder&) = delete;
    RealtimeBridgeHolder& operator=(const RealtimeBridgeHolder&) = delete;

    // The capture service's sample hook: captured audio goes to the bridge attached at that moment.
    RealtimeCaptureSampleRoute::SampleHook sampleHook() const;
    // A streaming dictation gets its own bridge (a second call for the same session changes nothing); any other
    // model, or no way to open a streaming session, tears the bridge down.
    void prepare(const PendingSessionStart& pending);
    // Ends the bridge, of the given session only when one is given.
    void tearDown(std::optional<platform::Uuid> sessionID);
    // Makes `bridge` (none: no bridge) the one of `sessionID`, with the task that opens its session, replacing and
    // cancelling what was held. `prepare` attaches what it makes here.
    void attach(std::optional<platform::Uuid> sessionID, std::shared_ptr<RealtimeVivoraCaptureBridge> bridge,
                std::optional<concurrency::TaskHandle<void>> bootstrap = std::nullopt);

    // The bridge of `sessionID`, none when another session (or none) streams.
    std::shared_ptr<RealtimeVivoraCaptureBridge> bridgeOf(const platform::Uuid& sessionID) const;
    const std::shared_ptr<RealtimeVivoraCaptureBridge>& bridge() const { return bridge_; }
    const std::optional<platform::Uuid>& sessionID() const { return sessionID_; }
    const std::optional<concurrency::TaskHandle<void>>& bootstrapTask() const { return bootstrapTask_; }

private:
    explicit RealtimeBridgeHolder(Dependencies dependencies);
    static concurrency::Task<void> bootstrap(std::weak_ptr<RealtimeBridgeHolder> weak,
                                             std::shared_ptr<RealtimeVivoraCaptureBridge> bridge,
                                             PendingSessionStart pending);

    concurrency::Runtime& runtime_;
    RealtimeVivoraCaptureBridge::SessionFactory sessionFactory_;
    std::shared_ptr<TranscriptionManager> transcriptionManager_;
    Trace trace_;
    // Installed once as the capture service's sample hook; the dictation's bridge is attached to it.
    std::shared_ptr<RealtimeCaptureSampleRoute> sampleRoute_ = std::make_shared<RealtimeCaptureSampleRoute>();
    std::shared_ptr<RealtimeVivoraCaptureBridge> bridge_;
    std::optional<platform::Uuid> sessionID_;
    std::optional<concurrency::TaskHandle<void>> bootstrapTask_;
};

} // namespace orvane
