#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orvane {

class RealtimeVivoraCaptureBridge;

// Carries captured audio from the capture service to the realtime bridge of the dictation that streams now. The capture
// service takes its sample hook once, before the first capture, and calls it on the audio input thread, while the
// bridge belongs to one dictation and is replaced or dropped between dictations on the main thread. So the hook is
// installed once and forwards to whatever bridge is attached at that moment; without one, samples go nowhere. The lock
// is held only to copy the pointer: the bridge is fed outside it, and the bridge never waits.
class RealtimeCaptureSampleRoute {
public:
    using SampleHook = std::function<void(std::vector<float>, double)>;

    // The hook for the capture service. It keeps the route alive as long as the service keeps the hook.
    static SampleHook hook(std::shared_ptr<RealtimeCaptureSampleRoute> route);

    // From the next chunk on, samples go to `bridge` (replacing any bridge attached before).
    void attach(std::shared_ptr<RealtimeVivoraCaptureBridge> bridge);
    // From the next chunk on, samples go nowhere.
    void detach();
    std::shared_ptr<RealtimeVivoraCaptureBridge> attachedBridge() const;

    // One captured chunk (mono samples and their rate); an empty chunk is ignored.
    void forward(std::vector<float> samples, double sampleRate) const;

private:
    mutable std::mutex mutex_;
    std::shared_ptr<RealtimeVivoraCaptureBridge> bridge_;
};

} // namespace orvane
