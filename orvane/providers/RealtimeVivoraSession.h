#pragma once

#include "concurrency/SerialQueue.h"
#include "concurrency/ServiceScope.h"
#include "orvane/providers/RealtimeVivoraError.h"
#include "orvane/providers/RealtimeVivoraStreamingSession.h"
#include "orvane/records/TextOptions.h"
#include "platform/Uuid.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {
namespace platform {
class WebSocketClient;
class WebSocketConnection;
} // namespace platform

// What one realtime session is opened with.
struct RealtimeVivoraSessionConfiguration {
    std::string relayEndpoint; // http(s) or ws(s) URL of the backend's realtime relay
    std::string backendBearer;
    platform::Uuid requestID;
    TextProcessingMode textProcessingMode = kDefaultTextProcessingMode;
    std::optional<std::string> clientAppBundleID;
    std::string languageCode = "ru";
};

// Streams one dictation's audio, while the user still speaks, over a WebSocket to the backend's realtime relay and
// returns the committed transcript after the release. The socket opens only once the first chunk has told the capture
// rate (the session configuration names the PCM format); audio arriving earlier waits in a bounded start-up buffer.
// Audio goes out in 100 ms pieces, always one piece behind, so that the last message of the dictation carries real
// audio together with "commit". Every failure becomes one stored RealtimeVivoraError that `finish` reports.
//
// An actor on its own serial queue: all state is touched only there, and the queue is released at every suspension
// (sends, sleeps), so `append` calls run while `start` waits for the format or for the connection.
class RealtimeVivoraSession final : public RealtimeVivoraStreamingSession,
                                    public std::enable_shared_from_this<RealtimeVivoraSession> {
public:
    static constexpr std::size_t kStartupBufferFrames = 480'000;
    static constexpr concurrency::Duration kConnectTimeout = std::chrono::seconds(15);
    static constexpr concurrency::Duration kFormatWait = std::chrono::seconds(2);
    static constexpr concurrency::Duration kFormatPoll = std::chrono::milliseconds(10);
    static constexpr concurrency::Duration kFinishPoll = std::chrono::milliseconds(20);

    // The client and the scope must outlive the session; the queue is the session's own. Its receive loop runs in
    // `scope`, the scope of the session's owner, whose stop cancels and awaits it.
    static std::shared_ptr<RealtimeVivoraSession> make(RealtimeVivoraSessionConfiguration configuration,
                                                       platform::WebSocketClient& client,
                                                       std::shared_ptr<concurrency::SerialQueue> queue,
                                                       concurrency::ServiceScope& scope);
    ~RealtimeVivoraSession() override;

    concurrency::Task<void> start() override;
    concurrency::Task<void> append(std::vector<float> samples, double sampleRate) override;
    concurrency::Task<RealtimeVivoraResult> finish(concurrency::Duration timeout) override;
    concurrency::Task<void> cancel() override;

    // The close code and reason the relay sent when it ended the connection, for diagnostics.
    struct ServerClose {
        std::uint16_t code = 0;
        std::string reason;
    };
    concurrency::Task<std::optional<ServerClose>> serverClose();

    RealtimeVivoraSession(RealtimeVivoraSessionConfiguration configuration, platform::WebSocketClient& client,
                          std::shared_ptr<concurrency::SerialQueue> queue, concurrency::ServiceScope& scope);

private:
    [[nodiscard]] std::expected<std::string, RealtimeVivoraError> resolveAudioFormat(double sampleRate);
    concurrency::Task<void> connectAndStream();
    concurrency::Task<void> sendSamples(std::vector<float> samples, double sampleRate);
    concurrency::Task<void> sendPendingPieces();
    concurrency::Task<void> sendSessionConfig(std::string audioFormat);
    concurrency::Task<void> sendAudioChunk(std::string pcm, bool commit);
    concurrency::Task<void> commitFinalAudio();
    // Holds the queue: the connection delivers its end there, also after the session is gone.
    static concurrency::Task<void> receiveLoop(std::weak_ptr<RealtimeVivoraSession> weakSession,
                                               std::shared_ptr<platform::WebSocketConnection> socket,
                                               std::shared_ptr<concurrency::SerialQueue> queue);
    // False when the loop should end.
    bool handleServerFrame(const std::string& frame);
    void receiveFailed();
    void storeFailure(const std::exception_ptr& failure);
    void closeSocket();

    const RealtimeVivoraSessionConfiguration configuration_;
    platform::WebSocketClient& client_;
    std::shared_ptr<concurrency::SerialQueue> queue_;
    concurrency::ServiceScope& scope_;

    std::shared_ptr<platform::WebSocketConnection> socket_;
    concurrency::TaskHandle<void> receiveTask_;
    std::vector<RealtimeAudioChunk> bufferedChunks_;
    std::size_t bufferedFrames_ = 0;
    std::string pendingPCM_;
    std::optional<std::string> heldPCMChunk_;
    std::optional<std::string> audioFormat_;
    std::optional<int> resolvedSampleRate_;
    bool isStarted_ = false;
    bool isFinishing_ = false;
    bool isCancelled_ = false;
    std::optional<RealtimeVivoraError> terminalError_;
    std::optional<RealtimeVivoraResult> committedResult_;
    std::optional<ServerClose> serverClose_;
};

} // namespace orvane
