#pragma once

#include "platform/audio/AudioPlayer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::concurrency {
class Executor;
} // namespace orvane::concurrency

namespace orvane::platform::sim {

// A scriptable stand-in for the platform's file player. It plays nothing: it checks the descriptor as the real player
// would (an open regular file with at least one byte) and records every call. A play starts, as the real one does,
// one main-executor turn later (or is refused then, when the test said so); the audio reaches its end or fails only
// when the test says so, and every report arrives on the main executor one turn later.
class SimAudioPlayerFactory final : public AudioPlayerFactory {
public:
    // What the test sees of one player the factory made.
    struct PlayerRecord {
        int descriptor = -1;
        std::uint64_t fileSize = 0;
        std::vector<std::string> calls; // "play", "pause", "stop"
        bool playing = false;
        bool started = false;
        bool ended = false;
        bool destroyed = false;
        AudioPlaybackHandlers handlers;
    };

    explicit SimAudioPlayerFactory(concurrency::Executor& main) : main_(main) {}

    std::unique_ptr<AudioPlayer> makePlayer(int descriptor) override;

    // Every player made so far, oldest first; records outlive their players.
    const std::vector<std::shared_ptr<PlayerRecord>>& players() const { return players_; }
    // The player that plays now reaches the end of its file. False when nothing plays.
    bool finishPlaying() { return endPlaying(AudioPlaybackEnding::of(AudioPlaybackEnding::Kind::drained)); }
    // The player that plays now ends the given way (the server goes, the stream fails). False when nothing plays.
    bool endPlaying(AudioPlaybackEnding ending);
    // Makes the next makePlayer fail with this code.
    void failNextPlayer(AudioPlayerErrorCode code) { nextFailure_ = code; }
    // Makes the next player's start be refused with this code.
    void refuseNextStart(AudioPlayerErrorCode code) { nextRefusal_ = code; }

private:
    concurrency::Executor& main_;
    std::vector<std::shared_ptr<PlayerRecord>> players_;
    std::optional<AudioPlayerErrorCode> nextFailure_;
    std::optional<AudioPlayerErrorCode> nextRefusal_;
};

} // namespace orvane::platform::sim
