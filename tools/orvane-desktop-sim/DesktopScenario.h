#pragma once

#include "tools/relay-standin/RelayStandinScenario.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::desktopsim {

// The applications a scenario can put on the simulated desktop, by the names of the desktop's ready-made fixtures.
enum class HostFixture { nativeTextEditor, browserPageField, webRuntimeChat, terminal, passwordManager };

std::string_view hostFixtureName(HostFixture fixture);
std::optional<HostFixture> hostFixtureNamed(std::string_view name);

// A change of the desktop at a moment of the scenario.
struct WorldChange {
    enum class Kind {
        focus, // the fixture comes to the front with its field focused (launched first if it is not running)
        quit,  // the fixture's application quits
        wake,  // the fixture's dark accessibility tree wakes by itself
    };
    std::chrono::milliseconds at{0};
    Kind kind = Kind::focus;
    HostFixture fixture = HostFixture::nativeTextEditor;
};

std::string_view worldChangeKindName(WorldChange::Kind kind);

// How a dictation can end, as the delivery's trace and the session's published progress say it.
// One byte: a soak keeps two for each of its dictations.
enum class Outcome : std::uint8_t {
    completed,
    dispatchedUnverified,
    manualPaste,
    needsAttention,
    cancelled,
    error,
    none
};

std::string_view outcomeName(Outcome outcome);
std::optional<Outcome> outcomeNamed(std::string_view name);

// What one dictation must end in. Absent members check nothing.
struct DictationExpectations {
    std::optional<Outcome> outcome;
    // The history entry this dictation made, by its transcript; an explicit null expects none.
    std::optional<std::optional<std::string>> historyTranscript;
    // How many uploads carried its audio (the stand-in's records), and how often its text was typed into a field.
    std::optional<std::int64_t> uploads;
    std::optional<std::int64_t> landed;
};

// What the whole run must end in: the field's final text, the newest history entry, the last dictation's outcome and
// every upload the stand-in received.
struct ScenarioExpectations {
    std::optional<std::string> fieldText;
    // A history entry with this transcript; an explicit null expects none; absent checks nothing.
    std::optional<std::optional<std::string>> historyTranscript;
    std::optional<Outcome> outcome;
    std::optional<std::int64_t> uploads;
};

// One dictation: the shortcut held from `pressAt` to `releaseAt`, and the user's other gestures at their moments:
// Escape, the status item's cancel-recording action, and the toast's «Вернуть» (undo).
struct ScenarioDictation {
    std::chrono::milliseconds pressAt{0};
    std::chrono::milliseconds releaseAt{0};
    std::optional<std::chrono::milliseconds> escapeAt;
    std::optional<std::chrono::milliseconds> cancelAt;
    std::optional<std::chrono::milliseconds> undoAt;
    DictationExpectations expectations;
    // What a soak drew it as ("relay_500", "focus_away"…); empty for a listed dictation.
    std::string kind;
    // How many requests to the relay's submit route a soak planned for it (its faults hit them); none when listed.
    std::optional<std::int64_t> plannedSubmitRequests;
};

// What a scenario's "soak" member asks for: that many dictations drawn from the seed.
struct SoakSettings {
    std::size_t dictations = 0;
    std::uint64_t seed = 0;
    // The simulator measures the process after every this many dictations (and at the end).
    std::size_t probeEvery = 100;
};

// A scenario file of the desktop simulator:
//
//     {"focus": {"fixture": "nativeTextEditor", "text": "", "selection": {"location": 0, "length": 0}},
//      "speech": {"speech_like_seconds": 2.0} | {"wav": "file.wav"},
//      "hotkey": {"press_ms": 0, "release_ms": 2000, "escape_ms": 2500, "cancel_ms": 1000, "undo_ms": 3000},
//      "dictations": [{"press_ms": 0, "release_ms": 2000, "escape_ms": ..., "cancel_ms": ..., "undo_ms": ...,
//                      "expect": {"outcome": "completed", "history": {"transcript": "..."} | null,
//                                 "uploads": 1, "landed": 1}}, ...],
//      "relay": {"transcripts": [...], "processing_ms": 0, "faults": [...]},
//      "world": [{"at_ms": 2500, "focus" | "quit" | "wake": "passwordManager"}, ...],
//      "expect": {"field_text": "...", "history": {"transcript": "..."} | null, "outcome": "completed",
//                 "uploads": 1}}
//
// Exactly one of "hotkey" (one dictation), "dictations" (several, one after another, each pressed after everything
// of the one before) and "soak": {"dictations": N, "seed": S, "probe_every": K}, which draws N dictations, the
// desktop's changes and the relay's whole scenario (transcripts, faults, budget) from the seed; a soak has no "relay"
// or "world" of its own, and the simulator measures the process every K dictations (default 100). Escape, cancel and
// undo are optional; "cancel_ms" is the status item's cancel-recording action, which acts only while recording;
// "undo_ms" taps the toast's «Вернуть», there only while a cancelled dictation can be brought back. A dictation's own
// "expect" checks what that dictation ended in (its outcome, the history entry it made, the uploads of its audio and
// how often its text landed); the top-level "expect" checks the run: the field's final text, the newest history entry,
// the last dictation's outcome and every upload.
//
// Times count from the moment the scenario starts (the application launched and idle). Every member is checked before
// anything runs: an unknown key, a wrong type or a missing member is a tools::ScenarioError naming its JSON path.
class DesktopScenario {
public:
    struct Focus {
        HostFixture fixture = HostFixture::nativeTextEditor;
        // None keeps the fixture's own text.
        std::optional<std::string> text;
        // In UTF-16 code units, as the accessibility selection counts; none: the caret after the text.
        std::optional<std::pair<std::int64_t, std::int64_t>> selection;
    };
    struct Speech {
        double speechLikeSeconds = 0;
        std::optional<std::filesystem::path> wavFile;
    };

    static DesktopScenario load(const std::filesystem::path& file);
    // `folder`: where relative paths of the scenario (a WAV file) start.
    static DesktopScenario parse(std::string_view text, const std::filesystem::path& folder);

    const Focus& focus() const { return focus_; }
    const Speech& speech() const { return speech_; }
    // In the order they are played; never empty.
    const std::vector<ScenarioDictation>& dictations() const { return dictations_; }
    const relaystandin::Scenario& relay() const { return *relay_; }
    const std::vector<WorldChange>& worldChanges() const { return worldChanges_; }
    const ScenarioExpectations& expectations() const { return expectations_; }
    // Present for a soak.
    const std::optional<SoakSettings>& soak() const { return soak_; }

private:
    DesktopScenario() = default;

    Focus focus_;
    Speech speech_;
    std::vector<ScenarioDictation> dictations_;
    std::optional<relaystandin::Scenario> relay_;
    std::vector<WorldChange> worldChanges_;
    ScenarioExpectations expectations_;
    std::optional<SoakSettings> soak_;
};

} // namespace orvane::desktopsim
