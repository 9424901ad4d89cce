/*
 * Pins the detail strings logged while a session starts. They cover how the audio capture came to
 * run, delays from the press in whole milliseconds, the short code of a failed capture start, the
 * microphone permission answer and wait, and the reasons that blocked a begin. Every comparison is
 * exact, so any change of wording must be made here too.
 */
#include "orvane/session/rules/SessionStartTraceTexts.h"

#include "orvane/capture/AudioCaptureError.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace orvane {
namespace {

using CaptureSource = SessionStartTraceTexts::CaptureSource;

TEST(SessionStartTraceTexts, CaptureTextsNameHowTheCaptureCameToRun) {
    EXPECT_EQ(SessionStartTraceTexts::audioStartRequested(12.4, CaptureSource::optimistic),
              "delta_from_press_ms=12 source=optimistic");
    EXPECT_EQ(SessionStartTraceTexts::audioStartRequested(1830.6, CaptureSource::preflight),
              "delta_from_press_ms=1831 source=preflight");
    EXPECT_EQ(SessionStartTraceTexts::captureStarted(CaptureSource::optimistic),
              "Recording is live. source=optimistic");
    EXPECT_EQ(SessionStartTraceTexts::captureStarted(CaptureSource::adopted),
              "Recording is live. source=preflight_skipped (optimistic start already ran)");
    EXPECT_EQ(SessionStartTraceTexts::captureStarted(CaptureSource::preflight), "Recording is live. source=preflight");
}

TEST(SessionStartTraceTexts, WholeMillisecondsRoundHalvesAsEachReaderExpects) {
    // The capture start keeps printf's rounding; the press and begin delays round halves away from zero.
    EXPECT_EQ(SessionStartTraceTexts::audioStartRequested(2.5, CaptureSource::optimistic),
              "delta_from_press_ms=2 source=optimistic");
    // Here 2.5 becomes 3, while the same 2.5 at capture start above gives 2.
    EXPECT_EQ(SessionStartTraceTexts::mainUnblockedAfterPress(2.5), "delta_from_press_ms=3");
    EXPECT_EQ(SessionStartTraceTexts::mainUnblockedAfterPress(41.49), "delta_from_press_ms=41");
    // The captured target and source strings are placed in front unchanged, and 250.5 rounds up to
    // 251.
    EXPECT_EQ(SessionStartTraceTexts::beginSessionStarted("TextEdit AXTextArea", "queued", 250.5),
              "captured_target=TextEdit AXTextArea source=queued delta_from_press_ms=251");
}

// Each AudioCaptureError kind maps to its own snake_case code, and any other std::exception
// becomes "unexpected". The errors are rethrown and caught as std::exception, so
// captureStartFailed receives them through the base class.
TEST(SessionStartTraceTexts, AFailedStartCarriesTheShortCodeOfItsError) {
    struct Case {
        std::exception_ptr error;
        std::string details;
    };
    const std::vector<Case> cases = {
        {std::make_exception_ptr(AudioCaptureError::engineStartFailed("busy")), "error_code=engine_start_failed"},
        {std::make_exception_ptr(AudioCaptureError::recoveryInventoryFull()), "error_code=recovery_inventory_full"},
        {std::make_exception_ptr(AudioCaptureError::microphoneUnavailable()), "error_code=microphone_unavailable"},
        {std::make_exception_ptr(std::runtime_error("other")), "error_code=unexpected"},
    };
    for (const auto& [error, details] : cases) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& thrown) {
            EXPECT_EQ(SessionStartTraceTexts::captureStartFailed(thrown), details);
        }
    }
}

// The wait prints with one decimal: 2345.67 gives 2345.7, 0.04 gives 0.0, and a whole 12 still
// shows as 12.0.
TEST(SessionStartTraceTexts, TheMicrophoneCheckNamesTheAnswerAndTheWaitInTenths) {
    struct Case {
        MicrophonePermissionStatus status;
        double awaitMilliseconds;
        std::string details;
    };
    const std::vector<Case> cases = {
        {MicrophonePermissionStatus::notDetermined, 0, "status=not_determined await_ms=0.0"},
        {MicrophonePermissionStatus::authorized, 2345.67, "status=authorized await_ms=2345.7"},
        {MicrophonePermissionStatus::denied, 0.04, "status=denied await_ms=0.0"},
        {MicrophonePermissionStatus::restricted, 12, "status=restricted await_ms=12.0"},
    };
    for (const auto& [status, awaitMilliseconds, details] : cases)
        EXPECT_EQ(SessionStartTraceTexts::microphonePermissionChecked(status, awaitMilliseconds), details);
    // 812.25 prints as 812.2, so this exact half does not round up.
    EXPECT_EQ(SessionStartTraceTexts::staleAfterMicrophoneAwait("direct", 812.25), "source=direct await_ms=812.2");
}

// Reasons are joined by commas with no spaces, in the order given, using the enum's case names. An
// empty list yields an empty string.
TEST(SessionStartTraceTexts, ABlockedBeginNamesItsReasonsInOrder) {
    using Reason = DictationBlockingReason;
    EXPECT_EQ(SessionStartTraceTexts::sessionBlocked(std::vector<Reason>{Reason::microphonePermission}),
              "microphonePermission");
    EXPECT_EQ(SessionStartTraceTexts::sessionBlocked(
                  std::vector<Reason>{Reason::hotkeyRegistration, Reason::microphonePermission}),
              "hotkeyRegistration,microphonePermission");
    EXPECT_EQ(SessionStartTraceTexts::sessionBlocked(std::vector<Reason>{}), "");
}

} // namespace
} // namespace orvane
