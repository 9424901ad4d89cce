/*
 * Builds a whole dictation application on the shared X11 accessibility desktop for end-to-end
 * tests and drives it the way a user would. start calls prepare, which sets up in order: the
 * desktop, an empty keyring, private home folders, a sound server whose microphone hears its
 * speaker, a recorded phrase, the relay and auth servers, the Info file, the runtime, routed HTTP,
 * the platform, preferences, and then trace, private files and lease. launch must follow start: it
 * builds the ShellRuntime over ports() and waits for launching, sign-in, the hotkey monitor and
 * the history mount. Every wait goes through runUntil, which spins the main executor so that the
 * application keeps working while the test waits. Results are read back from the trace recorder's
 * events for the last session and from the records KeptLog keeps.
 */
#include "tests/orvane/shell/desktop/LinuxDesktopDictationWorld.h"

#include "concurrency/Spawn.h"
#include "orvane/account/HostedBackendConfiguration.h"
#include "orvane/account/SupabaseAuthService.h"
#include "orvane/capture/hotkey/GlobalHotkeyPresetBinding.h"
#include "orvane/capture/hotkey/RecordingActivationMode.h"
#include "orvane/diagnostics/trace/DictationSessionTraceRecorder.h"
#include "orvane/foundation/BakedClientConfig.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/HistoryAuthLifecycleAdapter.h"
#include "orvane/session/roles/SessionHudRole.h"
#include "orvane/session/roles/SessionLaunchRole.h"
#include "platform/PlatformReplacements.h"
#include "shared/AppChannelNamespace.h"
#include "tests/orvane/shell/desktop/DesktopApplicationPeers.h"
#include "tests/support/BuildLocations.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/SecretServiceDaemon.h"
#include "tests/support/X11DesktopPeers.h"
#include "ui/qt/host/QtHost.h"

#include <nlohmann/json.hpp>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sys/wait.h>

namespace orvane::testsupport {

namespace {

using namespace std::chrono_literals;

// The preset prepare writes as the selected global hotkey, next to hold-to-talk as the activation
// mode.
constexpr GlobalHotkeyShortcutPreset kDesktopShortcut = GlobalHotkeyShortcutPreset::controlOptionSpace;
// What the user says while holding the hotkey (the relay stand-in answers its scripted transcript whatever it hears).
constexpr const char* kDesktopSpokenWords = "Hello world, this is a dictation test on the Linux desktop.";
// Each launch stage (finishing launching, signing in, starting the hotkey monitor, mounting
// history) gets its own budget of this length, so a slow launch can take several times it in
// total.
constexpr auto kDesktopLaunchLimit = 30s;
// Bounds each wait in dictate and each run of a peer program in runPeer and runDesktopPeer.
constexpr auto kDesktopStepLimit = 15s;
// Gap between checks in runUntil: a failed check posts itself again after this delay, so a
// 15-second step makes at most about 7500 checks.
constexpr auto kDesktopLoopCheck = 2ms;

// Binary and truncating, so the file holds exactly `text` whatever it held before.
void writeDesktopFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

// The PATH given to child programs: the test's own, or a minimal system path when the variable is
// unset.
std::string desktopPath() {
    const char* path = std::getenv("PATH");
    return path ? path : "/usr/bin:/bin";
}

// The Info values of this build's application, with the deployment pointed at the test's servers (their traffic is
// routed to loopback by the HTTP sessions) and the anonymous key of the fake backend.
std::expected<std::filesystem::path, std::string> writeDesktopInfoFile(const std::filesystem::path& folder,
                                                                       const std::string& anonKey) {
    // The built executable's path with ".info.json" appended; parsing with exceptions off turns an
    // unreadable or malformed file into a discarded value, which is not an object and so ends
    // here.
    const auto baked = std::string(kOrvaneExecutable) + ".info.json";
    auto info = nlohmann::json::parse(readWholeFile(baked), nullptr, false);
    if (!info.is_object())
        return std::unexpected("the application's Info file cannot be read: " + baked);
    // Each value below overrides the baked one, pointing the application at the test's origins and
    // hosts.
    info[std::string(BakedClientConfig::kClientAuthModeKey)] = "jwtOnly";
    info[std::string(BakedClientConfig::kHostedBackendURLKey)] =
        std::string(LinuxDesktopDictationWorld::kHostedBackendOrigin);
    info[std::string(kWebsiteURLInfoKey)] = std::string(LinuxDesktopDictationWorld::kWebsiteOrigin);
    info[std::string(BakedClientConfig::kHostedBackendAnonKeyKey)] = anonKey;
    // The baked key's digest is removed, leaving only the fake backend's key set above.
    info.erase(std::string(BakedClientConfig::kHostedBackendAnonKeyDigestKey));
    info[std::string(BakedClientConfig::kDirectTranscriptionHostKey)] =
        std::string(LinuxDesktopDictationWorld::kDirectRelayHost);
    info[std::string(BakedClientConfig::kManagedProxyHostKey)] =
        std::string(LinuxDesktopDictationWorld::kManagedProxyHost);
    // Written pretty-printed, with an indent of 2, into the test's folder, and handed to the
    // platform as its Info file.
    const auto file = folder / "orvane.info.json";
    writeDesktopFile(file, info.dump(2));
    return file;
}

} // namespace

// Same as the overload below with default Options.
std::expected<std::unique_ptr<LinuxDesktopDictationWorld>, std::string>
LinuxDesktopDictationWorld::start(const std::string& transcript) {
    return start(transcript, Options{});
}

std::expected<std::unique_ptr<LinuxDesktopDictationWorld>, std::string>
LinuxDesktopDictationWorld::start(const std::string& transcript, Options options) {
    std::unique_ptr<LinuxDesktopDictationWorld> world(new LinuxDesktopDictationWorld());
    // On failure the partly built world is destroyed here; its destructor returns at once, because
    // launch never created runtime_.
    if (auto prepared = world->prepare(transcript, options); !prepared)
        return std::unexpected(prepared.error());
    return world;
}

std::expected<void, std::string> LinuxDesktopDictationWorld::prepare(const std::string& transcript, Options options) {
    // Shared with other tests; it is kept, not owned, and later supplies the display name and the
    // environment for desktop peers.
    auto desktop = AccessibilityDesktop::shared();
    if (!desktop)
        return std::unexpected(desktop.error());
    desktop_ = *desktop;

    // The account keeps its session in the keychain: a keyring of the test's own, empty, on a session bus of its own.
    auto keyring = SecretServiceDaemon::shared();
    // startEmpty must succeed before the application runs, so that sign-in starts with no saved
    // session.
    if (!keyring)
        return std::unexpected(keyring.error());
    if (auto emptied = (*keyring)->startEmpty(); !emptied)
        return std::unexpected(emptied.error());

    // The application's own folders, as a user's session gives them: its private files, history and instance lease
    // stay in the test's folder.
    const auto home = folder_.path() / "home";
    // setenv below changes the whole test process, so the application and every child started
    // afterwards use these folders.
    for (const char* sub : {".config", ".local/share", ".cache", "runtime"})
        std::filesystem::create_directories(home / sub);
    // Mode 0700, the access an XDG runtime directory must have.
    std::filesystem::permissions(home / "runtime", std::filesystem::perms::owner_all);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home / ".cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);

    // The speaker's sound is what the microphone hears: a source over the speaker's monitor that presents itself as
    // a built-in microphone (a monitor itself is a virtual device, which is never recorded from).
    auto sound = PulseAudioDaemon::start(
        {"load-module module-null-sink sink_name=speaker rate=48000 channels=1",
         "load-module module-remap-source master=speaker.monitor source_name=microphone "
         "source_properties=\"device.class=sound device.form_factor=internal device.description=Microphone\"",
         "set-default-source microphone"});
    // Without this server there is no microphone for the recording to hear, so preparation stops.
    if (!sound)
        return std::unexpected(sound.error());
    sound_ = std::move(*sound);

    // The phrase is spoken into speech.wav once here and replayed by every dictate call.
    auto espeak = findProgram("espeak-ng");
    if (!espeak)
        return std::unexpected("no espeak-ng program on PATH (scripts/setup installs it)");
    speech_ = folder_.path() / "speech.wav";
    auto spoken = runProgram(*espeak, {"-v", "en", "-w", speech_.string(), kDesktopSpokenWords},
                             {"PATH=" + desktopPath(), "HOME=" + folder_.path().string()}, folder_.path());
    // Both runProgram failures and a failing espeak-ng come back here as one error.
    if (!spoken)
        return std::unexpected("espeak-ng failed: " + spoken.error());

    // Answers with `transcript` whatever audio reaches it; its certificate is trusted by the
    // routed sessions below.
    auto relay = RelayStandinServer::start(folder_.path() / "relay", {transcript}, 0ms);
    if (!relay)
        return std::unexpected(relay.error());
    relay_ = std::move(*relay);

    // The authority is created first because the backend's certificate comes from it.
    authority_ = std::make_unique<TestCertificateAuthority>();
    backend_ = std::make_unique<FakeAuthBackend>(*authority_);
    // The issuer names the hosted origin, not the backend's real local URL, because the
    // application sees only the hosted origin.
    backend_->setIssuer(std::string(kHostedBackendOrigin) + "/auth/v1");
    auto info = writeDesktopInfoFile(folder_.path(), backend_->anonKey());
    if (!info)
        return std::unexpected(info.error());

    concurrency::RealTimeRuntimeOptions runtimeOptions;
    // With a Qt host, its main executor becomes the runtime's, so runUntil spins Qt's loop and
    // windows can be drawn and found.
    if (options.qtHost) {
        qt_ = ui::QtHost::start({.display = desktop_->display()});
        if (!qt_)
            return std::unexpected("the Qt host cannot open the display " + desktop_->display());
        runtimeOptions.main = qt_->takeMainExecutor();
    }
    // Created only after the Qt host, because the runtime takes its main executor from it.
    clock_ = std::make_unique<concurrency::RealTimeRuntime>(std::move(runtimeOptions));
    httpFactory_ = std::make_unique<platform::linux_host::BeastHttpSessionFactory>(clock_->clocks());
    // Trusts both certificate chains at once; each route sends one public origin to a local
    // server, and the direct relay route carries port 8443 in its origin.
    routed_ = std::make_unique<RoutedHttpSessionFactory>(
        *httpFactory_, authority_->certificatePem() + relay_->certificatePem(),
        RoutedHttpSessionFactory::Routes{{std::string(kHostedBackendOrigin), backend_->baseURL()},
                                         {std::string(kWebsiteOrigin), backend_->baseURL()},
                                         {"https://" + std::string(kDirectRelayHost) + ":8443", relay_->baseURL()},
                                         {"https://" + std::string(kManagedProxyHost), relay_->relayRouteBaseURL()}});
    // Order matters: the platform needs the Info file, the sound server, the display and, when
    // present, the Qt desktop host built above.
    linux_ = std::make_unique<platform::linux_host::LinuxPlatform>(
        *clock_, platform::linux_host::LinuxPlatform::Options{
                     .infoFile = *info,
                     .preferencesDirectory = folder_.path() / "preferences",
                     .notificationsDirectory = folder_.path() / "notifications",
                     .soundServer = sound_->server(),
                     .display = desktop_->display(),
                     .desktopHost = qt_ ? qt_->desktopHostFactory() : platform::linux_host::DesktopHost::Factory(),
                     // The memory supervisor has end-to-end tests of its own; here the helper is missing, which the
                     // application survives unsupervised.
                     .supervisorIpc = {.startHelper = [](int) -> std::expected<std::int32_t, int> {
                         return std::unexpected(ENOENT);
                     }}});

    // The user chose a key-and-modifier shortcut, so the press goes through the registered hot key, and holds it to
    // talk.
    const platform::Platform platform = linux_->platform();
    // The bundle identifier selects which preferences suite the application reads, so the shortcut
    // must be written into that suite.
    const auto* contract = AppChannelNamespace::contract(platform.process.bundleIdentifier());
    if (!contract)
        return std::unexpected("the application's bundle identifier names no channel");
    auto defaults = platform.preferences.openSuite(contract->userDefaultsSuiteName);
    if (!defaults)
        return std::unexpected("the preferences cannot be opened");
    // Written before launch, so the application starts with a key-and-modifier shortcut and
    // hold-to-talk.
    if (!(*defaults)->set(kSelectedGlobalHotkeyPresetKey,
                          platform::PropertyValue(std::string(rawValue(kDesktopShortcut)))) ||
        !(*defaults)->set(kRecordingActivationModeKey,
                          platform::PropertyValue(std::string(rawValue(RecordingActivationMode::holdToTalk)))))
        return std::unexpected("the preferences cannot be written");
    // Each test switch is stored as a boolean under its own key.
    for (const auto& [key, on] : options.switches)
        if (!(*defaults)->set(key, platform::PropertyValue(on)))
            return std::unexpected("the switch " + key + " cannot be written");

    // Order is required: the lease takes both the private files and the trace, so both are built
    // first.
    trace_.emplace(platform.fileSystem, clock_->clocks());
    privateFiles_.emplace(platform.fileSystem, platform.process, platform.crypto);
    lease_.emplace(platform.fileSystem, platform.crypto, *privateFiles_, *trace_);
    return {};
}

// Stops the application before the members it runs on are destroyed.
LinuxDesktopDictationWorld::~LinuxDesktopDictationWorld() {
    stopAndRelease();
}

// The kept log is created on the first call and reused afterwards; logLines stays empty until this
// has run.
platform::Platform LinuxDesktopDictationWorld::ports() {
    if (!log_)
        log_ = std::make_unique<KeptLog>(linux_->platform().log);
    return platform::withReplacedPorts(linux_->platform(), {.http = routed_.get(), .log = log_.get()});
}

// Nothing posted here runs until runUntil spins the main loop, so finishLaunching starts inside
// the first wait.
std::expected<void, std::string> LinuxDesktopDictationWorld::launch() {
    runtime_ = std::make_unique<ShellRuntime>(
        ShellRuntime::Dependencies{
            .runtime = *clock_, .platform = ports(), .trace = *trace_, .lease = *lease_, .lifecycle = lifecycle_},
        TavrinLaunchPresentationState{});
    clock_->main().post([this] { linux_->application().finishLaunching(); });
    SupabaseAuthService& account = graph().accountService();
    if (!runUntil([&] { return runtime_->hasFinishedLaunching(); }, kDesktopLaunchLimit))
        return std::unexpected("launching did not finish");
    if (!runUntil([&] { return account.hasAuthenticatedSession(); }, kDesktopLaunchLimit))
        return std::unexpected("the account did not sign in");
    if (!runUntil([&] { return graph().launchSession().isHotkeyMonitorStarted(); }, kDesktopLaunchLimit))
        return std::unexpected("the hotkey monitor did not start");
    // The synchronization runs as a task on the main executor; it must finish and the store must
    // also report mounted.
    auto synchronizing = concurrency::spawn(clock_->main(), graph().historyAdapter().synchronize());
    if (!runUntil([&] { return synchronizing.isDone(); }, kDesktopLaunchLimit) || !graph().historyStore().isMounted())
        return std::unexpected("the history did not mount");
    return {};
}

// Holds the keys down; the press ends only with releaseHotkey or releaseHotkeyAtOnce.
std::expected<void, std::string> LinuxDesktopDictationWorld::pressHotkey() {
    return display().xdotool({"keydown", std::string(kHotkeyKeys)});
}

std::expected<void, std::string> LinuxDesktopDictationWorld::releaseHotkey() {
    // releasedAt_ is taken after xdotool returns, so it comes after the keyup was sent.
    auto released = display().xdotool({"keyup", std::string(kHotkeyKeys)});
    releasedAt_ = std::chrono::steady_clock::now();
    return released;
}

// Releases the hotkey's keys over a connection of its own through XTEST, without starting a
// program, and returns the runtime's uptime once the server has taken the release.
std::expected<concurrency::UptimeInstant, std::string> LinuxDesktopDictationWorld::releaseHotkeyAtOnce() {
    // The keys of kHotkeyKeys as xdotool presses them.
    constexpr std::uint32_t kSpace = 0x0020, kControlL = 0xffe3, kAltL = 0xffe9;
    // The connection is freed by xcb_disconnect on every path; xcb_connect returns a connection
    // object even when it fails, so the error check below is the real test.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> xcb(xcb_connect(display().name().c_str(), nullptr),
                                                                     &xcb_disconnect);
    if (xcb_connection_has_error(xcb.get()))
        return std::unexpected("cannot connect to display " + display().name());
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols(xcb_key_symbols_alloc(xcb.get()),
                                                                                &xcb_key_symbols_free);
    const auto root = xcb_setup_roots_iterator(xcb_get_setup(xcb.get())).data->root;
    // Released in this order: the key first, then the two modifiers.
    for (const std::uint32_t keysym : {kSpace, kControlL, kAltL}) {
        // The lookup returns a malloc'd list ending in XCB_NO_SYMBOL, so it is freed with
        // std::free and only its first keycode is used.
        std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(xcb_key_symbols_get_keycode(symbols.get(), keysym),
                                                                   &std::free);
        if (!codes || *codes == XCB_NO_SYMBOL)
            return std::unexpected("the display's keyboard map has no key for keysym " + std::to_string(keysym));
        xcb_test_fake_input(xcb.get(), XCB_KEY_RELEASE, *codes, XCB_CURRENT_TIME, root, 0, 0, 0);
    }
    // The server handles a client's requests in order: once this reply is back, it has taken the release.
    std::free(xcb_get_input_focus_reply(xcb.get(), xcb_get_input_focus(xcb.get()), nullptr));
    // Taken right after the round trip, so it is no earlier than the moment the server handled the
    // release.
    const auto taken = clock_->clocks().uptime();
    // Checked again because the round trip may have failed while the requests were sent.
    if (xcb_connection_has_error(xcb.get()))
        return std::unexpected("the display closed the connection that released the hotkey");
    releasedAt_ = std::chrono::steady_clock::now();
    return taken;
}

std::expected<void, std::string> LinuxDesktopDictationWorld::dictate(const std::function<void()>& whileHolding) {
    if (auto pressed = pressHotkey(); !pressed)
        return std::unexpected(pressed.error());
    // The press has no effect until the session reports recording; playing the speech earlier
    // would be lost.
    if (!runUntil([&] { return session().published().state->is(DictationSessionState::Kind::recording); },
                  kDesktopStepLimit))
        return std::unexpected("the hotkey press started no recording");

    auto player = findProgram("paplay");
    if (!player)
        return std::unexpected("no paplay program on PATH (scripts/setup installs it)");
    // Plays into the speaker sink, whose monitor feeds the microphone source that the recording
    // listens to.
    auto playing = spawnProgram(*player, {"--server=" + sound_->server(), "--device=speaker", speech_.string()},
                                {"PATH=" + desktopPath(), "HOME=" + folder_.path().string()},
                                folder_.path() / "paplay.out", folder_.path() / "paplay.err");
    if (!playing)
        return std::unexpected(playing.error());
    int status = -1;
    // waitpid with WNOHANG is polled inside runUntil, so the application keeps recording while the
    // speech plays.
    const bool played = runUntil([&] { return ::waitpid(*playing, &status, WNOHANG) == *playing; }, kDesktopStepLimit);
    if (!played) {
        // A player still running after the step limit is stopped so that it does not outlive the
        // test.
        stopChild(*playing);
        return std::unexpected("the speech did not finish playing");
    }
    // Any abnormal or nonzero exit fails the dictation and reports what paplay wrote to stderr.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::unexpected("paplay failed: " + readWholeFile(folder_.path() / "paplay.err"));

    // Runs while the keys are still held, before the release.
    if (whileHolding)
        whileHolding();
    return releaseHotkey();
}

// Blocks the calling thread running the main executor until `done` holds or the deadline passes;
// `done` always runs on that executor and at least once, even with a zero limit.
bool LinuxDesktopDictationWorld::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto& main = clock_->main();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool met = false;
    // One check at a time, each scheduling the next; the last one stops the loop and schedules nothing.
    std::function<void()> check;
    // Captures `check` by reference, so each posted copy schedules the same function again.
    check = [&] {
        if (done()) {
            met = true;
            // Stopping ends main.run below, which returns control to the caller.
            main.stop();
        } else if (std::chrono::steady_clock::now() > deadline) {
            main.stop();
        } else {
            (void)main.postAfter(kDesktopLoopCheck, check);
        }
    };
    main.post(check);
    main.run();
    return met;
}

// Runs an X11 program on the desktop to completion and returns its standard output.
std::expected<std::string, std::string> LinuxDesktopDictationWorld::runPeer(const std::string& program,
                                                                            const std::vector<std::string>& arguments) {
    auto peer = X11PeerProcess::start(display(), program, arguments);
    if (!peer)
        return std::unexpected(peer.error());
    std::optional<std::string> output;
    // waitForExit(0ms) only polls; the loop keeps the application running while the peer works.
    if (!runUntil([&] { return (output = (*peer)->waitForExit(0ms)).has_value(); }, kDesktopStepLimit))
        return std::unexpected(program + " did not finish: " + (*peer)->errors());
    // Xlib's default error handler prints this and exits: whatever was printed before is half an answer.
    if (const auto errors = (*peer)->errors(); errors.find("X Error of failed request") != std::string::npos)
        return std::unexpected(program + " ended on an X error: " + errors);
    // Output comes back only from a run that ended without an X error.
    return *output;
}

// Runs a program with the desktop's environment, such as the page field reader, and returns what
// it wrote to its "out" file once it has ended.
std::expected<std::string, std::string>
LinuxDesktopDictationWorld::runDesktopPeer(const std::vector<std::string>& commandLine) {
    if (commandLine.empty())
        return std::unexpected("no program to run");
    auto peer = DesktopApplication::start(*desktop_, "peer", commandLine.front(),
                                          std::vector<std::string>(commandLine.begin() + 1, commandLine.end()));
    if (!peer)
        return std::unexpected(peer.error());
    // hasExited reaps the program, so none is left behind once it has ended.
    if (!runUntil([&] { return (*peer)->hasExited(); }, kDesktopStepLimit))
        return std::unexpected(commandLine.front() + " did not finish: " + (*peer)->errors());
    return readWholeFile((*peer)->folder() / "out");
}

// Reads the clipboard as a separate X client does.
std::expected<std::string, std::string> LinuxDesktopDictationWorld::clipboardAsOthersSeeIt() {
    return runPeer("xclip", {"-selection", "clipboard", "-o"});
}

// Puts `text` on the clipboard from another X client and then waits for the application to notice
// the new owner.
std::expected<void, std::string> LinuxDesktopDictationWorld::anotherApplicationCopies(const std::string& text) {
    const auto file = folder_.path() / "copied.txt";
    writeDesktopFile(file, text);
    // xclip takes the clipboard, then serves it from a copy of itself in the background.
    if (auto copied = runPeer("xclip", {"-selection", "clipboard", "-i", file.string()}); !copied)
        return std::unexpected(copied.error());
    // The application has heard of the new owner once its change count moved.
    const auto& pasteboard = linux_->platform().pasteboard;
    const auto before = pasteboard.changeCount();
    (void)runUntil([&] { return pasteboard.changeCount() != before; }, 2s);
    return {};
}

// Reports the focused element's role and subrole joined by a space, for example "AXTextArea " when
// there is no subrole, or an empty string when nothing has focus.
std::string LinuxDesktopDictationWorld::focusedElementAsTheApplicationSeesIt() {
    auto& accessibility = linux_->platform().accessibility;
    const auto element = accessibility.elementAttribute(accessibility.systemWideElement(), "AXFocusedUIElement");
    if (!element)
        return {};
    return accessibility.stringAttribute(element, "AXRole").value_or("") + " " +
           accessibility.stringAttribute(element, "AXSubrole").value_or("");
}

// Only a Qt host has menus on screen, so without one there is never an entry.
std::optional<std::pair<int, int>> LinuxDesktopDictationWorld::openMenuEntryOnScreen(std::string_view title) const {
    return qt_ ? ui::QtHost::openMenuEntryOnScreen(title) : std::nullopt;
}

bool LinuxDesktopDictationWorld::sessionIsIdle() {
    return session().published().state->is(DictationSessionState::Kind::idle);
}

// Event names of the last session in recorded order; empty when no hotkey was ever pressed.
std::vector<std::string> LinuxDesktopDictationWorld::lastSessionTraceEventNames() {
    const auto& events = graph().traceRecorder().allEvents();
    const auto last = lastSessionID();
    std::vector<std::string> names;
    for (const auto& event : events) {
        if (last && event.sessionID == last)
            names.push_back(event.event);
    }
    return names;
}

std::optional<std::string> LinuxDesktopDictationWorld::lastSessionEventValue(std::string_view event,
                                                                             const std::string& key) {
    const auto& events = graph().traceRecorder().allEvents();
    const auto last = lastSessionID();
    // Scans from the newest event; the first match that carries metadata decides, even when it
    // lacks `key` and an older match has it.
    for (auto found = events.rbegin(); found != events.rend(); ++found) {
        const auto recorded = *found;
        if (recorded.sessionID != last || recorded.event != event || !recorded.metadata)
            continue;
        const auto value = recorded.metadata->find(key);
        return value == recorded.metadata->end() ? std::nullopt : std::optional(value->second);
    }
    return std::nullopt;
}

// Forwards each record to the wrapped log before keeping it; the mutex guards the kept list, which
// lines reads too.
void LinuxDesktopDictationWorld::KeptLog::write(const platform::LogRecord& record) {
    next_.write(record);
    const std::lock_guard lock(mutex_);
    records_.push_back(record);
}

// Matches the message exactly and returns copies, so callers can keep them after later writes.
std::vector<platform::LogRecord> LinuxDesktopDictationWorld::KeptLog::lines(std::string_view message) const {
    const std::lock_guard lock(mutex_);
    std::vector<platform::LogRecord> found;
    for (const auto& record : records_)
        if (record.message == message)
            found.push_back(record);
    return found;
}

std::vector<platform::LogRecord> LinuxDesktopDictationWorld::logLines(std::string_view message) const {
    return log_ ? log_->lines(message) : std::vector<platform::LogRecord>{};
}

// The session of the latest "hotkey_pressed" event; every "last session" query here depends on it.
std::optional<std::string> LinuxDesktopDictationWorld::lastSessionID() {
    std::optional<std::string> last;
    for (const auto& event : graph().traceRecorder().allEvents()) {
        if (event.event == "hotkey_pressed")
            last = event.sessionID;
    }
    return last;
}

// Gathers a failure report for assertions: the last session's events with their details and
// metadata, the HUD's latest messages, the insertion snapshot log lines and the relay's output and
// stderr.
std::string LinuxDesktopDictationWorld::lastSessionStory() {
    const auto& events = graph().traceRecorder().allEvents();
    const auto last = lastSessionID();
    std::string story;
    for (const auto& event : events) {
        if (!last || event.sessionID != last)
            continue;
        story += event.event + " " + event.details;
        for (const auto& [key, value] : event.metadata.value_or(std::map<std::string, std::string>{}))
            story += " " + key + "=" + value;
        story += "\n";
    }
    story += "target: " + session().published().capturedFocusTargetDescription.get() + "\n";
    story += "hotkey: " + session().published().lastHotkeyDebugMessage.get() + "\n";
    story += "injection: " + session().published().lastInjectionDebugMessage.get() + "\n";
    // Why the field's text around the caret was or was not read: the log redacts it, the story needs it.
    for (const auto& line : logLines("Insertion snapshot capture"))
        story += "insertion snapshot: " + line.text(false) + "\n";
    return story + "relay stand-in: " + relay_->output() + readWholeFile(folder_.path() / "relay" / "err");
}

SessionHudRole& LinuxDesktopDictationWorld::session() {
    return graph().sessionHud();
}

// Does nothing when launch never built the runtime, so a world that failed in prepare is destroyed
// at once.
void LinuxDesktopDictationWorld::stopAndRelease() {
    if (!runtime_)
        return;
    // The graph stops as a task on the main loop, within at most 20 seconds.
    auto stopping = concurrency::spawn(clock_->main(), runtime_->graph().stop());
    (void)runUntil([&] { return stopping.isDone(); }, 20s);
    runtime_.reset();
    // What releasing the graph posted unwinds through the loop, as at the end of the process.
    constexpr int kSettleTurns = 64;
    // 64 checks at 2 ms apart spin the loop for about 128 ms, within the 2-second cap, so that
    // work posted while the graph is destroyed runs while the runtime still exists.
    int turnsLeft = kSettleTurns;
    (void)runUntil([&] { return --turnsLeft <= 0; }, 2s);
}

} // namespace orvane::testsupport
