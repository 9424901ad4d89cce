#include "platform/linux/media/PulseAudioHardware.h"

#include "concurrency/RealTimeRuntime.h"
#include "platform/linux/media/PulseAudioInputUnit.h"
#include "tests/support/PulseAudioDaemon.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace orvane::platform::linux_host {
namespace {

constexpr const char* kPulseMissingServer = "unix:/nonexistent/orvane/native";

// Keeps what listeners post and runs it when the test asks, on the test's thread.
class PulseTestInbox final : public concurrency::Executor {
public:
    void post(concurrency::Work work, std::source_location = std::source_location::current()) override {
        {
            std::lock_guard lock(mutex_);
            work_.push_back(std::move(work));
        }
        posted_.notify_all();
    }
    concurrency::Cancellable postAfter(concurrency::Duration, concurrency::Work work,
                                       std::source_location = std::source_location::current()) override {
        post(std::move(work));
        return concurrency::Cancellable::make();
    }
    bool isCurrent() const override { return true; }
    concurrency::Clocks& clocks() override { return clocks_; }

    // Runs posted work until `done` holds; false when nothing more came within the limit.
    bool runUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            std::vector<concurrency::Work> ready;
            {
                std::unique_lock lock(mutex_);
                if (!posted_.wait_until(lock, deadline, [&] { return !work_.empty(); }))
                    return done();
                ready.swap(work_);
            }
            for (auto& work : ready)
                work();
        }
        return true;
    }

private:
    concurrency::RealClocks clocks_;
    std::mutex mutex_;
    std::condition_variable posted_;
    std::vector<concurrency::Work> work_;
};

TEST(PulseAudioHardware, WithoutASoundServerThereAreNoDevicesAndNoDefaults) {
    PulseAudioHardware hardware({.server = kPulseMissingServer});
    EXPECT_EQ(hardware.devices(), std::vector<AudioObjectId>{});
    EXPECT_EQ(hardware.defaultInputDevice(), kAudioObjectUnknown);
    EXPECT_EQ(hardware.defaultOutputDevice(), kAudioObjectUnknown);
    EXPECT_EQ(hardware.deviceForUid("microphone"), kAudioObjectUnknown);
    EXPECT_FALSE(hardware.isAlive(0x4000'0000).has_value());

    PulseAudioInputUnitFactory units({.server = kPulseMissingServer});
    auto unit = units.instantiate();
    ASSERT_FALSE(unit.has_value());
    EXPECT_EQ(unit.error(), AudioHardwareStatus::notRunning);
}

TEST(PulseAudioHardware, EveryDeviceDiesWhenTheServerGoesAway) {
    auto daemon = testsupport::PulseAudioDaemon::start({"load-module module-null-source source_name=line"});
    if (!daemon)
        GTEST_SKIP() << "no PulseAudio daemon: " << daemon.error();
    PulseAudioHardware hardware({.server = (*daemon)->server()});
    const auto line = hardware.deviceForUid("line").value_or(kAudioObjectUnknown);
    ASSERT_NE(line, kAudioObjectUnknown);
    PulseTestInbox inbox;
    int deaths = 0, listChanges = 0;
    auto death = hardware.addListener(AudioHardwareProperty::deviceIsAlive, line, inbox, [&] { ++deaths; });
    auto list =
        hardware.addListener(AudioHardwareProperty::devices, kAudioObjectUnknown, inbox, [&] { ++listChanges; });
    ASSERT_TRUE(death && list);

    daemon->reset();
    ASSERT_TRUE(inbox.runUntil([&] { return deaths > 0 && listChanges > 0; }));
    EXPECT_EQ(hardware.devices(), std::vector<AudioObjectId>{});
    EXPECT_FALSE(hardware.isAlive(line).has_value());
}

} // namespace
} // namespace orvane::platform::linux_host
