/*
 * Runs one dictation end to end over a fake relay on loopback. The coordinator is built with a
 * real HTTP session factory and the test authority's certificate, so the cloud dictation submit
 * really crosses the socket, while the fixture's virtual time drives the coordinator's own waiting
 * work. RelayFinalizationTestAccess sets by hand what a real release would leave in the session
 * context: the history namespace, the cloud deadline bound to the session, and the text style.
 * Each test starts and stops a session, hands a synthetic two-second capture to beginFinalization,
 * and pumps until something is published. It then reads the multipart submit requests the relay
 * recorded.
 */
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include "concurrency/RealClocks.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/transcription/TranscriptionManager.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "tests/orvane/injection/targeting/InjectionTestDoubles.h"
#include "tests/support/FakeRelay.h"
#include "tests/support/TestCertificateAuthority.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace orvane {

// Returns references into the live dictation context, so an assignment through them changes the
// coordinator the test is driving. The call wrappers go straight to the finalization handler and
// skip the release and capture-stop steps that normally come first.
struct RelayFinalizationTestAccess {
    using C = DictationSessionCoordinator;
    static platform::Uuid& activeSessionID(C& c) { return c.handlers().context.dictation().id; }
    static std::optional<HistoryAccountNamespace>& captureNamespace(C& c) {
        return c.handlers().context.dictation().captureHistoryNamespace;
    }
    static std::optional<SessionBound<CloudDictationDeadline>>& cloudDeadline(C& c) {
        return c.handlers().context.dictation().finalization.cloudDictationDeadline;
    }
    static DictationTextStylePreferences& textStyle(C& c) {
        return c.handlers().context.dictation().textStylePreferences;
    }
    static void beginFinalization(C& c, AudioCaptureSessionResult capture, platform::Uuid session,
                                  std::int64_t releaseUptimeMillis) {
        // The last argument is always std::nullopt here, so none of these tests supplies it.
        c.handlers().finalization.beginFinalization(std::move(capture), session, releaseUptimeMillis, std::nullopt);
    }
    static std::int64_t uptimeMillis(C& c) { return c.handlers().context.currentUptimeMillis(); }
    static void captureReleaseSnapshot(C& c, platform::Uuid session) {
        c.handlers().finalization.captureReleaseInsertionSnapshot(session);
    }
};

namespace {

using RelayFinalizationAccess = RelayFinalizationTestAccess;
using namespace std::chrono_literals;

// A default-model dictation over the fake relay on loopback: the cloud dictation protocol for real, while the test
// runs the virtual work that waits for its answers.
class DictationSessionCoordinatorRelayFinalizationTest : public testsupport::SessionCoordinatorFixture {
protected:
    // The relay answers at once. The loopback URL, the session factory and the authority's PEM all
    // have to be in the options before makeCoordinator builds from them. Mounting the fixture's
    // account namespace is asserted because a cloud dictation is recorded under it, and
    // runUntilIdle drains the startup work before any test begins.
    void SetUp() override {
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

    // The session records and then finalizes under the relay's deadline; returns its ID.
    platform::Uuid recordThenStop() {
        // recordThenStop does the same sequence as the first test's opening, so later tests get a
        // finalizing session with a bound deadline in one call.
        c().transition(DictationSessionEvent::sessionStarted());
        const platform::Uuid id = RelayFinalizationAccess::activeSessionID(c());
        RelayFinalizationAccess::captureNamespace(c()) =
            HistoryAccountNamespace::fromDirectoryName(testsupport::kSessionFixtureAccountNamespace);
        // The deadline is computed for the tavrin model from the current continuous time. EXPECT
        // rather than ASSERT is used because this helper returns a value.
        const auto deadline =
            transcriptionManager().cloudDictationDeadline(TranscriptionModel::tavrin, time.continuousNow());
        EXPECT_TRUE(deadline);
        // Binding the deadline to this session's ID ties it to the session that finalizes, not to
        // whichever session is active later.
        RelayFinalizationAccess::cloudDeadline(c()) = SessionBound<CloudDictationDeadline>{id, *deadline};
        c().transition(DictationSessionEvent::sessionStopRequested());
        return id;
    }
    // 32,000 samples at 16,000 Hz give exactly the 2 s stated in duration. The sine advances 0.05
    // rad per sample, a period of about 125.7 samples (roughly 127 Hz), at amplitude 0.2.
    static AudioCaptureSessionResult relaySpeech() {
        AudioCaptureSessionResult capture;
        capture.sampleRate = 16'000;
        capture.samples.resize(32'000);
        for (std::size_t i = 0; i < capture.samples.size(); ++i) {
            capture.samples[i] = 0.2f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
        }
        capture.duration = 2;
        return capture;
    }

    testsupport::TestCertificateAuthority authority;
    // The authority is declared before the relay because the relay is built from it and members
    // are initialized in declaration order.
    testsupport::FakeRelay relay{authority};
    // A function-local static, so one RealClocks outlives every fixture instance and every session
    // factory that holds a reference to it.
    static concurrency::RealClocks& realClocks() {
        static concurrency::RealClocks clocks;
        return clocks;
    }
    std::shared_ptr<platform::linux_host::BeastHttpSessionFactory> sessions =
        std::make_shared<platform::linux_host::BeastHttpSessionFactory>(realClocks());
};

TEST_F(DictationSessionCoordinatorRelayFinalizationTest,
       ADefaultModelDictationIsSubmittedUnderItsDeadlineAndTakenOver) {
    // Customization must be enabled for alwaysLowercase to reach the request, and the submit's
    // text_style part is later checked for lower casing.
    RelayFinalizationAccess::textStyle(c()).customizationEnabled = true;
    RelayFinalizationAccess::textStyle(c()).alwaysLowercase = true;
    c().transition(DictationSessionEvent::sessionStarted());
    const platform::Uuid id = RelayFinalizationAccess::activeSessionID(c());
    RelayFinalizationAccess::captureNamespace(c()) =
        HistoryAccountNamespace::fromDirectoryName(testsupport::kSessionFixtureAccountNamespace);
    const auto deadline =
        transcriptionManager().cloudDictationDeadline(TranscriptionModel::tavrin, time.continuousNow());
    ASSERT_TRUE(deadline);
    RelayFinalizationAccess::cloudDeadline(c()) = SessionBound<CloudDictationDeadline>{id, *deadline};
    c().transition(DictationSessionEvent::sessionStopRequested());

    AudioCaptureSessionResult capture;
    capture.sampleRate = 16'000;
    capture.samples.resize(32'000);
    for (std::size_t i = 0; i < capture.samples.size(); ++i) {
        capture.samples[i] = 0.2f * static_cast<float>(std::sin(static_cast<double>(i) * 0.05));
    }
    capture.duration = 2;
    // The release time passed in is the coordinator's current uptime, so the release counts as
    // just now.
    RelayFinalizationAccess::beginFinalization(c(), std::move(capture), id, RelayFinalizationAccess::uptimeMillis(c()));
    // Waits for the published transcript to become non-empty. If the relay never answers,
    // pumpUntil gives up and the assertion stops the test.
    ASSERT_TRUE(pumpUntil([&] { return !c().published().transcript.get().empty(); }));

    // The transcript published carries a trailing ". " after the relay's text.
    EXPECT_EQ(c().published().transcript.get(), "привет мир. ");
    const auto submits = relay.requests("/v1/dictation/submit");
    ASSERT_FALSE(submits.empty());
    // The submit's X-Request-ID header is the session's UUID in lower-case form, which ties the
    // relay request to this dictation.
    EXPECT_EQ(submits.front().headers.get("X-Request-ID"), id.lowerString());
    const auto* style = submits.front().part("text_style");
    ASSERT_TRUE(style);
    EXPECT_NE(style->value.find(R"("casing":"lower")"), std::string::npos);
    // The fake relay records rule breaks in the protocol and in header or value case, and none are
    // expected.
    EXPECT_TRUE(relay.caseViolations().empty());
    EXPECT_TRUE(relay.protocolViolations().empty());
}

// The field as it was at release goes with the submission, so the backend fits its separators to it; a snapshot is
// taken only for the session that is finalizing.
TEST_F(DictationSessionCoordinatorRelayFinalizationTest, TheReleaseSnapshotOfTheFieldGoesWithTheSubmission) {
    InsertionFormattingSnapshot snapshot;
    snapshot.host = "native";
    snapshot.field = "textArea";
    snapshot.left = "word";
    injectionDelivery().snapshot = snapshot;
    const platform::Uuid id = recordThenStop();
    RelayFinalizationAccess::captureReleaseSnapshot(c(), platform::Uuid{}); // another session: nothing is taken
    // Only this call matches the finalizing session, so the snapshot set on the injection double
    // is taken here.
    RelayFinalizationAccess::captureReleaseSnapshot(c(), id);
    RelayFinalizationAccess::beginFinalization(c(), relaySpeech(), id, RelayFinalizationAccess::uptimeMillis(c()));
    // This test waits for the state to leave finalizing rather than for text, because the check is
    // on the request, not the result.
    ASSERT_TRUE(pumpUntil([&] { return !c().published().state->is(DictationSessionState::Kind::finalizing); }));

    const auto submits = relay.requests("/v1/dictation/submit");
    ASSERT_FALSE(submits.empty());
    const auto* sent = submits.front().part("insertion_snapshot");
    ASSERT_TRUE(sent);
    // The part must equal the snapshot's own JSON serialization, so the backend sees the field
    // exactly as it was at release.
    EXPECT_EQ(sent->value, snapshot.jsonString());
    const auto* capability = submits.front().part("insertion_formatting_capability");
    ASSERT_TRUE(capability);
    // The capability part is sent as the string "1" along with the snapshot.
    EXPECT_EQ(capability->value, "1");
}

// The double still has a snapshot, but no release capture named this session, so the submit must
// carry no insertion_snapshot part.
TEST_F(DictationSessionCoordinatorRelayFinalizationTest, WithoutAReleaseSnapshotNoneIsSent) {
    InsertionFormattingSnapshot snapshot;
    snapshot.host = "native";
    injectionDelivery().snapshot = snapshot;
    const platform::Uuid id = recordThenStop();
    RelayFinalizationAccess::captureReleaseSnapshot(c(), platform::Uuid{}); // another session's release only
    RelayFinalizationAccess::beginFinalization(c(), relaySpeech(), id, RelayFinalizationAccess::uptimeMillis(c()));
    ASSERT_TRUE(pumpUntil([&] { return !c().published().transcript.get().empty(); }));

    const auto submits = relay.requests("/v1/dictation/submit");
    ASSERT_FALSE(submits.empty());
    EXPECT_FALSE(submits.front().part("insertion_snapshot"));
}

} // namespace
} // namespace orvane
