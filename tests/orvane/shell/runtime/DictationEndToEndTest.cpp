// One dictation through the whole application: the shortcut held on the simulated hot-key port while the simulated
// microphone hears speech, the real encoding and upload to the fake relay over loopback TLS, the text typed into the
// simulated native editor and read back, the result kept in the account's history on disk.
#include "concurrency/Spawn.h"
#include "orvane/diagnostics/trace/DictationSessionTraceRecorder.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/records/TranscriptionIssue.h"
#include "orvane/session/roles/SessionHudRole.h"
#include "platform/sim/SimNetworkPathMonitor.h"
#include "tests/orvane/capture/AudioToolRunner.h"
#include "tests/orvane/shell/runtime/DictationEndToEndWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace orvane {
namespace {

using namespace std::chrono_literals;
using testsupport::DictationEndToEndWorld;

constexpr const char* kEndToEndTranscript = "Привет, мир.";

// Whether `names` holds `expected` in this order, other events allowed in between.
bool endToEndContainsInOrder(const std::vector<std::string>& names, const std::vector<std::string>& expected) {
    auto next = names.begin();
    for (const auto& name : expected) {
        next = std::find(next, names.end(), name);
        if (next == names.end())
            return false;
        ++next;
    }
    return true;
}

std::string endToEndReadFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class DictationEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(world.launch()); }

    SessionHudRole& session() { return world.session(); }
    DictationHistoryStore& history() { return world.graph().historyStore(); }
    bool sessionIsIdle() { return session().published().state->is(DictationSessionState::Kind::idle); }

    // The duration ffprobe reads from an M4A, or none when it cannot read one.
    std::optional<double> probedSeconds(const std::string& bytes, const std::string& name) {
        const auto ffprobe = testsupport::findTool("ffprobe");
        if (!ffprobe) {
            ADD_FAILURE() << "ffprobe is not installed";
            return std::nullopt;
        }
        const auto path = world.folder() / name;
        testsupport::writeFile(path, bytes);
        const auto result = testsupport::runTool(*ffprobe,
                                                 {"-v", "error", "-show_entries", "format=duration:stream=codec_name",
                                                  "-of", "default=noprint_wrappers=1", path.string()},
                                                 world.folder());
        if (result.exitStatus != 0 || result.output.find("codec_name=aac\n") == std::string::npos) {
            ADD_FAILURE() << result.output;
            return std::nullopt;
        }
        const auto at = result.output.find("duration=");
        return at == std::string::npos ? std::nullopt : std::optional(std::stod(result.output.substr(at + 9)));
    }

    // Loads one entry of the mounted history through the store.
    std::optional<DictationHistoryEntry> loadEntry(const platform::Uuid& id) {
        auto lease = history().currentWriteLease();
        if (!lease)
            return std::nullopt;
        auto loading = concurrency::spawn(world.time().main(), history().loadEntry(id, *lease));
        if (!world.pumpUntil([&] { return loading.isDone(); }) || loading.failed())
            return std::nullopt;
        return loading.get();
    }

    DictationEndToEndWorld world;
};

TEST_F(DictationEndToEnd, AHeldShortcutTypesTheRelaysTranscriptIntoTheEditorAndKeepsItInHistory) {
    world.scriptTranscript(kEndToEndTranscript);
    world.holdShortcutFor(2000ms);
    ASSERT_TRUE(world.pumpUntil([&] { return sessionIsIdle() && !history().catalog().empty(); }));

    // The relay received one dictation: its form and an M4A of the two seconds held.
    const auto submits = world.relay().requests("/v1/dictation/submit");
    ASSERT_EQ(submits.size(), 1u);
    const auto& submit = submits.front();
    const auto requestID = platform::Uuid::parse(submit.headers.get("X-Request-ID").value_or(""));
    ASSERT_TRUE(requestID);
    ASSERT_TRUE(submit.parts);
    for (const auto* field : {"model", "language", "response_format"})
        EXPECT_TRUE(submit.part(field)) << field;
    const auto* audio = submit.part("file");
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->fileName, "dictation-" + requestID->upperString() + ".m4a");
    const auto uploadSeconds = probedSeconds(audio->value, "upload.m4a");
    ASSERT_TRUE(uploadSeconds);
    EXPECT_NEAR(*uploadSeconds, 2.0, 0.1);
    EXPECT_TRUE(world.relay().caseViolations().empty());
    EXPECT_TRUE(world.relay().protocolViolations().empty());

    // The text is in the editor, and the route read it back there.
    EXPECT_EQ(world.editor().field.value(), kEndToEndTranscript);
    EXPECT_NE(session().published().lastInjectionDebugMessage.get().find("verified by post-paste read-back"),
              std::string::npos)
        << session().published().lastInjectionDebugMessage.get();

    // The entry and its audio are files of the account's history, and the index rebuilt at a remount lists them.
    ASSERT_TRUE(history().directory());
    const auto folder = *history().directory();
    const auto entryFile = folder / (requestID->upperString() + ".json");
    const auto audioFile = folder / (requestID->upperString() + ".m4a");
    EXPECT_NE(endToEndReadFile(entryFile).find(kEndToEndTranscript), std::string::npos);
    EXPECT_EQ(endToEndReadFile(audioFile), audio->value);
    ASSERT_TRUE(world.remountHistory());
    ASSERT_EQ(history().catalog().size(), 1u);
    EXPECT_EQ(history().catalog().front().id, *requestID);
    EXPECT_EQ(history().catalog().front().audioFileSizeBytes, static_cast<std::int64_t>(audio->value.size()));
    const auto entry = loadEntry(*requestID);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->transcript, kEndToEndTranscript);

    // The session's trace tells the road in order.
    EXPECT_TRUE(
        endToEndContainsInOrder(world.traceEventNames(requestID->upperString()),
                                {"hotkey_pressed", "capture_started", "hotkey_released", "finalization_requested",
                                 "capture_stopped", "finalization_started", "cloud_transcription_completed",
                                 "finalization_succeeded", "injection_started", "injection_completed"}));
}

// The caret right after a word in mid-line: the text lands spaced from the word, whether the relay fitted it to the
// field (the release snapshot described the caret) or could not (the field answered too slowly for the snapshot's
// quarter second, and the snapshot went without the caret's surroundings).
TEST_F(DictationEndToEnd, ADictationRightAfterAWordInMidLineLandsSpacedFromItHoweverSlowlyTheFieldAnswers) {
    struct Case {
        const char* label;
        concurrency::Duration fieldCallCost;
        std::string snapshotLeft;
    };
    const Case cases[] = {
        {"a field that answers at once", std::chrono::microseconds(250), "continuationChar"},
        {"a field that answers each read in 40 ms", 40ms, "unknown"},
    };
    for (const Case& item : cases) {
        SCOPED_TRACE(item.label);
        const std::size_t dictationsBefore = world.relay().requests("/v1/dictation/submit").size();
        world.editor().field.setValue("Начало конец").setSelection({6, 0});
        world.editor().ax.setCallCost(item.fieldCallCost);
        world.scriptTranscript("вставка");
        world.holdShortcutFor(1000ms);
        ASSERT_TRUE(world.pumpUntil([&] { return sessionIsIdle() && history().catalog().size() > dictationsBefore; }));

        const auto submits = world.relay().requests("/v1/dictation/submit");
        ASSERT_EQ(submits.size(), dictationsBefore + 1);
        const auto* snapshot = submits.back().part("insertion_snapshot");
        ASSERT_TRUE(snapshot);
        EXPECT_NE(snapshot->value.find("\"left\":\"" + item.snapshotLeft + "\""), std::string::npos) << snapshot->value;
        EXPECT_EQ(world.editor().field.value(), "Начало вставка конец");
    }
}

// The application hands the allocator's free memory back once launching has settled and again after the dictation,
// and not while it waits between them.
TEST_F(DictationEndToEnd, FreeMemoryIsHandedBackOnceLaunchingHasSettledAndAfterEachDictation) {
    ASSERT_TRUE(world.pumpUntil([&] { return world.freeMemoryReturns() > 0; }));
    ASSERT_TRUE(world.settle());
    const int afterLaunch = world.freeMemoryReturns();
    world.runOn(std::chrono::minutes(10));
    EXPECT_EQ(world.freeMemoryReturns(), afterLaunch) << "an idle application was woken to hand memory back";

    world.scriptTranscript(kEndToEndTranscript);
    world.holdShortcutFor(2000ms);
    ASSERT_TRUE(world.pumpUntil([&] { return sessionIsIdle() && !history().catalog().empty(); }));
    ASSERT_TRUE(world.pumpUntil([&] { return world.freeMemoryReturns() > afterLaunch; }));
    EXPECT_EQ(world.editor().field.value(), kEndToEndTranscript);
}

// A tap below the hold threshold, the commonest accidental input: the session gives it up without a word. The cloud
// work the press started (a relay client of its own, the pending record) is retired, and the discard that retirement
// sends still has its client when it runs, whatever the session and the manager have let go of by then.
TEST_F(DictationEndToEnd, ATapBelowTheHoldThresholdRetiresItsCloudWorkWithNothingUploadedTypedOrStored) {
    world.scriptTranscript(kEndToEndTranscript);
    world.pressShortcut();
    ASSERT_TRUE(world.pumpUntil([&] { return session().published().state->is(DictationSessionState::Kind::recording); },
                                std::chrono::seconds(30), concurrency::Duration::zero()));
    // The recording session, as its start traced it.
    const auto started = world.sessionOfLastEvent("begin_session_started");
    ASSERT_TRUE(started);
    const auto sessionID = platform::Uuid::parse(*started);
    ASSERT_TRUE(sessionID);
    auto& manager = world.graph().transcriptionManager();
    // The press's cloud work is done before the release: its retirement then has a client to discard with.
    ASSERT_TRUE(world.pumpUntil(
        [&] {
            const auto early = manager.earlyCloudCapture(*sessionID);
            return early && early->isDone();
        },
        std::chrono::seconds(30), concurrency::Duration::zero()));
    ASSERT_FALSE(manager.earlyCloudCapture(*sessionID)->failed());
    world.time().advance(300ms);
    world.releaseShortcut();

    const auto discarded = [&] {
        for (const auto& request : world.relay().requests("/v1/dictation/discard-request"))
            if (request.body.find(sessionID->upperString()) != std::string::npos ||
                request.body.find(sessionID->lowerString()) != std::string::npos)
                return true;
        return false;
    };
    ASSERT_TRUE(world.pumpUntil([&] { return sessionIsIdle() && discarded(); }));
    world.time().advance(5s);

    EXPECT_TRUE(world.relay().requests("/v1/dictation/submit").empty());
    EXPECT_TRUE(world.relay().requests("/v1/dictation/upload").empty());
    EXPECT_EQ(world.editor().field.value(), "");
    EXPECT_TRUE(history().catalog().empty());
    const auto events = world.traceEventNames(sessionID->upperString());
    EXPECT_TRUE(endToEndContainsInOrder(events, {"hotkey_pressed", "hotkey_released"}));
    for (const auto* event : {"finalization_started", "injection_started"})
        EXPECT_EQ(std::ranges::count(events, std::string(event)), 0) << event;
}

// The relay's queries about dictations, those that asked it to hold the answer (the session waiting for its result)
// or those that did not (the cloud delivery's replay).
std::size_t endToEndQueries(const testsupport::FakeRelay& relay, bool held) {
    std::size_t count = 0;
    for (const auto* path : {"/v1/dictation/status", "/v1/dictation/lookup"}) {
        for (const auto& request : relay.requests(path))
            count += request.queryValue("wait_ms").has_value() == held ? 1 : 0;
    }
    return count;
}

// The relay keeps the dictation processing past the finalization deadline: the user reads the timeout texts and
// nothing is typed; once the relay has the text, the cloud delivery's replay fetches it into history. Each step waits
// for the event it is about; virtual time moves only while the relay holds the session's polls, so however long the
// upload or a late answer takes on the real network, no deadline of the application runs out but the one the test is
// about.
TEST_F(DictationEndToEnd, ATranscriptLaterThanTheDeadlineReachesHistoryThroughTheCloudReplay) {
    world.scriptTranscript(kEndToEndTranscript);
    world.relay().setProcessingTime(std::nullopt);
    world.holdShortcutFor(2000ms);
    // The dictation is uploaded and the session waits for its result.
    ASSERT_TRUE(
        world.pumpUntil([&] { return endToEndQueries(world.relay(), true) > 0; }, 30s, concurrency::Duration::zero()));
    ASSERT_EQ(world.relay().requests("/v1/dictation/submit").size(), 1u);
    // Virtual time runs on while the relay holds every status poll: the 20 s budget of the dictation passes.
    ASSERT_TRUE(
        world.pumpUntil([&] { return session().published().lastTranscriptionIssue.get().has_value(); }, 30s, 250ms));
    const TranscriptionIssue issue = *session().published().lastTranscriptionIssue.get();
    EXPECT_EQ(issue.kind, TranscriptionIssueKind::network);
    EXPECT_EQ(issue.title, "Время обработки истекло");
    // The relay accepted the dictation, so its text will still come; there is nothing for the user to do.
    EXPECT_EQ(issue.message, "Не удалось получить текст диктовки.");
    EXPECT_EQ(issue.recoverySuggestion, "");
    const auto timedOut = world.sessionOfLastEvent("finalization_timed_out");
    ASSERT_TRUE(timedOut);
    const auto requestID = platform::Uuid::parse(*timedOut);
    ASSERT_TRUE(requestID);
    EXPECT_TRUE(history().catalog().empty());

    // The timeout hands the dictation to the cloud replay, which asks the relay at once: still processing.
    ASSERT_TRUE(
        world.pumpUntil([&] { return endToEndQueries(world.relay(), false) > 0; }, 30s, concurrency::Duration::zero()));
    EXPECT_TRUE(history().catalog().empty());
    // The relay has the text now; the replay runs again when the network comes back, and fetches it. The clock stands
    // still meanwhile: the late answer travels real loopback TLS, and no deadline of the fetch may run out on its way.
    world.relay().finishOperations();
    world.desktop().networkPaths().setPath(platform::sim::SimNetworkPathMonitorFactory::wired());
    ASSERT_TRUE(world.pumpUntil([&] { return !history().catalog().empty(); }, 30s, concurrency::Duration::zero()));
    EXPECT_GE(endToEndQueries(world.relay(), false), 2u);
    ASSERT_TRUE(world.remountHistory());
    ASSERT_EQ(history().catalog().size(), 1u);
    EXPECT_EQ(history().catalog().front().id, *requestID);
    const auto entry = loadEntry(*requestID);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->transcript, kEndToEndTranscript);
    // Late text is kept, never typed: the user has moved on.
    EXPECT_EQ(world.editor().field.value(), "");
    EXPECT_TRUE(world.relay().caseViolations().empty());
    EXPECT_TRUE(world.relay().protocolViolations().empty());
}

} // namespace
} // namespace orvane
