// A quit while «Вернуть» is under way: the runtime's stop (the graph's, at quit) cancels the undo's task and waits for
// it, the coordinator goes, and virtual time running on shows that nothing of the task is left and nothing of it
// happens any more.
#include "tests/orvane/session/support/SessionUndoFixture.h"

#include "concurrency/ServiceScope.h"
#include "concurrency/Sleep.h"
#include "concurrency/Spawn.h"

#include <gtest/gtest.h>

#include <chrono>

namespace orvane {
namespace {

using testsupport::SessionUndoAccess;
using namespace std::chrono_literals;

// A transcription that waits an hour for its answer, holding `kept` in its frame while it waits.
concurrency::Task<TranscriptionResponse> quitWaitingTranscription(std::shared_ptr<int> kept) {
    const auto held = std::move(kept);
    co_await concurrency::sleepFor(1h);
    TranscriptionResponse response;
    response.text = "Поздно";
    co_return response;
}

class DictationSessionCoordinatorQuitTest : public testsupport::SessionUndoFixture {
protected:
    // The stop as the graph runs it at quit; a minute on (a task the stop missed would act now, the coordinator still
    // there), the coordinator goes.
    void quit() {
        stop();
        time.advance(std::chrono::minutes(1));
        coordinator.reset();
        time.runUntilIdle();
    }
    void stop() {
        tracedBeforeQuit = traceEventNames().size();
        auto stopping = concurrency::spawn(time.main(), time.scope().stop());
        time.runUntilIdle();
        ASSERT_TRUE(stopping.isDone());
        EXPECT_EQ(time.scope().trackedTaskCount(), 0u) << "no task of the session is left";
    }
    // What the trace recorded since the quit began.
    std::vector<std::string> tracedSinceQuit() const {
        const auto names = traceEventNames();
        return {names.begin() + static_cast<std::ptrdiff_t>(std::min(tracedBeforeQuit, names.size())), names.end()};
    }

    std::size_t tracedBeforeQuit = 0;
};

TEST_F(DictationSessionCoordinatorQuitTest, AQuitDuringTheUndoTranscriptionEndsItWithoutAWord) {
    const auto frame = std::make_shared<int>(0);
    testsupport::SessionCoordinatorOptions options;
    options.undoCancelTranscriptionOperation =
        [weakFrame = std::weak_ptr<int>(frame)](AudioCaptureSessionResult, std::optional<std::string>, platform::Uuid,
                                                std::int64_t) { return quitWaitingTranscription(weakFrame.lock()); };
    makeUndoCoordinator(std::move(options));
    holdUndoAudio();
    ASSERT_TRUE(coordinator->transcribeHeldUndoAudio());
    time.advance(1s);
    ASSERT_TRUE(coordinator->handlers().undo.inFlight().hasTask());
    ASSERT_EQ(frame.use_count(), 2) << "the waiting transcription's frame holds it";

    stop();
    EXPECT_EQ(frame.use_count(), 1) << "the frame went with the stop, before the coordinator";
    time.advance(2h);
    coordinator.reset();
    time.runUntilIdle();
    EXPECT_TRUE(tracedSinceQuit().empty());
}

TEST_F(DictationSessionCoordinatorQuitTest, AQuitWhileTheFocusSettlesPutsTheCancelledTextNowhere) {
    makeUndoCoordinator();
    std::vector<InjectionRequest> restores;
    injectionPipeline().respond = [&restores](const InjectionRequest& request, const InjectionRunBoxes&) {
        restores.push_back(request);
        return TextInjectionResult(TextInjectionMethod::accessibilityValue, TextInjectionOutcome::injected, "ok", "");
    };
    SessionUndoAccess::recoverable(*coordinator).keepForUndo("Отменённый текст", false, {});
    coordinator->published().manualPasteReason = ManualPasteReason::cancelledUndo;
    coordinator->published().progressPhase = DictationProgressPhase::manualPaste;
    ASSERT_TRUE(coordinator->replayCancelledText());
    time.advance(60ms);
    ASSERT_TRUE(restores.empty()) << "the focus still settles";

    quit();
    time.advance(10s);
    EXPECT_TRUE(restores.empty());
    EXPECT_EQ(pastedText(), "");
    EXPECT_TRUE(tracedSinceQuit().empty());
}

} // namespace
} // namespace orvane
