/*
 * Tests how the service picks the input at start. An attached saved microphone is recorded through
 * a pinned input unit. A saved microphone of a rejected transport is erased and announced, while a
 * missing one is replaced for the session but kept. An unsafe system default is swapped for a
 * physical microphone or refused, and a pinned capture that fails returns an error rather than
 * switching inputs. Which path ran is read from the simulated desktop's call log: a
 * setCurrentDevice call marks a pinned unit, and an engine call beginning with "start" marks the
 * engine.
 */
#include "tests/orvane/capture/AudioCaptureServiceFixture.h"

namespace orvane {
namespace {

using namespace std::chrono_literals;
namespace Transport = platform::AudioTransportType;
using platform::sim::SimAudioUnitStep;

// The exact error text for a refused default, compared verbatim.
constexpr const char* kPolicyProtectedMessage =
    "Failed to start audio engine: System Default points to an unsupported iPhone, virtual, or aggregate audio "
    "input. Choose a physical microphone in Tavrin Settings.";

class AudioCaptureServiceDevicePolicyTest : public testsupport::AudioCaptureServiceFixture {
protected:
    // The device's uid doubles as its name, at 48 kHz.
    platform::AudioObjectId plug(const char* uid, std::uint32_t transport) {
        return hardware.plugIn({.uid = uid, .name = uid, .transportType = transport, .sampleRate = 48000});
    }

    // The device the last pinned unit was bound to, none when no unit was made.
    std::optional<platform::AudioObjectId> pinnedDevice() {
        // A later setCurrentDevice call overwrites an earlier one, so the result is the device of
        // the most recent pinned unit. The call's detail holds the device id as decimal text.
        std::optional<platform::AudioObjectId> device;
        for (const auto& call : desktop.callLog().calls())
            if (call.operation == "audio.unit.setCurrentDevice")
                device = static_cast<platform::AudioObjectId>(std::stoul(call.detail));
        return device;
    }

    bool engineStarted() {
        // engineCalls strips the "audio.engine." prefix, so a start call begins with "start".
        return std::ranges::any_of(engineCalls(), [](const std::string& call) { return call.starts_with("start"); });
    }

    // The UID and name keys get the same text, as a stored picker choice would.
    void saveSelection(const char* uid) {
        setDefault(MicInputSelectionStore::kSelectedDeviceUIDKey, uid);
        setDefault(MicInputSelectionStore::kSelectedDeviceNameKey, uid);
    }
};

TEST_F(AudioCaptureServiceDevicePolicyTest, AnAttachedSavedMicrophoneIsRecordedPinned) {
    const auto usb = plug("usb", Transport::usb);
    saveSelection("usb");
    makeService();

    ASSERT_TRUE(start().has_value());

    // The saved device is bound to a pinned unit and no engine is started.
    EXPECT_EQ(pinnedDevice(), usb);
    EXPECT_FALSE(engineStarted());
    EXPECT_EQ(startups.at(0).stages.capturePath, AudioCaptureStartupPath::pinnedAUHAL);
    ASSERT_TRUE(startups.at(0).stages.pinnedAUHAL.has_value());
    EXPECT_EQ(logCount("Pinned-mic capture started: raw input-only AUHAL rate=48000 Hz"), 1u);
    EXPECT_EQ(service->ringCapacityDiagnosticBytes(), 4 * 31'680'000);

    // The pinned unit's own slices reach the ring.
    time.advance(100ms);
    // The stop diagnostics still describe the pinned path and have no engine-running stage.
    // Stopping leaves no live unit.
    const auto result = stop();
    ASSERT_TRUE(result.has_value());
    EXPECT_GT(result->samples.size(), 0u);
    EXPECT_EQ(result->stopDiagnostics->stages.capturePath, AudioCaptureStartupPath::pinnedAUHAL);
    EXPECT_TRUE(result->stopDiagnostics->stages.pinnedAUHAL.has_value());
    EXPECT_FALSE(result->stopDiagnostics->stages.engineRunningBeforeStop.has_value());
    EXPECT_EQ(units.liveUnits(), 0u);
}

TEST_F(AudioCaptureServiceDevicePolicyTest, ASavedIphoneIsForgottenAndTheSystemDefaultIsRecorded) {
    // A continuity-wireless transport is one the policy rejects when saved.
    plug("iphone", Transport::continuityWireless);
    saveSelection("iphone");
    std::vector<std::string> notices;
    // The observer records each selection-change notification, and exactly one is expected when
    // the selection is erased. It must stay in scope until the checks run.
    auto observer = desktop.notificationCenter().addObserver(
        MicInputSelectionStore::kDidChangeNotification,
        [&](const platform::Notification& notification) { notices.push_back(notification.name); });
    makeService();

    ASSERT_TRUE(start().has_value());

    // Both keys are removed, and capture falls back to the engine on the system default without a
    // pinned unit.
    EXPECT_FALSE(defaults.object(MicInputSelectionStore::kSelectedDeviceUIDKey).has_value());
    EXPECT_FALSE(defaults.object(MicInputSelectionStore::kSelectedDeviceNameKey).has_value());
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(logCount("Rejected unsupported saved microphone selection — applying protected System Default policy"),
              1u);
    EXPECT_FALSE(pinnedDevice().has_value());
    EXPECT_TRUE(engineStarted());
}

TEST_F(AudioCaptureServiceDevicePolicyTest, AMissingSavedMicrophoneIsReplacedByALiveOneAndStaysSaved) {
    plug("usb", Transport::usb);
    saveSelection("unplugged");
    makeService();

    ASSERT_TRUE(start().has_value());

    // The picker's effective device: the built-in microphone comes before other inputs.
    EXPECT_EQ(pinnedDevice(), builtIn);
    // The saved UID keeps its value even though another device recorded this session.
    EXPECT_EQ(defaults.object(MicInputSelectionStore::kSelectedDeviceUIDKey),
              platform::PropertyValue(std::string("unplugged")));
    EXPECT_EQ(logCount("Selected mic not attached — using live fallback"), 1u);
}

TEST_F(AudioCaptureServiceDevicePolicyTest, AnUnsafeSystemDefaultIsReplacedByAPhysicalMicrophoneOrRefused) {
    struct UnsafeCase {
        const char* name;
        bool builtInPresent;
        bool usbPresent;
        std::optional<const char*> recorded; // uid, none: refused
    };
    // In every case an aggregate device is the system default. The built-in microphone is
    // preferred when present, then another physical input; with neither, the start fails.
    const UnsafeCase cases[] = {
        {"built-in present", true, true, "built-in"},
        {"only another physical input", false, true, "usb"},
        {"no physical input", false, false, std::nullopt},
    };
    for (const auto& unsafeCase : cases) {
        SCOPED_TRACE(unsafeCase.name);
        // Each case builds its own virtual time and desktop, because the fixture's desktop already
        // holds a built-in default. Only the preferences suite is shared.
        concurrency::VirtualTime caseTime;
        platform::sim::SimDesktop caseDesktop(caseTime);
        auto& caseHardware = caseDesktop.audioHardware();
        std::map<std::string, platform::AudioObjectId> ids;
        if (unsafeCase.builtInPresent)
            ids["built-in"] = caseHardware.plugIn({.uid = "built-in", .name = "Built-in"});
        if (unsafeCase.usbPresent)
            ids["usb"] = caseHardware.plugIn({.uid = "usb", .name = "USB", .transportType = Transport::usb});
        // The aggregate device is plugged in last and made the default, so it is the unsafe input
        // the policy must replace.
        caseHardware.setDefaultInput(
            caseHardware.plugIn({.uid = "aggregate", .name = "Aggregate", .transportType = Transport::aggregate}));
        caseDesktop.audioEngines().setAutomaticInput(false);
        auto caseService =
            AudioCaptureService::make({.runtime = caseTime,
                                       .hardware = caseHardware,
                                       .inputUnits = caseDesktop.audioInputUnits(),
                                       .engines = caseDesktop.audioEngines(),
                                       .defaults = defaults,
                                       .process = caseDesktop.process(),
                                       .notifications = caseDesktop.notificationCenter(),
                                       .systemState = caseDesktop.systemState(),
                                       .logger = platform::Logger(caseDesktop.log(), "com.varnel.dictation", "audio")});
        std::optional<StartResult> answer;
        caseService->startCapture([&](StartResult result) { answer = std::move(result); });
        caseTime.runUntilIdle();

        ASSERT_TRUE(answer.has_value());
        if (unsafeCase.recorded) {
            EXPECT_TRUE(answer->has_value());
            std::optional<std::string> bound;
            for (const auto& call : caseDesktop.callLog().calls())
                if (call.operation == "audio.unit.setCurrentDevice")
                    bound = call.detail;
            // The bound device is compared as the decimal text of the id the case expects.
            EXPECT_EQ(bound, std::to_string(ids.at(*unsafeCase.recorded)));
        } else {
            ASSERT_FALSE(answer->has_value());
            EXPECT_EQ(answer->error().message(), kPolicyProtectedMessage);
            // Refused twice: the start and its one retry.
            EXPECT_EQ(caseDesktop.log().count("Blocked unsafe System Default input: no built-in microphone available"),
                      2u);
        }
    }
}

TEST_F(AudioCaptureServiceDevicePolicyTest, ABluetoothSystemDefaultIsRecordedByTheEngineWhenRawCaptureIsOff) {
    // With raw capture off, a Bluetooth default goes through the engine and no unit is pinned.
    hardware.setDefaultInput(plug("headset", Transport::bluetooth));
    makeService();

    ASSERT_TRUE(start().has_value());

    EXPECT_FALSE(pinnedDevice().has_value());
    EXPECT_TRUE(engineStarted());
}

TEST_F(AudioCaptureServiceDevicePolicyTest, AutomaticRawCaptureRecordsTheDefaultInputPinned) {
    // Turning this setting on sends the default input through a pinned unit instead of the engine.
    setDefault(CaptureSettingsKeys::automaticRouteUsesRawCapture, true);
    makeService();

    ASSERT_TRUE(start().has_value());

    EXPECT_EQ(pinnedDevice(), builtIn);
    EXPECT_FALSE(engineStarted());
}

TEST_F(AudioCaptureServiceDevicePolicyTest, AFailedAutomaticRawCaptureFallsBackToTheEngineOnTheSameDevice) {
    setDefault(CaptureSettingsKeys::automaticRouteUsesRawCapture, true);
    // The unit's start step is made to fail, so automatic raw capture cannot begin.
    units.failStep(SimAudioUnitStep::start, -1);
    makeService();

    ASSERT_TRUE(start().has_value());

    EXPECT_EQ(logCount("Automatic raw capture failed — falling back to the engine on the same device"), 1u);
    EXPECT_TRUE(engineStarted());
    // The failed unit is released, the engine path is recorded, and engine buffers reach the ring:
    // the 480 frames delivered come back as 480 samples.
    EXPECT_EQ(units.liveUnits(), 0u);
    EXPECT_EQ(startups.at(0).stages.capturePath, AudioCaptureStartupPath::avAudioEngine);
    deliver(platform::sim::SimTapBufferSpec::constant(0.5f, 480));
    EXPECT_EQ(service->deadlineStatistics().framesWritten, 480);

    const auto result = stop();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->samples.size(), 480u);
}

TEST_F(AudioCaptureServiceDevicePolicyTest, ASavedMicrophoneThatIsNotAliveAfterItsStartFailsWithItsName) {
    const auto usb = plug("usb", Transport::usb);
    saveSelection("usb");
    // Reading whether the saved device is alive fails with badDevice.
    hardware.failRead(platform::sim::SimAudioRead::isAlive, usb, platform::AudioHardwareStatus::badDevice);
    makeService();

    const auto result = start();

    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), AudioCaptureError::engineStartFailed("The selected microphone usb could not be opened."));
    // The start fails with no open unit, no ring allocated, and no engine tried as a substitute.
    EXPECT_EQ(logCount("Pinned microphone liveness was unavailable at capture start"), 2u);
    EXPECT_EQ(units.liveUnits(), 0u);
    EXPECT_EQ(service->ringCapacityDiagnosticBytes(), 0);
    EXPECT_FALSE(engineStarted());
}

TEST_F(AudioCaptureServiceDevicePolicyTest, ASavedMicrophoneThatFailsToOpenIsNeverSwappedSilently) {
    plug("usb", Transport::usb);
    saveSelection("usb");
    // Initializing the pinned unit fails for the saved device.
    units.failStep(SimAudioUnitStep::initialize, -10875);
    makeService();

    const auto result = start();

    ASSERT_FALSE(result.has_value());
    // The error names the saved uid, and the engine is not used in its place.
    EXPECT_EQ(result.error().message(),
              "Failed to start audio engine: The selected microphone usb could not be opened.");
    EXPECT_EQ(logCount("Pinned-mic capture failed — refusing a silent input switch"), 2u);
    EXPECT_FALSE(engineStarted());
}

} // namespace
} // namespace orvane
