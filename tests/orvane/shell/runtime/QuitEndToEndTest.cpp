// A quit while a task of one of the graph's services waits on a peer that never answers: the graph's stop cancels the
// task and waits for it, the run-time object goes, and virtual time runs on. Nothing of the task is left: the graph's
// scope tracks nothing once its stop has ended, the peer hears nothing more from it, and AddressSanitizer sees no task
// resume on a service that went with the graph.
#include "concurrency/ServiceScope.h"
#include "concurrency/Spawn.h"
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/capture/hotkey/HotkeyDiagnosticsController.h"
#include "orvane/diagnostics/report/TechnicalDiagnosticUploader.h"
#include "orvane/injection/pipeline/TextInjectionService.h"
#include "orvane/transcription/EndpointSelector.h"
#include "orvane/transcription/TranscriptionManager.h"
#include "platform/sim/SimNetworkPathMonitor.h"
#include "platform/sim/SimPasteboard.h"
#include "platform/sim/SimWorkspace.h"
#include "tests/orvane/shell/runtime/DictationEndToEndWorld.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <vector>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testsupport::DictationEndToEndWorld;

testsupport::TestResponse silentAnswer() {
    testsupport::TestResponse silent;
    silent.fault = testsupport::TestResponse::Fault::neverAnswer;
    return silent;
}

// The next `count` requests to `path` of the relay get no answer.
void silenceRelay(DictationEndToEndWorld& world, const std::string& path, int count) {
    for (int i = 0; i < count; ++i) {
        testsupport::FakeRelayScript script;
        script.replacement = silentAnswer();
        world.relay().script(path, std::move(script));
    }
}

struct InFlightAtQuit {
    const char* name; // the test's name
    // Set before the launch; none: nothing.
    std::function<void(DictationEndToEndWorld&)> beforeLaunch;
    // Silences the peer and starts the task; true once it waits on the peer. What the test holds of it goes into
    // `held`, which the test lets go after the quit, as the window that held it would.
    std::function<bool(DictationEndToEndWorld&, std::vector<std::shared_ptr<void>>& held)> start;
    // The requests of the task's kind the peers have received so far.
    std::function<std::size_t(DictationEndToEndWorld&)> requests;
    // The path those requests go to.
    std::string_view path;
};

void PrintTo(const InFlightAtQuit& c, std::ostream* out) {
    *out << c.name;
}

std::size_t relayRequests(DictationEndToEndWorld& world, std::string_view path) {
    return world.relay().requests(path).size();
}

const std::vector<InFlightAtQuit>& inFlightAtQuit() {
    static const std::vector<InFlightAtQuit> cases = {
        {"keepAlivePing",
         {},
         [](DictationEndToEndWorld& world, std::vector<std::shared_ptr<void>>&) {
             const auto before = relayRequests(world, "/health");
             silenceRelay(world, "/health", 4);
             // The loop pings every 24 to 36 s.
             return world.pumpUntil([&] { return relayRequests(world, "/health") > before; }, 30s, 1s);
         },
         [](DictationEndToEndWorld& world) { return relayRequests(world, "/health"); },
         "/health"},
        {"keepAlivePingOnWake",
         {},
         [](DictationEndToEndWorld& world, std::vector<std::shared_ptr<void>>&) {
             const auto before = relayRequests(world, "/health");
             silenceRelay(world, "/health", 4);
             world.desktop().workspace().postNotification({platform::WorkspaceEvent::didWake, std::nullopt});
             return world.pumpUntil([&] { return relayRequests(world, "/health") > before; }, 10s,
                                    concurrency::Duration::zero());
         },
         [](DictationEndToEndWorld& world) { return relayRequests(world, "/health"); },
         "/health"},
        {"telemetryPost",
         {},
         [](DictationEndToEndWorld& world, std::vector<std::shared_ptr<void>>&) {
             silenceRelay(world, "/v1/telemetry/e2e", 8);
             world.scriptTranscript("Привет.");
             world.holdShortcutFor(2500ms);
             // The dictation ends (its text typed, the clipboard given back, the session idle again); only its
             // telemetry is left waiting.
             if (!world.pumpUntil([&] { return world.editor().field.value() == "Привет."; }))
                 return false;
             world.runOn(20s);
             return relayRequests(world, "/v1/telemetry/e2e") > 0;
         },
         [](DictationEndToEndWorld& world) { return relayRequests(world, "/v1/telemetry/e2e"); },
         "/v1/telemetry/e2e"},
        {"endpointProbe",
         {},
         [](DictationEndToEndWorld& world, std::vector<std::shared_ptr<void>>&) {
             const auto before = relayRequests(world, "/v1/probe-upload");
             silenceRelay(world, "/v1/probe-upload", 4);
             world.desktop().networkPaths().setPath(platform::sim::SimNetworkPathMonitorFactory::wired());
             return world.pumpUntil([&] { return relayRequests(world, "/v1/probe-upload") > before; }, 20s, 100ms);
         },
         [](DictationEndToEndWorld& world) { return relayRequests(world, "/v1/probe-upload"); },
         "/v1/probe-upload"},
        {"networkPathDebounce",
         {},
         [](DictationEndToEndWorld& world, std::vector<std::shared_ptr<void>>&) {
             world.desktop().networkPaths().setPath(platform::sim::SimNetworkPathMonitorFactory::wired());
             world.time().runUntilIdle(); // the change is seen; the probe waits out the debounce
             return true;
         },
         [](DictationEndToEndWorld& world) { return relayRequests(world, "/v1/probe-upload"); },
         "/v1/probe-upload"},
        {"accountRefresh",
         [](DictationEndToEndWorld& world) { world.backend().setAccessTokenLifetime(std::chrono::seconds(100)); },
         [](DictationEndToEndWorld& world, std::vector<std::shared_ptr<void>>&) {
             const auto before = world.backend().requestCount("/auth/v1/token");
             world.backend().script("/auth/v1/token",
                                    {.times = 8, .replacement = silentAnswer(), .delay = std::chrono::milliseconds(0)});
             // The refresh loop looks every 30 s and refreshes a token that expires within 90 s.
             return world.pumpUntil([&] { return world.backend().requestCount("/auth/v1/token") > before; }, 30s, 1s);
         },
         [](DictationEndToEndWorld& world) { return world.backend().requestCount("/auth/v1/token"); },
         "/auth/v1/token"},
        {"technicalReportUpload",
         {},
         [](DictationEndToEndWorld& world, std::vector<std::shared_ptr<void>>& held) {
             testsupport::FakeDiagnosticsAnswer silent;
             silent.fault = testsupport::TestResponse::Fault::neverAnswer;
             world.diagnostics().scriptTechnicalReport(silent);
             AppGraph& graph = world.graph();
             auto uploader = graph.hotkeyDiagnostics().makeTechnicalDiagnosticUploader();
             held.push_back(uploader);
             // As the report sheet sends it: in the scope of the uploaders' runtime, the graph's.
             graph.scope().spawn(world.time().main(), uploader->send(R"({"schema":"tavrin.technical.v1"})"));
             return world.pumpUntil([&] { return !world.diagnostics().server().requests().empty(); });
         },
         [](DictationEndToEndWorld& world) { return world.diagnostics().server().requests().size(); },
         "/v1/diagnostics/technical"},
    };
    return cases;
}

class QuitEndToEnd : public ::testing::TestWithParam<InFlightAtQuit> {};

TEST_P(QuitEndToEnd, AQuitWhileATaskWaitsOnItsPeerLeavesNothingOfIt) {
    const InFlightAtQuit& c = GetParam();
    DictationEndToEndWorld world;
    if (c.beforeLaunch)
        c.beforeLaunch(world);
    ASSERT_TRUE(world.launch());
    // The launch's own exchanges (its first keep-alive ping among them) end first: one still on the wire would be
    // counted as the task's request, or arrive after the count and read as the task going on after the quit.
    ASSERT_TRUE(world.settle()) << "the launch's exchanges did not end";
    std::vector<std::shared_ptr<void>> held;
    ASSERT_TRUE(c.start(world, held)) << "the task did not reach its peer";
    const std::size_t sent = c.requests(world);
    // The services whose tasks these are: the graph lets go of them at its end, and nothing else may hold them then.
    TranscriptionManager& manager = world.graph().transcriptionManager();
    const std::weak_ptr<TranscriptionManager> transcription = manager.weak_from_this();
    const std::weak_ptr<TranscriptionClient> relayClient = manager.client();
    const std::weak_ptr<EndpointSelector> selector = manager.endpointSelector();
    const std::weak_ptr<SupabaseAuthService> account = world.graph().accountService().weak_from_this();

    std::size_t tasksLeft = 0;
    ASSERT_TRUE(world.quit(tasksLeft));
    EXPECT_EQ(tasksLeft, 0u);
    // What the application put on the wire before the quit: some of it may still be on its way to the peer (a retry,
    // a second ping of the same instant), so the peer's own count cannot tell those from requests made after the quit.
    const std::size_t startedBeforeQuit = world.startedRequests(c.path);
    EXPECT_GE(startedBeforeQuit, sent);
    held.clear();
    EXPECT_TRUE(transcription.expired());
    EXPECT_TRUE(relayClient.expired()) << "a task still holds the relay client";
    EXPECT_TRUE(selector.expired()) << "a task still holds the endpoint selector";
    EXPECT_TRUE(account.expired()) << "a task still holds the account service";
    world.runOn(5min);
    EXPECT_EQ(world.startedRequests(c.path), startedBeforeQuit) << "the task went on after the quit";
    EXPECT_LE(c.requests(world), startedBeforeQuit) << "the peer heard a request made after the quit";
}

// A quit while a dictation's clipboard paste waits, after Command-V, to give the user's clipboard back: the graph's
// stop cuts the wait and lets the route end, so the user's clipboard comes back before the injection service goes,
// and nothing of the route runs once the graph is gone (AddressSanitizer would see it read the freed service).
TEST(QuitDuringDelivery, AQuitWhileThePasteWaitsToRestoreTheClipboardEndsThePasteWithTheGraph) {
    DictationEndToEndWorld world;
    ASSERT_TRUE(world.launch());
    auto& clipboard = world.desktop().pasteboard();
    clipboard.writeTextFromOtherApplication("буфер пользователя");
    world.scriptTranscript("Привет.");
    world.holdShortcutFor(2500ms);
    // Virtual time moves a millisecond at a time, so the text is seen as soon as Command-V put it in the field, well
    // inside the route's wait before the restore.
    ASSERT_TRUE(world.pumpUntil([&] { return world.editor().field.value() == "Привет."; }, std::chrono::seconds(30),
                                std::chrono::milliseconds(1)));
    ASSERT_EQ(clipboard.contentsString(), "Привет.") << "the paste's wait had already ended";
    const std::weak_ptr<TextInjectionService> injection = world.graph().textInjection().weak_from_this();

    std::size_t tasksLeft = 0;
    ASSERT_TRUE(world.quit(tasksLeft));
    EXPECT_EQ(tasksLeft, 0u);
    EXPECT_TRUE(injection.expired()) << "a task still holds the injection service";
    EXPECT_EQ(clipboard.contentsString(), "буфер пользователя") << "the user's clipboard was not given back";
    const auto changes = clipboard.changeCount();
    world.runOn(5min);
    EXPECT_EQ(clipboard.changeCount(), changes) << "the paste went on after the quit";
    EXPECT_EQ(world.editor().field.value(), "Привет.");
}

INSTANTIATE_TEST_SUITE_P(GraphTasks, QuitEndToEnd, ::testing::ValuesIn(inFlightAtQuit()),
                         [](const ::testing::TestParamInfo<InFlightAtQuit>& info) { return info.param.name; });

} // namespace
} // namespace orvane
