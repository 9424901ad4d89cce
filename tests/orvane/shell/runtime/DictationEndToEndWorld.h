#pragma once

// One copy of the application run as a user runs it, on the simulated desktop and virtual time, except for the wire:
// its HTTP port is the Beast HTTP client, talking over loopback TLS to the fake relay and the fake account backend the
// world starts (the application keeps its baked, port-less deployment addresses; the routed sessions carry them to
// loopback), and its AAC writer is libav's, so the upload is a real M4A. Files are real (temporary folders) and so is
// SQLite. The run-time object is built as the launch bootstrap builds it; launching finishes, the account signs in
// anonymously and the history mounts before a test dictates.
#include "concurrency/RealClocks.h"
#include "concurrency/VirtualTime.h"
#include "orvane/shell/runtime/InstanceLeaseHolder.h"
#include "orvane/shell/runtime/LaunchTrace.h"
#include "orvane/shell/runtime/ShellRuntime.h"
#include "platform/linux/media/LibavAacFileWriter.h"
#include "platform/linux/network/BeastHttpSession.h"
#include "platform/sim/SimAXFixtures.h"
#include "platform/sim/SimDesktop.h"
#include "tests/orvane/shell/runtime/LaunchTestWorld.h"
#include "tests/support/FakeAuthBackend.h"
#include "tests/support/FakeDiagnosticsBackend.h"
#include "tests/support/FakeRelay.h"
#include "tests/support/RoutedHttpSessionFactory.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestCertificateAuthority.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
class SessionHudRole;
struct DictationSessionTraceEvent;
} // namespace orvane

namespace orvane::testsupport {

class DictationEndToEndWorld {
public:
    // The deployment the application believes it talks to.
    static constexpr std::string_view kHostedBackendOrigin = "https://project.orvane.test";
    // The website's origin, through which this build's sign-in reaches the hosted backend.
    static constexpr std::string_view kWebsiteOrigin = "https://www.orvane.test";
    static constexpr std::string_view kDirectRelayHost = "relay.orvane.test";
    static constexpr std::string_view kManagedProxyHost = "proxy.orvane.test";
    static constexpr double kSpeechSeconds = 2.0;
    static constexpr double kMicrophoneRate = 48'000;

    DictationEndToEndWorld();
    ~DictationEndToEndWorld();
    DictationEndToEndWorld(const DictationEndToEndWorld&) = delete;
    DictationEndToEndWorld& operator=(const DictationEndToEndWorld&) = delete;

    // Builds the run-time object and runs until launching has finished, the account is signed in, the hotkey is
    // registered and the account's history is mounted (what the status item's account synchronisation will do, the
    // test asks the history adapter for). False when that takes longer than its real-time bound.
    [[nodiscard]] bool launch();
    // What the relay answers every dictation with: the transcript, fitted to the field the upload's snapshot
    // describes as the backend does: a space before it after a word or a sentence's end, a space after it before a
    // word; none on a side the snapshot does not describe.
    void scriptTranscript(std::string text);
    // Holds the shortcut while the microphone hears `seconds` of speech, then lets it go.
    void holdShortcutFor(std::chrono::milliseconds hold);
    // The two halves of a hold, for a test that waits on something in between.
    void pressShortcut();
    void releaseShortcut();
    // Remounts the account's history (the index is rebuilt from the files); false when it does not mount again.
    [[nodiscard]] bool remountHistory();
    // Quits as the process does: the graph's stop runs to its end, then the run-time object goes. `tasksLeft` is what
    // the graph's scope still tracked once its stop had ended. False when the stop did not end within its bound.
    [[nodiscard]] bool quit(std::size_t& tasksLeft);
    // Moves virtual time on by `span` in steps of a second, letting the network's late answers in between.
    void runOn(concurrency::Duration span);

    // Runs virtual work until `done` holds, waiting in real time for the network's answers in between, at most
    // `limit` of real time. When nothing has run for five real milliseconds, virtual time moves on by `idleStep`
    // (sleeps and polls of the application); zero leaves it where it is. The default keeps virtual time no faster
    // than real time, so a deadline of the application passes only when the servers really are that late.
    [[nodiscard]] bool pumpUntil(const std::function<bool()>& done,
                                 std::chrono::milliseconds limit = std::chrono::seconds(30),
                                 concurrency::Duration idleStep = std::chrono::milliseconds(5));

    // Runs until the application is quiet: nothing due on virtual time and no exchange on the wire. What a test waits
    // for once the application has decided, before it checks that the decision started nothing. False when it is not
    // quiet within `limit` of real time.
    [[nodiscard]] bool settle(std::chrono::milliseconds limit = std::chrono::seconds(30));

    concurrency::VirtualTime& time() { return time_; }
    platform::sim::SimDesktop& desktop() { return desktop_; }
    ShellRuntime& runtime() { return *runtime_; }
    AppGraph& graph() { return runtime_->graph(); }
    // The session as the HUD shows it.
    SessionHudRole& session();
    FakeRelay& relay() { return relay_; }
    // Requests the application has started to `path` on any of the servers, arrived yet or not.
    std::size_t startedRequests(std::string_view path) const { return routed_.started(path); }
    FakeAuthBackend& backend() { return backend_; }
    // Where the feedback resources of the relay's backend go (feedback, with audio, user-data deletion).
    FakeDiagnosticsBackend& diagnostics() { return diagnostics_; }
    platform::sim::fixtures::TextFieldHost& editor() { return *editor_; }
    const std::filesystem::path& folder() const { return folder_.path(); }
    // How often the application handed the allocator's free memory back (it goes idle).
    int freeMemoryReturns() const { return freeMemoryReturns_; }

    // The session trace's event names, in order (only those of one session, by its upper-case ID, when given).
    std::vector<std::string> traceEventNames(const std::optional<std::string>& session = std::nullopt);
    // The session of the newest event of that name.
    std::optional<std::string> sessionOfLastEvent(std::string_view name);

    // Stops the graph and lets the runtime go, as the application's quit does; what a test still holds of the
    // windows' contents stays.
    void stopAndRelease();

private:
    platform::Platform ports();

    // First in, last out: the servers' threads read the virtual clock, and the network thread goes before them.
    concurrency::VirtualTime time_;
    TestCertificateAuthority authority_;
    FakeRelay relay_{authority_};
    FakeAuthBackend backend_{authority_};
    FakeDiagnosticsBackend diagnostics_{authority_};
    concurrency::RealClocks realClocks_;
    platform::linux_host::BeastHttpSessionFactory httpFactory_{realClocks_};
    RoutedHttpSessionFactory routed_;
    platform::linux_host::LibavAacFileWriter aacWriter_;

    TemporaryDirectory folder_;
    platform::sim::SimDesktop desktop_;
    LaunchTrace trace_;
    PrivateFileBoundary privateFiles_;
    InstanceLeaseHolder lease_;
    RecordingLaunchLifecycle lifecycle_;
    std::optional<platform::sim::fixtures::TextFieldHost> editor_;
    int freeMemoryReturns_ = 0;
    std::unique_ptr<ShellRuntime> runtime_;
};

} // namespace orvane::testsupport
