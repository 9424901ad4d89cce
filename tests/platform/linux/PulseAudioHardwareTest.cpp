/*
 * Tests the PulseAudio hardware view first with no server at all, where every lookup answers an
 * empty list or the unknown id and no input unit can be made, then with a real daemon that is shut
 * down, where both the device's liveness listener and the device list listener must fire.
 */
#include "platform/linux/media/PulseAudioHardware.h"

#include "concurrency/RealTimeRuntime.h"
#include "platform/linux/media/PulseAudioInputUnit.h"
#include "tests/support/PulseAudioDaemon.h"
#include "tests/support/TestThreadExecutor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace orvane::platform::linux_host {
namespace {

// A socket path that cannot exist, so every connection attempt fails.
constexpr const char* kPulseMissingServer = "unix:/nonexistent/orvane/native";

TEST(PulseAudioHardware, WithoutASoundServerThereAreNoDevicesAndNoDefaults) {
    PulseAudioHardware hardware({.server = kPulseMissingServer});
    EXPECT_EQ(hardware.devices(), std::vector<AudioObjectId>{});
    EXPECT_EQ(hardware.defaultInputDevice(), kAudioObjectUnknown);
    EXPECT_EQ(hardware.defaultOutputDevice(), kAudioObjectUnknown);
    EXPECT_EQ(hardware.deviceForUid("microphone"), kAudioObjectUnknown);
    // With no server, liveness is no answer at all rather than false.
    EXPECT_FALSE(hardware.isAlive(0x4000'0000).has_value());

    PulseAudioInputUnitFactory units({.server = kPulseMissingServer});
    auto unit = units.instantiate();
    ASSERT_FALSE(unit.has_value());
    EXPECT_EQ(unit.error(), AudioHardwareStatus::notRunning);
}

TEST(PulseAudioHardware, EveryDeviceDiesWhenTheServerGoesAway) {
    // A null source named "line" gives the test one device with a known uid to look up.
    auto daemon = testsupport::PulseAudioDaemon::start({"load-module module-null-source source_name=line"});
    if (!daemon)
        GTEST_SKIP() << "no PulseAudio daemon: " << daemon.error();
    PulseAudioHardware hardware({.server = (*daemon)->server()});
    const auto line = hardware.deviceForUid("line").value_or(kAudioObjectUnknown);
    ASSERT_NE(line, kAudioObjectUnknown);
    testsupport::TestThreadExecutor inbox;
    int deaths = 0, listChanges = 0;
    // Both listeners deliver on `inbox`, so the counters change only while `runUntil` runs it.
    auto death = hardware.addListener(AudioHardwareProperty::deviceIsAlive, line, inbox, [&] { ++deaths; });
    auto list =
        hardware.addListener(AudioHardwareProperty::devices, kAudioObjectUnknown, inbox, [&] { ++listChanges; });
    ASSERT_TRUE(death && list);

    // Destroying the daemon takes the server away under the live connection.
    daemon->reset();
    ASSERT_TRUE(inbox.runUntil([&] { return deaths > 0 && listChanges > 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(hardware.devices(), std::vector<AudioObjectId>{});
    // Once the server is gone, even the device known before has no liveness answer.
    EXPECT_FALSE(hardware.isAlive(line).has_value());
}

} // namespace
} // namespace orvane::platform::linux_host
