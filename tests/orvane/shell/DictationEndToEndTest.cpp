/*
 * Runs one exploratory dictation through the end-to-end world. It launches the app and dumps the
 * log if the launch fails. It then scripts a transcript, holds the shortcut for 2 s and pumps
 * until the session is idle and the relay has seen at least one request. After that it prints to
 * stderr the trace events, relay requests, transcript, editor field, last error, protocol and case
 * violations, status request targets and the filtered log. The launch is the only thing asserted;
 * the dictation's outcome is printed, not checked.
 */
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/session/coordinator/DictationSessionCoordinator.h"
#include "tests/orvane/shell/DictationEndToEndWorld.h"

#include <gtest/gtest.h>

#include <iostream>

namespace orvane {
namespace {

using namespace std::chrono_literals;

TEST(DictationEndToEnd, Explore) {
    testsupport::DictationEndToEndWorld world;
    const bool launched = world.launch();
    // On a failed launch the whole log and the launch flag are printed before the assertion ends
    // the test, since nothing after it would run.
    if (!launched) {
        for (const auto& line : world.desktop().log().lines(false))
            std::cerr << "LOG " << line << "\n";
        std::cerr << "finished " << world.runtime().hasFinishedLaunching() << "\n";
    }
    ASSERT_TRUE(launched);
    world.scriptTranscript("Привет, мир.");
    world.holdShortcutFor(2000ms);
    // pumpUntil gives up after 20 s and then returns false. That result is printed below rather
    // than asserted.
    const bool finished = world.pumpUntil(
        [&] {
            return world.session().published().state->is(DictationSessionState::Kind::idle) &&
                   !world.relay().requests().empty();
        },
        20s);
    for (const auto& name : world.traceEventNames())
        std::cerr << "EV " << name << "\n";
    for (const auto& request : world.relay().requests())
        std::cerr << "RQ " << request.method << " " << request.path << " " << request.answeredStatus << "\n";
    std::cerr << "finished " << finished << " transcript " << world.session().published().transcript.get() << "\n";
    std::cerr << "field " << world.editor().field.value() << "\n";
    std::cerr << "error " << world.session().published().lastErrorMessage.get().value_or("-") << "\n";
    for (const auto& v : world.relay().protocolViolations()) std::cerr << "PV " << v << "\n";
    for (const auto& v : world.relay().caseViolations()) std::cerr << "CV " << v << "\n";
    // Lines containing "Trace" or "memory_safety" are left out of this second log dump; trace
    // events were already printed as names above.
    for (const auto& line : world.desktop().log().lines(false))
        if (line.find("Trace") == std::string::npos && line.find("memory_safety") == std::string::npos) std::cerr << "LOG " << line << "\n";
    for (const auto& request : world.relay().requests("/v1/dictation/status")) std::cerr << "STATUS " << request.target << "\n";
}

} // namespace
} // namespace orvane
