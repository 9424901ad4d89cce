/*
 * Turns a scenario's JSON into a DesktopScenario, checking each member it reads, so that a bad
 * scenario fails before any simulation starts. Each JSON object is wrapped in a ScenarioObject
 * with its JSON path and the keys it allows; the read helpers take typed members from it, and
 * errors name that path. parse reads the root's members in a fixed order: focus, speech, hotkey or
 * dictations, relay, world and expect. load adds a check that a named WAV file opens as a
 * simulated microphone source. The name tables map the enums to and from the names a scenario
 * writes.
 */
#include "tools/orvane-desktop-sim/DesktopScenario.h"

#include "platform/sim/SimMicrophoneSource.h"

#include <algorithm>
#include <array>
#include <utility>

namespace orvane::desktopsim {

namespace {

using tools::ScenarioError;
using tools::ScenarioErrorCode;
using tools::ScenarioObject;

// A day: long enough for a soak of a thousand dictations, short enough to catch a time given in the wrong unit.
constexpr std::int64_t kLongestScenarioMs = 86'400'000;
// Upper bound for expected counts ("uploads", "landed").
constexpr std::int64_t kMostCount = 1'000'000;
// Longest synthetic speech in seconds; parse pairs it with a lower bound of 0.1.
constexpr double kLongestSpeechSeconds = 120;

// Both lookups scan this table linearly, so its order need not follow the enum's.
constexpr std::array<std::pair<HostFixture, std::string_view>, 5> kFixtureNames{{
    {HostFixture::nativeTextEditor, "nativeTextEditor"},
    {HostFixture::browserPageField, "browserPageField"},
    {HostFixture::webRuntimeChat, "webRuntimeChat"},
    {HostFixture::terminal, "terminal"},
    {HostFixture::passwordManager, "passwordManager"},
}};

// The error message in readOutcome lists these names by hand, so a new entry belongs there as
// well.
constexpr std::array<std::pair<Outcome, std::string_view>, 7> kOutcomeNames{{
    {Outcome::completed, "completed"},
    {Outcome::dispatchedUnverified, "dispatched_unverified"},
    {Outcome::manualPaste, "manual_paste"},
    {Outcome::needsAttention, "needs_attention"},
    {Outcome::cancelled, "cancelled"},
    {Outcome::error, "error"},
    {Outcome::none, "none"},
}};

// The length of UTF-8 text in UTF-16 units, as the accessibility selection counts.
std::int64_t utf16Length(std::string_view text) {
    // Counts each byte that is not a continuation byte (10xxxxxx) as one unit, and each lead byte
    // of a four-byte sequence (0xF0 and above) as two, a surrogate pair: "aé😀" gives 1 + 1 + 2 =
    // 4.
    std::int64_t units = 0;
    for (const auto byte : text) {
        const auto value = static_cast<unsigned char>(byte);
        if ((value & 0xC0) != 0x80) {
            units += value >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

std::string fixtureChoices() {
    std::string choices;
    for (const auto& [fixture, name] : kFixtureNames) {
        // Comma-separated list for error messages, e.g. "nativeTextEditor, browserPageField, …".
        choices += (choices.empty() ? "" : ", ") + std::string(name);
    }
    return choices;
}

HostFixture readFixture(const ScenarioObject& object, std::string_view key) {
    const auto name = object.string(key);
    const auto fixture = hostFixtureNamed(name);
    if (!fixture) {
        object.fail(ScenarioErrorCode::badValue, key,
                    "unknown fixture \"" + name + "\" (one of " + fixtureChoices() + ")");
    }
    return *fixture;
}

std::chrono::milliseconds readMoment(const ScenarioObject& object, std::string_view key) {
    return std::chrono::milliseconds(object.integer(key, 0, kLongestScenarioMs));
}

WorldChange readWorldChange(const nlohmann::json& value, const std::string& path) {
    // The allowed keys are "at_ms" and one key for each kind, spelled as worldChangeKindName
    // spells it, so the list and those names must agree.
    const ScenarioObject object(value, path, {"at_ms", "focus", "quit", "wake"});
    WorldChange change;
    change.at = readMoment(object, "at_ms");
    int kinds = 0;
    // Each kind key present sets the kind and fixture and is counted; the check below keeps
    // exactly one. {"focus": "terminal", "quit": "terminal"} counts 2 and is a bad value; no kind
    // key at all is a missing member.
    for (const auto kind : {WorldChange::Kind::focus, WorldChange::Kind::quit, WorldChange::Kind::wake}) {
        const auto key = worldChangeKindName(kind);
        if (object.has(key)) {
            change.kind = kind;
            change.fixture = readFixture(object, key);
            ++kinds;
        }
    }
    if (kinds != 1) {
        throw ScenarioError(kinds == 0 ? ScenarioErrorCode::missingMember : ScenarioErrorCode::badValue, path,
                            "needs exactly one of \"focus\", \"quit\", \"wake\"");
    }
    return change;
}

std::optional<std::chrono::milliseconds> readOptionalMoment(const ScenarioObject& object, std::string_view key) {
    if (const auto value = object.optionalInteger(key, 0, kLongestScenarioMs)) {
        return std::chrono::milliseconds(*value);
    }
    return std::nullopt;
}

std::optional<Outcome> readOutcome(const ScenarioObject& object) {
    // An absent outcome stays empty and checks nothing.
    const auto name = object.optionalString("outcome");
    if (!name) {
        return std::nullopt;
    }
    const auto outcome = outcomeNamed(*name);
    if (!outcome) {
        object.fail(ScenarioErrorCode::badValue, "outcome",
                    "unknown outcome \"" + *name +
                        "\" (completed, dispatched_unverified, manual_paste, needs_attention, cancelled, error, none)");
    }
    return outcome;
}

// "history": {"transcript": "..."} expects an entry with that text, null expects none.
std::optional<std::optional<std::string>> readHistory(const ScenarioObject& object) {
    // Three states: no member gives an empty outer optional (check nothing), JSON null gives an
    // empty inner one (expect no entry), and an object gives its transcript.
    const auto* history = object.raw("history");
    if (history == nullptr) {
        return std::nullopt;
    }
    if (history->is_null()) {
        return std::optional<std::string>();
    }
    // The entry object allows only "transcript", and its errors are reported under the member's
    // own path.
    const ScenarioObject entry(*history, object.memberPath("history"), {"transcript"});
    return std::optional(entry.string("transcript"));
}

DictationExpectations readDictationExpectations(const ScenarioObject& dictation) {
    DictationExpectations expectations;
    // A dictation without "expect" keeps empty expectations, which check nothing.
    if (!dictation.has("expect")) {
        return expectations;
    }
    // A dictation's own expect allows "landed"; the top-level one allows "field_text" instead.
    const auto expect = dictation.object("expect", {"outcome", "history", "uploads", "landed"});
    expectations.outcome = readOutcome(expect);
    expectations.historyTranscript = readHistory(expect);
    expectations.uploads = expect.optionalInteger("uploads", 0, kMostCount);
    expectations.landed = expect.optionalInteger("landed", 0, kMostCount);
    return expectations;
}

// A dictation's members; `withExpectations`: the list's form, which may carry the dictation's own "expect".
ScenarioDictation readDictation(const ScenarioObject& object, bool withExpectations) {
    ScenarioDictation dictation;
    dictation.pressAt = readMoment(object, "press_ms");
    dictation.releaseAt = readMoment(object, "release_ms");
    // Release must be strictly after press: press 0 with release 0 fails. Escape, cancel and undo
    // may fall on the press moment, and none is checked against the release.
    if (dictation.releaseAt <= dictation.pressAt) {
        object.fail(ScenarioErrorCode::badValue, "release_ms", "must come after \"press_ms\"");
    }
    dictation.escapeAt = readOptionalMoment(object, "escape_ms");
    dictation.cancelAt = readOptionalMoment(object, "cancel_ms");
    dictation.undoAt = readOptionalMoment(object, "undo_ms");
    for (const auto& [key, at] : {std::pair{"escape_ms", dictation.escapeAt},
                                  std::pair{"cancel_ms", dictation.cancelAt}, std::pair{"undo_ms", dictation.undoAt}}) {
        if (at && *at < dictation.pressAt) {
            object.fail(ScenarioErrorCode::badValue, key, "must not come before \"press_ms\"");
        }
    }
    // The single "hotkey" form reads no expectations, and its key list has no "expect", so only
    // the top-level expect checks it.
    if (withExpectations) {
        dictation.expectations = readDictationExpectations(object);
    }
    return dictation;
}

// The moment of the dictation's last gesture: the next one's press must come after it.
std::chrono::milliseconds lastGesture(const ScenarioDictation& dictation) {
    // The latest of release and any gesture present: release 2000 with undo 3000 gives 3000, so
    // the next press must be after 3000.
    auto last = dictation.releaseAt;
    for (const auto& at : {dictation.escapeAt, dictation.cancelAt, dictation.undoAt}) {
        if (at) {
            last = std::max(last, *at);
        }
    }
    return last;
}

constexpr std::array<std::string_view, 5> kHotkeyKeys{"press_ms", "release_ms", "escape_ms", "cancel_ms", "undo_ms"};
constexpr std::array<std::string_view, 6> kListedDictationKeys{"press_ms",  "release_ms", "escape_ms",
                                                               "cancel_ms", "undo_ms",    "expect"};

} // namespace

std::string_view hostFixtureName(HostFixture fixture) {
    for (const auto& [candidate, name] : kFixtureNames) {
        if (candidate == fixture) {
            return name;
        }
    }
    // Fallback for a value outside the table.
    return "unknown";
}

std::optional<HostFixture> hostFixtureNamed(std::string_view name) {
    for (const auto& [fixture, candidate] : kFixtureNames) {
        if (candidate == name) {
            return fixture;
        }
    }
    return std::nullopt;
}

// The switch names every kind; the return after it covers values outside the enum.
std::string_view worldChangeKindName(WorldChange::Kind kind) {
    switch (kind) {
    case WorldChange::Kind::focus:
        return "focus";
    case WorldChange::Kind::quit:
        return "quit";
    case WorldChange::Kind::wake:
        return "wake";
    }
    return "unknown";
}

std::string_view outcomeName(Outcome outcome) {
    for (const auto& [candidate, name] : kOutcomeNames) {
        if (candidate == outcome) {
            return name;
        }
    }
    return "unknown";
}

std::optional<Outcome> outcomeNamed(std::string_view name) {
    for (const auto& [outcome, candidate] : kOutcomeNames) {
        if (candidate == name) {
            return outcome;
        }
    }
    return std::nullopt;
}

DesktopScenario DesktopScenario::load(const std::filesystem::path& file) {
    // The loaded document is serialised again and handed to parse, so file and text take one path;
    // relative WAV paths resolve against the scenario file's folder.
    const auto document = tools::loadScenarioDocument(file.string());
    auto scenario = parse(document.dump(), file.parent_path());
    // A recording the microphone cannot play is a fault of the scenario, found before anything starts.
    if (scenario.speech_.wavFile) {
        // Checked here, with the path "$.speech.wav", so that a WAV the microphone cannot play is
        // reported as a fault of the scenario.
        if (auto wav = platform::sim::SimMicrophoneSource::wavFile(*scenario.speech_.wavFile); !wav) {
            throw ScenarioError(ScenarioErrorCode::badValue, "$.speech.wav", wav.error());
        }
    }
    return scenario;
}

DesktopScenario DesktopScenario::parse(std::string_view text, const std::filesystem::path& folder) {
    const auto document = tools::parseScenarioDocument(text);
    const ScenarioObject root(document, "$",
                              {"description", "focus", "speech", "hotkey", "dictations", "relay", "world", "expect"});
    (void)root.optionalString("description");
    DesktopScenario scenario;

    const auto focus = root.object("focus", {"fixture", "text", "selection"});
    scenario.focus_.fixture = readFixture(focus, "fixture");
    scenario.focus_.text = focus.optionalString("text");
    // A selection needs text: location lies in [0, units] and length in [0, units − location], so
    // it never passes the text's end. For "héllo" (5 units), location 3 allows a length of at most
    // 2.
    if (focus.has("selection")) {
        if (!scenario.focus_.text) {
            focus.fail(ScenarioErrorCode::missingMember, "text", "missing (a selection needs the text it selects in)");
        }
        const auto selection = focus.object("selection", {"location", "length"});
        const auto units = utf16Length(*scenario.focus_.text);
        const auto location = selection.integer("location", 0, units);
        scenario.focus_.selection = std::pair{location, selection.integer("length", 0, units - location)};
    }

    const auto speech = root.object("speech", {"speech_like_seconds", "wav"});
    // Equal results mean both keys or neither: neither is a missing member, both a bad value.
    if (speech.has("speech_like_seconds") == speech.has("wav")) {
        throw ScenarioError(speech.has("wav") ? ScenarioErrorCode::badValue : ScenarioErrorCode::missingMember,
                            speech.path(), "needs exactly one of \"speech_like_seconds\", \"wav\"");
    }
    // When "wav" is given instead, speechLikeSeconds stays 0.
    if (const auto seconds = speech.optionalNumber("speech_like_seconds", 0.1, kLongestSpeechSeconds)) {
        scenario.speech_.speechLikeSeconds = *seconds;
    }
    if (const auto wav = speech.optionalString("wav")) {
        // An empty name is rejected; an absolute path is kept as it is, and a relative one is
        // joined to `folder`.
        if (wav->empty()) {
            speech.fail(ScenarioErrorCode::badValue, "wav", "must name a file");
        }
        const std::filesystem::path path(*wav);
        scenario.speech_.wavFile = path.is_absolute() ? path : folder / path;
    }

    // Same rule of exactly one: neither is a missing member, both a bad value.
    if (root.has("hotkey") == root.has("dictations")) {
        throw ScenarioError(root.has("hotkey") ? ScenarioErrorCode::badValue : ScenarioErrorCode::missingMember,
                            root.path(), "needs exactly one of \"hotkey\", \"dictations\"");
    }
    if (root.has("hotkey")) {
        scenario.dictations_.push_back(readDictation(root.object("hotkey", kHotkeyKeys), false));
    } else {
        const auto& dictations = root.array("dictations", true);
        // An empty list is rejected, so dictations_ always ends up with at least one entry.
        if (dictations.empty()) {
            root.fail(ScenarioErrorCode::badValue, "dictations", "must hold at least one dictation");
        }
        for (std::size_t index = 0; index < dictations.size(); ++index) {
            const ScenarioObject item(dictations[index], tools::scenarioItemPath("$.dictations", index),
                                      kListedDictationKeys);
            auto dictation = readDictation(item, true);
            // Each press must follow the previous dictation's last gesture: after release 2000 and
            // undo 3000, a press at 3000 fails.
            if (!scenario.dictations_.empty() && dictation.pressAt <= lastGesture(scenario.dictations_.back())) {
                item.fail(ScenarioErrorCode::badValue, "press_ms",
                          "must come after every moment of the dictation before it");
            }
            scenario.dictations_.push_back(std::move(dictation));
        }
    }

    const auto* relay = root.raw("relay");
    if (relay == nullptr) {
        root.fail(ScenarioErrorCode::missingMember, "relay", "missing");
    }
    scenario.relay_ = relaystandin::Scenario::read(*relay, root.memberPath("relay"));

    // Changes are read in file order and then stably sorted by moment, so two changes at one
    // moment keep the order the file lists them in.
    const auto& world = root.array("world", false);
    for (std::size_t index = 0; index < world.size(); ++index) {
        scenario.worldChanges_.push_back(readWorldChange(world[index], tools::scenarioItemPath("$.world", index)));
    }
    std::stable_sort(scenario.worldChanges_.begin(), scenario.worldChanges_.end(),
                     [](const WorldChange& a, const WorldChange& b) { return a.at < b.at; });

    const auto expect = root.object("expect", {"field_text", "history", "outcome", "uploads"});
    scenario.expectations_.fieldText = expect.optionalString("field_text");
    scenario.expectations_.historyTranscript = readHistory(expect);
    scenario.expectations_.outcome = readOutcome(expect);
    scenario.expectations_.uploads = expect.optionalInteger("uploads", 0, kMostCount);
    return scenario;
}

} // namespace orvane::desktopsim
