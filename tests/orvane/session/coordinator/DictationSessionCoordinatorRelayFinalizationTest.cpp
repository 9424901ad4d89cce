/*
 * Drives one default-model dictation through the coordinator's finalization against a fake relay
 * on loopback, using a real curl HTTP session that trusts a test certificate authority. SetUp
 * points the fixture's loopback relay options at the fake relay, mounts the fixture's history
 * namespace and lets virtual time settle. TearDown unloads transcription over loopback. The test
 * sets private session state through the access specialization, starts and stops a session, and
 * hands finalization two seconds of synthetic audio. It pumps until a transcript is published,
 * then checks the submit request the relay recorded.
 */
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "concurrency/RealClocks.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/transcription/TranscriptionManager.h"
#include "platform/linux/network/CurlHttpSession.h"
#include "tests/support/FakeRelay.h"
#include "tests/support/TestCertificateAuthority.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace orvane {

// The tag selects a specialization of DictationSessionCoordinatorAccess used only here, which
// hands out references to private members.
struct RelayFinalizationTestTag;

template <>
struct DictationSessionCoordinatorAccess<RelayFinalizationTestTag> {
    using C = DictationSessionCoordinator;
    // Each accessor returns a reference, so the test can overwrite session state that would
    // otherwise be set while a capture starts.
    static platform::Uuid& activeSessionID(C& c) { return c.activeSessionID_; }
    static std::optional<HistoryAccountNamespace>& captureNamespace(C& c) { return c.activeCaptureHistoryNamespace_; }
    static std::optional<SessionBound<CloudDictationDeadline>>& cloudDeadline(C& c) {
        return c.cloudDictationDeadline_;
    }
    static DictationTextStylePreferences& textStyle(C& c) { return c.activeTextStylePreferences_; }
    // Forwards std::nullopt as the last argument to beginFinalization, so the test supplies only
    // the capture, the session and the release uptime.
    static void beginFinalization(C& c, AudioCaptureSessionResult capture, platform::Uuid session,
                                  std::int64_t releaseUptimeMillis) {
        c.beginFinalization(std::move(capture), session, releaseUptimeMillis, std::nullopt);
    }
    static std::int64_t uptimeMillis(C& c) { return c.currentUptimeMillis(); }
};

namespace {

using RelayFinalizationAccess = DictationSessionCoordinatorAccess<RelayFinalizationTestTag>;
using namespace std::chrono_literals;

// A default-model dictation over the fake relay on loopback: the cloud dictation protocol for real, while the test
// runs the virtual work that waits for its answers.
class DictationSessionCoordinatorRelayFinalizationTest : public testsupport::SessionCoordinatorFixture {
protected:
    void SetUp() override {
        // Zero processing time makes the relay answer at once. The HTTP work still runs on real
        // clocks while pumpUntil waits.
        relay.setProcessingTime(0ms);
        testsupport::SessionCoordinatorOptions options;
        options.loopbackRelayURL = relay.url("/v1/audio/transcriptions");
        options.loopbackRelaySessions = sessions;
        options.loopbackRelayTrustedCertificatesPem = authority.certificatePem();
        makeCoordinator(options);
        ASSERT_TRUE(historyStore().mountNamespace(testsupport::kSessionFixtureAccountNamespace));
        time.runUntilIdle();
    }
    void TearDown() override { unloadTranscriptionOverLoopback(); }

    DictationSessionCoordinator& c() { return *coordinator; }

    testsupport::TestCertificateAuthority authority;
    testsupport::FakeRelay relay{authority};
    // A function-local static built on first use and shared by all tests, so the clocks outlive
    // every fixture and its curl session factory.
    static concurrency::RealClocks& realClocks() {
        static concurrency::RealClocks clocks;
        return clocks;
    }
    std::shared_ptr<platform::linux_host::CurlHttpSessionFactory> sessions =
        std::make_shared<platform::linux_host::CurlHttpSessionFactory>(realClocks());
};

TEST_F(DictationSessionCoordinatorRelayFinalizationTest,
       ADefaultModelDictationIsSubmittedUnderItsDeadlineAndTakenOver) {
    // Turning on customization with alwaysLowercase puts "casing":"lower" into the submit's
    // text_style part, which the test checks at the end.
    RelayFinalizationAccess::textStyle(c()).customizationEnabled = true;
    RelayFinalizationAccess::textStyle(c()).alwaysLowercase = true;
    c().transition(DictationSessionEvent::sessionStarted());
    const platform::Uuid id = RelayFinalizationAccess::activeSessionID(c());
    RelayFinalizationAccess::captureNamespace(c()) =
        HistoryAccountNamespace::fromDirectoryName(testsupport::kSessionFixtureAccountNamespace);
    // The deadline comes from the transcription manager for tavrin at the current continuous time.
    // It is then bound to this session's ID so finalization of that session finds it.
    const auto deadline =
        transcriptionManager().cloudDictationDeadline(TranscriptionModel::tavrin, time.continuousNow());
    ASSERT_TRUE(deadline);
    RelayFinalizationAccess::cloudDeadline(c()) = SessionBound<CloudDictationDeadline>{id, *deadline};
    c().transition(DictationSessionEvent::sessionStopRequested());

    AudioCaptureSessionResult capture;
    // 32,000 samples at 16,000 Hz make the 2 seconds set as duration. The sine, with amplitude 0.2
    // and a step of 0.05 radians per sample, gives audio that is not silent.
    capture.sampleRate = 16'000;
    capture.samples.resize(32'000);
    for (std::size_t i = 0; i < capture.samples.size(); ++i) {
        capture.samples[i] = 0.2f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
    }
    capture.duration = 2;
    RelayFinalizationAccess::beginFinalization(c(), std::move(capture), id, RelayFinalizationAccess::uptimeMillis(c()));
    // pumpUntil answers false if no transcript is ever published, so the test stops here instead
    // of checking an empty result.
    ASSERT_TRUE(pumpUntil([&] { return !c().published().transcript.get().empty(); }));

    EXPECT_EQ(c().published().transcript.get(), "привет мир. ");
    const auto submits = relay.requests("/v1/dictation/submit");
    ASSERT_FALSE(submits.empty());
    // The submit's X-Request-ID header carries the session ID in lower case.
    EXPECT_EQ(submits.front().headers.get("X-Request-ID"), id.lowerString());
    const auto* style = submits.front().part("text_style");
    ASSERT_TRUE(style);
    EXPECT_NE(style->value.find(R"("casing":"lower")"), std::string::npos);
    EXPECT_TRUE(relay.caseViolations().empty());
    EXPECT_TRUE(relay.protocolViolations().empty());
}

} // namespace
} // namespace orvane
