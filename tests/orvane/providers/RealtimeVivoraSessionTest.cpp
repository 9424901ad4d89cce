/*
 * Tests the realtime dictation session from both ends: a session streams float audio to a relay
 * over a WebSocket, and the relay sees what arrives and answers with transcripts. The first
 * fixture runs real sessions over TLS against a loopback server, or plain WebSocket against a
 * Python peer, all on real time. The second runs sessions against a simulated network on virtual
 * time, so the timing limits can be checked to the millisecond. Both drive each session the same
 * way: `append` and `start`, then `finish` or `cancel`. They judge it by the relay's view of each
 * message, decoded by `readRelayMessage`, and by the error code that `realtimeErrorOf` pulls out
 * of a failure.
 */
#include "orvane/providers/RealtimeVivoraSession.h"

#include "concurrency/VirtualTime.h"
#include "orvane/foundation/Base64.h"
#include "platform/linux/network/BeastWebSocketClient.h"
#include "platform/sim/SimWebSocket.h"
#include "tests/platform/network/NetworkTestHelpers.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/LoopbackWebSocketServer.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestCertificateAuthority.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <thread>

using namespace orvane;
using namespace std::chrono_literals;

extern char** environ;

namespace {

// The relay sees this id as the lowercase form in the session_config message, as the first test
// expects.
constexpr std::string_view kSessionRequestID = "0E8F5C7A-3B2D-4C1E-9A6F-7D5B3C2A1F0E";
constexpr std::string_view kSessionBearer = "bearer-realtime";

// What the relay got in one client message.
struct RelayMessage {
    std::string type;
    std::string pcm;
    bool commit = false;
    nlohmann::json json;
};

// `value` gives an empty type when `message_type` is absent, so non-audio messages keep an empty
// `pcm` and a false `commit`. A chunk missing `audio_base_64` or `commit` makes `at` throw, which
// fails the test.
RelayMessage readRelayMessage(const std::string& text) {
    RelayMessage message;
    message.json = nlohmann::json::parse(text);
    message.type = message.json.value("message_type", "");
    if (message.type == "input_audio_chunk") {
        // A failed decode yields a marker string instead of throwing, so the size and prefix
        // checks fail visibly.
        message.pcm = base64Decode(message.json.at("audio_base_64").get<std::string>()).value_or("<bad base64>");
        message.commit = message.json.at("commit").get<bool>();
    }
    return message;
}

std::vector<float> constantSamples(std::size_t count, float value) {
    return std::vector<float>(count, value);
}

// Every session here uses light text processing, the "com.example.Notes" bundle id and language
// "ru"; the session_config expectation in the first test checks these same values.
RealtimeVivoraSessionConfiguration sessionConfiguration(std::string relay) {
    return {std::move(relay),          std::string(kSessionBearer), *platform::Uuid::parse(kSessionRequestID),
            TextProcessingMode::light, "com.example.Notes",         "ru"};
}

// Turns a failure into its realtime error code, or nullopt when the exception is of any other
// type, so assertions can compare codes directly.
std::optional<RealtimeVivoraErrorCode> realtimeErrorOf(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const RealtimeVivoraError& error) {
        return error.code();
    } catch (...) {
        return std::nullopt;
    }
}

concurrency::Task<void> startRealtimeSessionForTest(std::shared_ptr<RealtimeVivoraSession> session) {
    co_await session->start();
}

// As the capture bridge drives a session: `start` runs in its own task while the chunks are appended one by one.
concurrency::Task<RealtimeVivoraResult> dictateIntoSession(std::shared_ptr<RealtimeVivoraSession> session,
                                                           std::vector<RealtimeAudioChunk> chunks,
                                                           concurrency::Duration timeout) {
    // `start` runs concurrently, so the appends below do not wait for the connection; audio sent
    // before the socket opens has to be buffered by the session.
    auto start = concurrency::spawn(*concurrency::currentExecutor(), startRealtimeSessionForTest(session));
    for (auto& chunk : chunks)
        co_await session->append(std::move(chunk.samples), chunk.sampleRate);
    // `finish` is only called once `start` has ended, and its timeout bounds the wait for the
    // committed transcript.
    co_await start.finished();
    co_return co_await session->finish(timeout);
}

// On the commit, the relay answers with the transcript.
testsupport::WebSocketServerReply answerCommitWith(const testsupport::WebSocketFrame& frame, std::string transcript) {
    auto message = readRelayMessage(frame.data);
    // An empty reply leaves every non-commit message unanswered.
    if (!message.commit)
        return {};
    nlohmann::json answer = {{"message_type", "committed_transcript"}, {"text", transcript}};
    // The answer is one text frame, and the reply has no close frame.
    return {{{false, answer.dump()}}, std::nullopt, false};
}

// Real sessions over TLS to the loopback WebSocket server, on real time.
class RealtimeVivoraSessionTest : public ::testing::Test {
protected:
    // The driver queue runs the test coroutines. The client trusts only the test authority's
    // certificate, so each server must present a certificate issued by `authority`.
    concurrency::RealTimeRuntime runtime;
    std::shared_ptr<concurrency::SerialQueue> driver = runtime.makeSerialQueue("realtime-session-test");
    testsupport::TestCertificateAuthority authority;
    platform::linux_host::BeastWebSocketClient client{
        platform::WebSocketClientConfiguration{authority.certificatePem()}};

    testsupport::LoopbackWebSocketServerOptions
    relayOptions(std::function<testsupport::WebSocketServerReply(const testsupport::WebSocketFrame&)> onMessage) {
        testsupport::LoopbackWebSocketServerOptions options;
        // Each server gets a freshly issued certificate from the same authority.
        options.tls = authority.issueServerCertificate();
        options.onMessage = std::move(onMessage);
        return options;
    }

    // The relay as the backend names it: an https URL with a query the socket must not carry.
    std::shared_ptr<RealtimeVivoraSession> sessionFor(const testsupport::LoopbackWebSocketServer& server) {
        auto url = server.url("/v1/vivora/realtime");
        // Replaces the three-letter scheme of the server's URL with https. The first test then
        // expects the upgrade target without the `?trace=1` query, so the session must map the
        // scheme and strip the query.
        url.replace(0, 3, "https");
        return RealtimeVivoraSession::make(sessionConfiguration(url + "?trace=1"), client,
                                           runtime.makeSerialQueue("realtime-session"), runtime.scope());
    }

    std::expected<RealtimeVivoraResult, std::exception_ptr> dictate(std::shared_ptr<RealtimeVivoraSession> session,
                                                                    std::vector<RealtimeAudioChunk> chunks,
                                                                    concurrency::Duration timeout = 20s) {
        auto spawned = testsupport::spawnObserved(*driver, dictateIntoSession(session, std::move(chunks), timeout));
        // The 30 s real-time wait is longer than the default 20 s finish timeout, so a session
        // that hangs is reported as a failure and does not block the test.
        auto outcome = spawned.waitFor(30s);
        if (!outcome)
            return std::unexpected(std::make_exception_ptr(std::runtime_error("the dictation did not end")));
        return std::move(*outcome);
    }

    // Only the first connection counts; each test here expects a single connection.
    static std::vector<RelayMessage> messagesOf(const testsupport::LoopbackWebSocketServer& server) {
        std::vector<RelayMessage> messages;
        auto connections = server.connections();
        if (!connections.empty())
            for (const auto& frame : connections.front().received)
                messages.push_back(readRelayMessage(frame.data));
        return messages;
    }
};

struct StreamingCase {
    const char* name;
    double sampleRate;
    std::vector<std::size_t> chunkFrames;
    std::string format;
    // Each audio message holds 16-bit PCM, two bytes per frame, and carries 100 ms of audio: 1600
    // frames at 16 kHz is 3200 bytes.
    std::vector<std::pair<std::size_t, bool>> pieces; // PCM bytes and commit of each audio message
};

TEST_F(RealtimeVivoraSessionTest, StreamsTheConfigurationThenPiecesOneBehindAndReturnsTheCommittedTranscript) {
    // Worked case: five chunks of 800 frames are 4000 frames, or 8000 bytes, and split into 3200,
    // 3200 and 1600. The remainder rides with the commit. At 48 kHz, 12000 frames become 9600,
    // 9600 and 4800 bytes, and at 44.1 kHz, 8820 frames become two pieces of 8820 bytes. A stream
    // that divides evenly commits on its last full piece.
    const StreamingCase cases[] = {
        {"250 ms at 16 kHz",
         16000,
         {800, 800, 800, 800, 800},
         "pcm_16000",
         {{3200, false}, {3200, false}, {1600, true}}},
        {"exactly 200 ms at 16 kHz", 16000, {1600, 1600}, "pcm_16000", {{3200, false}, {3200, true}}},
        {"250 ms at 48 kHz", 48000, {12000}, "pcm_48000", {{9600, false}, {9600, false}, {4800, true}}},
        {"200 ms at 44.1 kHz", 44100, {4410, 4410}, "pcm_44100", {{8820, false}, {8820, true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::LoopbackWebSocketServer server(
            relayOptions([](const auto& frame) { return answerCommitWith(frame, "  Привет, мир \n"); }));
        std::vector<RealtimeAudioChunk> chunks;
        for (auto frames : c.chunkFrames)
            chunks.push_back({constantSamples(frames, 0.5f), c.sampleRate});
        auto result = dictate(sessionFor(server), std::move(chunks));
        ASSERT_TRUE(result) << (realtimeErrorOf(result.error()) ? "realtime error" : "other failure");
        // With a plain committed_transcript, the second field is empty and the third is false.
        EXPECT_EQ(*result, (RealtimeVivoraResult{"Привет, мир", std::nullopt, false}));

        // Waits for the client's close code so the checks below do not race the session's close
        // handshake.
        ASSERT_TRUE(server.waitUntil([](const auto& all) { return !all.empty() && all.front().clientCloseCode; }, 10s));
        auto connection = server.connections().front();
        EXPECT_EQ(connection.target, "/v1/vivora/realtime");
        EXPECT_EQ(connection.upgradeHeaders.get("Authorization"), "Bearer " + std::string(kSessionBearer));
        EXPECT_EQ(connection.clientCloseCode, platform::WebSocketCloseCode::normalClosure);

        auto messages = messagesOf(server);
        // One session_config message comes first, then one message per piece.
        ASSERT_EQ(messages.size(), c.pieces.size() + 1);
        EXPECT_EQ(messages[0].json, nlohmann::json({{"message_type", "session_config"},
                                                    {"request_id", "0e8f5c7a-3b2d-4c1e-9a6f-7d5b3c2a1f0e"},
                                                    {"audio_format", c.format},
                                                    {"language_code", "ru"},
                                                    {"text_processing_mode", "light"},
                                                    {"client_app_bundle_id", "com.example.Notes"}}));
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            EXPECT_EQ(messages[i + 1].pcm.size(), c.pieces[i].first) << "piece " << i;
            EXPECT_EQ(messages[i + 1].commit, c.pieces[i].second) << "piece " << i;
            // A constant 0.5 becomes the little-endian sample 16384, so every piece begins with
            // these two bytes.
            EXPECT_EQ(messages[i + 1].pcm.substr(0, 2), std::string("\x00\x40", 2)) << "0.5 is 16384";
        }
    }
}

TEST_F(RealtimeVivoraSessionTest, RelayErrorMessageEndsTheDictationAsARejection) {
    // Only the commit is answered, and the answer is a message type the session must treat as a
    // rejection, not a transcript.
    testsupport::LoopbackWebSocketServer server(relayOptions([](const testsupport::WebSocketFrame& frame) {
        if (!readRelayMessage(frame.data).commit)
            return testsupport::WebSocketServerReply{};
        return testsupport::WebSocketServerReply{
            {{false, R"({"message_type": "quota_exceeded"})"}}, std::nullopt, false};
    }));
    // 3200 frames at 16 kHz is 200 ms, two pieces.
    auto result = dictate(sessionFor(server), {{constantSamples(3200, 0.1f), 16000}});
    ASSERT_FALSE(result);
    EXPECT_EQ(realtimeErrorOf(result.error()), RealtimeVivoraErrorCode::providerRejected);
}

// The relay closes with its own code and cuts the connection at once, as a proxy in front of it may do.
TEST_F(RealtimeVivoraSessionTest, RelayClosingWhileStreamingFailsTheConnectionAndKeepsItsCloseCode) {
    testsupport::LoopbackWebSocketServer server(relayOptions([](const testsupport::WebSocketFrame&) {
        // Every message, the session_config included, is answered with close code 4008, and the
        // server then drops the socket without waiting for the client's close frame.
        testsupport::WebSocketServerReply reply{{}, std::make_pair(std::uint16_t{4008}, "session limit"), false};
        reply.dropAfterCloseFrame = true;
        return reply;
    }));
    auto session = sessionFor(server);
    // Audio is appended before `start`, so `start` has buffered audio and connects at once,
    // without waiting for the first chunk.
    auto started = testsupport::spawnObserved(*driver, [](auto session) -> concurrency::Task<int> {
        co_await session->append(constantSamples(1600, 0.1f), 16000);
        co_await session->start();
        co_return 0;
    }(session));
    ASSERT_TRUE(started.waitFor(30s));
    std::optional<RealtimeVivoraSession::ServerClose> close;
    for (int attempt = 0; attempt < 500 && !close; ++attempt) {
        auto probe = testsupport::spawnObserved(*driver, session->serverClose());
        // The result of `serverClose` is nested optionals; a timeout or a session that has not yet
        // seen the close both flatten to nullopt, so the loop tries again.
        close = probe.waitFor(10s).value_or(std::nullopt).value_or(std::nullopt);
        if (!close)
            std::this_thread::sleep_for(20ms); // the relay's close reaches the client on its own I/O thread
    }
    ASSERT_TRUE(close);
    EXPECT_EQ(close->code, 4008);
    EXPECT_EQ(close->reason, "session limit");

    // Even though the relay's code is kept, `finish` reports the loss as a connection failure.
    auto finished = testsupport::spawnObserved(*driver, session->finish(20s));
    auto outcome = finished.waitFor(30s);
    ASSERT_TRUE(outcome && !*outcome);
    EXPECT_EQ(realtimeErrorOf(outcome->error()), RealtimeVivoraErrorCode::connectionFailed);
}

// An independent peer: a relay written with Python's websockets library checks our framing, masking and handshake.
class RealtimeVivoraPythonPeer {
public:
    // The peer closes with 4401 on a wrong bearer or path and with 4400 on a config that is not
    // pcm_16000. It records each piece as its byte count plus "c" on the commit, along with the
    // first sample. On the commit it sends a partial transcript, which must be ignored, and then a
    // timestamped transcript that carries the request id as raw_text. It prints "port N" on
    // startup and "closed CODE" on close.
    static constexpr std::string_view kScript = R"PY(
import asyncio, base64, json, sys
import websockets

async def relay(ws, path=None):
    if ws.request_headers.get("Authorization") != "Bearer bearer-realtime" or ws.path != "/v1/vivora/realtime":
        await ws.close(4401, "unauthorized")
        return
    config = json.loads(await ws.recv())
    if config.get("message_type") != "session_config" or config.get("audio_format") != "pcm_16000":
        await ws.close(4400, "bad config")
        return
    pieces, first = [], None
    try:
        async for text in ws:
            message = json.loads(text)
            pcm = base64.b64decode(message["audio_base_64"], validate=True)
            if first is None:
                first = int.from_bytes(pcm[0:2], "little", signed=True)
            pieces.append("%d%s" % (len(pcm), "c" if message["commit"] else ""))
            if message["commit"]:
                await ws.send(json.dumps({"message_type": "partial_transcript", "text": "ignored"}))
                await ws.send(json.dumps({"message_type": "committed_transcript_with_timestamps",
                                          "text": " %s first=%d " % (",".join(pieces), first),
                                          "raw_text": config["request_id"],
                                          "trailing_was_incomplete_signal": True}))
    except websockets.ConnectionClosed:
        pass
    print("closed %s" % ws.close_code, flush=True)

async def main():
    async with websockets.serve(relay, "127.0.0.1", 0) as server:
        print("port %d" % server.sockets[0].getsockname()[1], flush=True)
        await asyncio.Future()

asyncio.run(main())
)PY";

    // A Python that has the websockets library (Debian's python3-websockets), or none.
    static std::optional<std::filesystem::path> interpreter(const std::filesystem::path& scratch) {
        // The fixed path is tried before whatever `python3` the PATH finds; a candidate counts
        // only if it can import websockets.
        std::vector<std::filesystem::path> candidates{"/usr/bin/python3"};
        if (auto onPath = testsupport::findProgram("python3"))
            candidates.push_back(*onPath);
        for (const auto& candidate : candidates) {
            if (!std::filesystem::exists(candidate))
                continue;
            if (testsupport::runProgram(candidate, {"-c", "import websockets"}, environment(), scratch))
                return candidate;
        }
        return std::nullopt;
    }

    // Copies this process's environment, so the child finds the same PATH and Python modules as
    // the test.
    static std::vector<std::string> environment() {
        std::vector<std::string> variables;
        for (char** entry = environ; *entry; ++entry)
            variables.emplace_back(*entry);
        return variables;
    }

    static std::string waitForLine(const std::filesystem::path& output, std::string_view prefix) {
        // The output file is reopened on every attempt to see lines the child has appended since.
        // 1500 tries of 20 ms give it about 30 s, after which an empty string signals that the
        // line never came.
        for (int attempt = 0; attempt < 1500; ++attempt) {
            std::ifstream in(output);
            std::string line;
            while (std::getline(in, line))
                if (line.starts_with(prefix))
                    return line.substr(prefix.size());
            std::this_thread::sleep_for(20ms); // an outside process starting up
        }
        return {};
    }
};

TEST_F(RealtimeVivoraSessionTest, DictationReachesAnIndependentWebSocketPeerWrittenInPython) {
    testsupport::TemporaryDirectory scratch;
    auto python = RealtimeVivoraPythonPeer::interpreter(scratch.path());
    if (!python)
        GTEST_SKIP() << "python3 with the websockets library (Debian's python3-websockets) is not installed";
    const auto script = scratch.path() / "relay.py";
    // The temporary stream is flushed and closed at the end of this statement, before the child is
    // spawned.
    std::ofstream(script) << RealtimeVivoraPythonPeer::kScript;
    const auto output = scratch.path() / "relay.out";
    const auto errors = scratch.path() / "relay.err";
    auto child =
        testsupport::spawnProgram(*python, {script.string()}, RealtimeVivoraPythonPeer::environment(), output, errors);
    ASSERT_TRUE(child) << child.error();
    // Stops the child on every exit path, including a failing ASSERT, so no relay process outlives
    // the test.
    struct StopPeer {
        pid_t pid;
        ~StopPeer() { testsupport::stopChild(pid); }
    } stop{*child};
    auto port = RealtimeVivoraPythonPeer::waitForLine(output, "port ");
    ASSERT_FALSE(port.empty()) << testsupport::readWholeFile(errors);

    // The http URL leads to plain WebSocket with no TLS, which matches the peer: its server is
    // started without SSL.
    auto session = RealtimeVivoraSession::make(sessionConfiguration("http://127.0.0.1:" + port + "/v1/vivora/realtime"),
                                               client, runtime.makeSerialQueue("realtime-session"), runtime.scope());
    // Two chunks of 2000 frames are 4000 frames, or 8000 bytes, and arrive as "3200,3200,1600c".
    // The sample -1.0 becomes -32767, not -32768.
    auto result = dictate(session, {{constantSamples(2000, -1.0f), 16000}, {constantSamples(2000, -1.0f), 16000}});
    ASSERT_TRUE(result) << testsupport::readWholeFile(errors);
    // The result must be the committed text, trimmed of the peer's spaces, with raw_text and the
    // true incomplete-signal flag.
    EXPECT_EQ(*result,
              (RealtimeVivoraResult{"3200,3200,1600c first=-32767", "0e8f5c7a-3b2d-4c1e-9a6f-7d5b3c2a1f0e", true}));
    // 1000 is the normal-closure code, so the session must close cleanly after the transcript.
    EXPECT_EQ(RealtimeVivoraPythonPeer::waitForLine(output, "closed "), "1000") << testsupport::readWholeFile(errors);
}

// Sessions against the simulated WebSocket network, where every wait runs on virtual time.
class RealtimeVivoraSessionTimingTest : public ::testing::Test {
protected:
    // Every queue and the session's scope come from `time`, so no step happens until the test
    // advances or drains virtual time.
    concurrency::VirtualTime time;
    std::shared_ptr<concurrency::SerialQueue> driver = time.makeSerialQueue("realtime-driver");
    platform::sim::SimWebSocketNetwork network;
    platform::sim::SimWebSocketClient client{network};
    std::shared_ptr<RealtimeVivoraSession> session =
        RealtimeVivoraSession::make(sessionConfiguration("https://relay.test/v1/vivora/realtime"), client,
                                    time.makeSerialQueue("realtime"), time.scope());

    // An open simulated socket and the receive loop waiting on it only end once the close has run on virtual time.
    void TearDown() override {
        // Cancelling and then draining ends the session's socket and receive loop before the
        // fixture's members are destroyed.
        concurrency::spawn(*driver, session->cancel());
        time.runUntilIdle();
    }

    void relay(platform::sim::SimWebSocketEndpoint endpoint) {
        network.endpoint("/v1/vivora/realtime", std::move(endpoint));
    }

    concurrency::TaskHandle<void> start() { return concurrency::spawn(*driver, startRealtimeSessionForTest(session)); }

    // Draining after each append makes it take effect before the test's next step.
    void append(std::size_t frames, double rate, float value = 0.25f) {
        concurrency::spawn(*driver, session->append(constantSamples(frames, value), rate));
        time.runUntilIdle();
    }

    concurrency::TaskHandle<RealtimeVivoraResult> finish(concurrency::Duration timeout = 22s) {
        return concurrency::spawn(*driver, session->finish(timeout));
    }

    // Nullopt means the task is still pending or succeeded; only a finished failure yields a code,
    // and that code is itself nullopt for a non-realtime error.
    static std::optional<RealtimeVivoraErrorCode> failureOf(const concurrency::TaskHandle<RealtimeVivoraResult>& task) {
        if (!task.isDone() || !task.failed())
            return std::nullopt;
        return realtimeErrorOf(task.error());
    }

    // Gathers the messages of every simulated peer in peer order; the session_config message is
    // included, with empty pcm.
    std::vector<RelayMessage> relayed() const {
        std::vector<RelayMessage> messages;
        for (const auto& peer : network.peers())
            for (const auto& message : peer.received())
                messages.push_back(readRelayMessage(message.data));
        return messages;
    }

    // Answers the commit with `answers`, all at once.
    static platform::sim::SimWebSocketEndpoint answeringCommit(std::vector<std::string> answers) {
        platform::sim::SimWebSocketEndpoint endpoint;
        // The answers are captured by copy, since the endpoint outlives this function.
        endpoint.onMessage = [answers](platform::sim::SimWebSocketPeer& peer,
                                       const platform::WebSocketMessage& message) {
            if (readRelayMessage(message.data).commit)
                for (const auto& answer : answers)
                    peer.send(platform::WebSocketMessage::text(answer));
        };
        return endpoint;
    }
};

TEST_F(RealtimeVivoraSessionTimingTest, StartGivesUpAfterTwoSecondsWithoutAudio) {
    relay({});
    auto started = start();
    // The relay is never reached: with no audio, `start` gives up just after 2 s, between 1990 ms
    // and 2010 ms, and never connects.
    time.advance(1990ms);
    EXPECT_FALSE(started.isDone());
    time.advance(20ms);
    EXPECT_TRUE(started.isDone());
    EXPECT_TRUE(network.peers().empty());
    auto finished = finish();
    time.runUntilIdle();
    EXPECT_EQ(failureOf(finished), RealtimeVivoraErrorCode::connectionFailed);
}

TEST_F(RealtimeVivoraSessionTimingTest, ARelayThatDoesNotOpenWithinFifteenSecondsFailsTheConnection) {
    platform::sim::SimWebSocketEndpoint endpoint;
    // A 60 s connect delay is longer than the 15 s open limit, so `start` ends between 14.9 s and
    // 15.1 s.
    endpoint.connectDelay = 60s;
    relay(endpoint);
    append(1600, 16000);
    auto started = start();
    time.advance(14900ms);
    EXPECT_FALSE(started.isDone());
    time.advance(200ms);
    EXPECT_TRUE(started.isDone());
    auto finished = finish();
    time.runUntilIdle();
    EXPECT_EQ(failureOf(finished), RealtimeVivoraErrorCode::connectionFailed);
}

TEST_F(RealtimeVivoraSessionTimingTest, StartupBufferHoldsUpTo480000FramesWhileConnecting) {
    platform::sim::SimWebSocketEndpoint endpoint;
    endpoint.connectDelay = 10s;
    relay(endpoint);
    auto started = start();
    for (int i = 0; i < 10; ++i)
        append(48'000, 48000); // exactly 480,000 frames: still accepted
    time.advance(11s);
    EXPECT_TRUE(started.isDone());
    // 10 s makes 100 pieces of 4800 frames. Once the socket opens, the session_config and 99 of
    // them are sent; the last is held back for the commit.
    EXPECT_EQ(relayed().size(), 100u) << "session_config and 99 of the 100 pieces of 10 s; the last is held";
}

TEST_F(RealtimeVivoraSessionTimingTest, StartupBufferOverflowFailsTheSessionAndDropsTheAudio) {
    platform::sim::SimWebSocketEndpoint endpoint;
    endpoint.connectDelay = 10s;
    relay(endpoint);
    auto started = start();
    for (int i = 0; i < 10; ++i)
        append(48'000, 48000);
    // One frame past 480,000 fails the session before it ever connects.
    append(1, 48000);
    time.advance(11s);
    EXPECT_TRUE(started.isDone());
    EXPECT_TRUE(network.peers().empty()) << "a failed session does not connect";
    auto finished = finish();
    time.runUntilIdle();
    EXPECT_EQ(failureOf(finished), RealtimeVivoraErrorCode::startupBufferExceeded);
}

TEST_F(RealtimeVivoraSessionTimingTest, AudioAppendedWhileConnectingFollowsTheBufferedAudioInOrder) {
    platform::sim::SimWebSocketEndpoint endpoint;
    endpoint.connectDelay = 1s;
    relay(endpoint);
    // The three chunks are tagged 0.1, 0.2 and 0.3: the first is buffered before `start`, the
    // second comes during the 1 s connect, and the third comes after the socket is open.
    append(1600, 16000, 0.1f);
    auto started = start();
    time.advance(500ms);
    append(1600, 16000, 0.2f);
    time.advance(500ms);
    append(1600, 16000, 0.3f);
    time.runUntilIdle();
    EXPECT_TRUE(started.isDone());
    auto finished = finish();
    time.runUntilIdle();
    std::string pcm;
    for (const auto& message : relayed())
        pcm += message.pcm;
    // Three chunks of 1600 frames make three pieces of 3200 bytes, with no audio lost or repeated.
    ASSERT_EQ(pcm.size(), 3u * 3200u);
    for (int piece = 0; piece < 3; ++piece) {
        std::int16_t first = static_cast<std::int16_t>(static_cast<unsigned char>(pcm[piece * 3200]) |
                                                       (static_cast<unsigned char>(pcm[piece * 3200 + 1]) << 8));
        // Each piece's first sample is rebuilt from its little-endian bytes and checked against
        // its tag. For example, 0.1 × 32767 rounds to 3277.
        EXPECT_EQ(first, static_cast<std::int16_t>(std::lround((piece + 1) * 0.1f * 32767))) << "piece " << piece;
    }
    EXPECT_TRUE(relayed().back().commit);
    // The relay never answers, so the pending finish is cancelled and drained before teardown.
    finished.cancel();
    time.runUntilIdle();
}

TEST_F(RealtimeVivoraSessionTimingTest, AnyOtherOrChangingSampleRateFailsTheSession) {
    // 32000 is rejected as a rate, and so is a change from 16000 to 48000 partway through. Each
    // case gets its own virtual time, network and session, so one failed session cannot affect the
    // next.
    for (const auto& rates : {std::vector<double>{32000}, std::vector<double>{16000, 48000}}) {
        concurrency::VirtualTime caseTime;
        platform::sim::SimWebSocketNetwork caseNetwork;
        platform::sim::SimWebSocketClient caseClient{caseNetwork};
        caseNetwork.endpoint("/v1/vivora/realtime", {});
        auto caseQueue = caseTime.makeSerialQueue("realtime-case");
        auto caseSession = RealtimeVivoraSession::make(sessionConfiguration("https://relay.test/v1/vivora/realtime"),
                                                       caseClient, caseQueue, caseTime.scope());
        auto started = concurrency::spawn(*caseQueue, startRealtimeSessionForTest(caseSession));
        for (double rate : rates) {
            concurrency::spawn(*caseQueue, caseSession->append(constantSamples(1600, 0.1f), rate));
            caseTime.runUntilIdle();
        }
        // The 3 s advance passes the 2 s start limit, so `start` has ended before `finish` is
        // asked.
        caseTime.advance(3s);
        auto finished = concurrency::spawn(*caseQueue, caseSession->finish(22s));
        caseTime.runUntilIdle();
        EXPECT_EQ(failureOf(finished), RealtimeVivoraErrorCode::unsupportedSampleRate) << rates.size() << " rates";
    }
}

TEST_F(RealtimeVivoraSessionTimingTest, FinishWaitsForTheCommittedTranscriptAndTheLaterOneWins) {
    // The partial transcript is ignored, and of the two committed transcripts the later one wins,
    // along with its raw_text.
    relay(answeringCommit({R"({"message_type": "partial_transcript", "text": "од"})",
                           R"({"message_type": "committed_transcript", "text": "один"})",
                           R"({"message_type": "committed_transcript", "text": "два", "raw_text": "два"})"}));
    append(1600, 16000);
    auto started = start();
    time.runUntilIdle();
    auto finished = finish();
    // All answers arrive within 100 ms of virtual time, and `finish` must have ended by then.
    time.advance(100ms);
    ASSERT_TRUE(finished.isDone());
    EXPECT_EQ(finished.get(), (RealtimeVivoraResult{"два", "два", false}));
    ASSERT_EQ(network.peers().size(), 1u);
    EXPECT_EQ(network.peers().front().clientCloseCode(), platform::WebSocketCloseCode::normalClosure);
}

TEST_F(RealtimeVivoraSessionTimingTest, BlankTranscriptIsIgnoredAndFinishTimesOutClosingTheSocket) {
    // A transcript of only spaces is trimmed to nothing and does not count as an answer.
    relay(answeringCommit({R"({"message_type": "committed_transcript", "text": "   "})"}));
    append(1600, 16000);
    auto started = start();
    time.runUntilIdle();
    auto finished = finish(22s);
    // With a 22 s timeout, `finish` is still pending at 21.9 s and has timed out by 22.1 s; the
    // socket is still closed normally.
    time.advance(21900ms);
    EXPECT_FALSE(finished.isDone());
    time.advance(200ms);
    EXPECT_EQ(failureOf(finished), RealtimeVivoraErrorCode::timedOut);
    EXPECT_EQ(network.peers().front().clientCloseCode(), platform::WebSocketCloseCode::normalClosure);
}

TEST_F(RealtimeVivoraSessionTimingTest, SocketLostAfterTheCommitEndsInTimeOutNotInAConnectionFailure) {
    platform::sim::SimWebSocketEndpoint endpoint;
    endpoint.onMessage = [](platform::sim::SimWebSocketPeer& peer, const platform::WebSocketMessage& message) {
        // The socket is dropped right after the commit, and `finish` must wait out its full 5 s
        // timeout.
        if (readRelayMessage(message.data).commit)
            peer.drop();
    };
    relay(endpoint);
    append(1600, 16000);
    auto started = start();
    time.runUntilIdle();
    auto finished = finish(5s);
    time.advance(6s);
    EXPECT_EQ(failureOf(finished), RealtimeVivoraErrorCode::timedOut);
}

TEST_F(RealtimeVivoraSessionTimingTest, SocketLostWhileStreamingFailsTheConnection) {
    platform::sim::SimWebSocketEndpoint endpoint;
    // The socket drops 50 ms after opening, while audio is still being streamed.
    endpoint.onOpen = [](platform::sim::SimWebSocketPeer& peer) { peer.drop(50ms); };
    relay(endpoint);
    append(1600, 16000);
    auto started = start();
    time.advance(1s);
    auto finished = finish();
    time.runUntilIdle();
    EXPECT_EQ(failureOf(finished), RealtimeVivoraErrorCode::connectionFailed);
}

TEST_F(RealtimeVivoraSessionTimingTest, CancelClosesNormallyAndACancelledSessionNeverConnects) {
    relay({});
    append(1600, 16000);
    auto started = start();
    time.runUntilIdle();
    // Cancelling an open session closes its socket with normal closure.
    concurrency::spawn(*driver, session->cancel());
    time.runUntilIdle();
    ASSERT_EQ(network.peers().size(), 1u);
    EXPECT_EQ(network.peers().front().clientCloseCode(), platform::WebSocketCloseCode::normalClosure);

    auto late = RealtimeVivoraSession::make(sessionConfiguration("https://relay.test/v1/vivora/realtime"), client,
                                            time.makeSerialQueue("realtime-late"), time.scope());
    // This session is cancelled before its append and start, and a cancelled session ignores both.
    concurrency::spawn(*driver, late->cancel());
    concurrency::spawn(*driver, late->append(constantSamples(1600, 0.1f), 16000));
    concurrency::spawn(*driver, startRealtimeSessionForTest(late));
    time.advance(3s);
    // The count stays at the one earlier peer, so the late session never connected.
    EXPECT_EQ(network.peers().size(), 1u);
}

} // namespace
