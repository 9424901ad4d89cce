#pragma once

#include "concurrency/Spawn.h"
#include "concurrency/Subscription.h"
#include "orvane/diagnostics/trace/DiagnosticFields.h"
#include "orvane/injection/targeting/InjectionRecords.h"
#include "platform/Uuid.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace concurrency {
class Runtime;
}
namespace platform {
class KeyboardEvents;
struct KeyEvent;
class Pasteboard;
class Workspace;
} // namespace platform

// The watches that follow a blind paste whose landing nobody could see: into an Electron chat application, and into
// an application no table knows. For ten seconds after such a paste a global key monitor waits for the user's own
// Command-V in the same application (for the unknown host: the same process, with the dictation still on the
// clipboard); that most likely means the automatic paste did not land. The watch records what it saw and, for the
// unknown host, asks for the injection telemetry to be corrected. It never pastes anything itself.
//
// Each kind watches one delivery at a time: a new arming ends the running watch as superseded. A generation per kind
// moves at every arming (and at a reset), so a key press or a window's end of an older watch does nothing. Main-thread
// confined; tasks and monitors hold the component weakly. The coordinator owns it.
class RepasteFollowups : public std::enable_shared_from_this<RepasteFollowups> {
public:
    static constexpr std::chrono::seconds kWindow{10};

    // Records a follow-up event for `sessionID` with its metadata (the details stay empty).
    using Trace = std::function<void(std::string_view event, const platform::Uuid& sessionID, DiagnosticFields)>;
    // The user pasted again into the unknown host: correct the telemetry of `sessionID`, whose client total time was
    // `clientTotalMilliseconds` (at least 1).
    using BlindRepasteReport =
        std::function<void(const platform::Uuid& sessionID, std::int64_t clientTotalMilliseconds)>;

    struct Dependencies {
        concurrency::Runtime& runtime;
        platform::KeyboardEvents& keyboard;
        const platform::Workspace& workspace;
        const platform::Pasteboard& pasteboard;
        Trace trace;
        BlindRepasteReport reportBlindRepaste;
    };

    template <class Arm>
    struct Watch {
        std::uint64_t generation = 0;
        std::optional<platform::Uuid> sessionID;
        std::optional<Arm> arm;
        std::optional<concurrency::Subscription> monitor;
        // The window of the newest arming; an older one ends with its generation gone either way.
        std::optional<concurrency::TaskHandle<void>> window;
        bool isWatching() const { return sessionID && arm; }
    };
    struct ElectronLandingWatch : Watch<ElectronLandingRepasteArm> {
        std::string mode = "unknown";
    };
    struct UnknownHostBlindWatch : Watch<UnknownHostBlindPasteRepasteArm> {
        std::int64_t clientTotalMilliseconds = 0;
    };

    static std::shared_ptr<RepasteFollowups> make(Dependencies dependencies);
    // Windows still asleep end now, without effect.
    ~RepasteFollowups();
    RepasteFollowups(const RepasteFollowups&) = delete;
    RepasteFollowups& operator=(const RepasteFollowups&) = delete;

    // A paste into an Electron chat application went out for `sessionID`; `mode` is its landing mode token.
    void armElectronLanding(const platform::Uuid& sessionID, ElectronLandingRepasteArm arm, std::string mode);
    // A blind paste into an unknown host went out; negative client totals count as 0 (unknown).
    void armUnknownHostBlind(const platform::Uuid& sessionID, UnknownHostBlindPasteRepasteArm arm,
                             std::int64_t clientTotalMilliseconds);
    // End the watch of that kind, recording `outcome` when one runs; the monitor goes in any case.
    void finishElectronLanding(std::string_view outcome);
    void finishUnknownHostBlind(std::string_view outcome);
    // The user's Command-V reached another application, seen by the monitor of `generation`.
    void handleElectronLandingUserPaste(std::uint64_t generation, const std::optional<std::string>& frontmostBundle);
    void handleUnknownHostBlindUserPaste(std::uint64_t generation, std::optional<std::int32_t> frontmostPid,
                                         const std::optional<std::string>& frontmostBundle);

    // Memory pressure: both monitors go; the watches' windows still end them.
    void removeMonitors();
    // The account changed: both watches end without a record and their generations move.
    void reset();

    const ElectronLandingWatch& electronLanding() const { return electron_; }
    const UnknownHostBlindWatch& unknownHostBlind() const { return unknownHost_; }

private:
    explicit RepasteFollowups(Dependencies dependencies);
    void assertOnMain() const;
    std::int64_t uptimeMillis() const;
    std::int64_t repasteDelayMillis(std::int64_t dispatchedAtUptimeMillis) const;
    std::optional<concurrency::Subscription> installMonitor(std::function<void(const platform::KeyEvent&)> handler);
    concurrency::TaskHandle<void> startWindow(std::function<void(RepasteFollowups&)> end);
    void recordElectronLanding(std::string_view outcome, DiagnosticFields extra = {});
    void recordUnknownHostBlind(std::string_view outcome, DiagnosticFields extra = {});

    Dependencies dependencies_;
    ElectronLandingWatch electron_;
    UnknownHostBlindWatch unknownHost_;
};

} // namespace orvane
