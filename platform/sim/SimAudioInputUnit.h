#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/SerialQueue.h"
#include "platform/audio/AudioInputUnit.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>

namespace orvane::platform::sim {

class SimDesktop;
class SimAudioHardware;

// A step of an input unit that a test can make fail or take time.
enum class SimAudioUnitStep {
    instantiate,
    enableInput,
    enableOutput,
    setCurrentDevice,
    deviceInputFormat,
    setClientFormat,
    setInputHandler,
    initialize,
    start,
    stop,
    uninitialize,
    dispose,
    render,
};

std::string_view simAudioUnitStepName(SimAudioUnitStep step);

// Makes simulated input units over the simulated devices. A running unit delivers one slice of its device's input
// every slice duration of virtual time, on a serial queue of the virtual time that stands for the I/O thread; a dead
// or unplugged device delivers nothing. Every step is written to the call log ("audio.unit.<step>").
class SimAudioInputUnitFactory final : public AudioInputUnitFactory {
public:
    SimAudioInputUnitFactory(SimDesktop& desktop, SimAudioHardware& hardware);
    ~SimAudioInputUnitFactory() override;

    bool componentAvailable() override;
    [[nodiscard]] AudioResult<std::unique_ptr<AudioInputUnit>> instantiate() override;

    // Script.
    void setComponentAvailable(bool available) { componentAvailable_ = available; }
    // The step fails with `status` in every unit from now on (0 lets it succeed again). A failing stop, uninitialize
    // or dispose still does its work; only its status says otherwise.
    void failStep(SimAudioUnitStep step, AudioStatus status);
    // The step takes that long (the calling thread blocks for it, in virtual time).
    void setStepDuration(SimAudioUnitStep step, concurrency::Duration duration);
    // Frames per input callback, 512 unless set; units started later use it.
    void setSliceFrames(std::uint32_t frames) { sliceFrames_ = frames; }

    std::size_t liveUnits() const { return *liveUnits_; }
    std::size_t runningUnits() const { return *runningUnits_; }

    // For the units.
    AudioStatus enter(SimAudioUnitStep step, std::string_view detail = {});
    SimAudioHardware& hardware() { return hardware_; }
    SimDesktop& desktop() { return desktop_; }
    std::uint32_t sliceFrames() const { return sliceFrames_; }
    std::shared_ptr<concurrency::SerialQueue> ioQueue();
    std::shared_ptr<std::size_t> liveCounter() { return liveUnits_; }
    std::shared_ptr<std::size_t> runningCounter() { return runningUnits_; }

private:
    SimDesktop& desktop_;
    SimAudioHardware& hardware_;
    bool componentAvailable_ = true;
    std::uint32_t sliceFrames_ = 512;
    std::map<SimAudioUnitStep, AudioStatus> failures_;
    std::map<SimAudioUnitStep, concurrency::Duration> durations_;
    std::shared_ptr<concurrency::SerialQueue> ioQueue_;
    std::shared_ptr<std::size_t> liveUnits_ = std::make_shared<std::size_t>(0);
    std::shared_ptr<std::size_t> runningUnits_ = std::make_shared<std::size_t>(0);
};

} // namespace orvane::platform::sim
