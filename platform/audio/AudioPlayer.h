#pragma once

#include "concurrency/Error.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane::platform {

enum class AudioPlayerErrorCode {
    unreadableFile,    // the descriptor is not an open, readable regular file
    unsupportedFormat, // not audio the application writes (AAC in M4A, Opus in Ogg, 16-bit WAV), or damaged
    tooLong,           // more audio than any recording holds
    unavailable,       // the platform has no player or no output at all
};

class AudioPlayerError : public CodedError<AudioPlayerErrorCode> {
public:
    using CodedError::CodedError;
};

// How one playback ended.
struct AudioPlaybackEnding {
    enum class Kind {
        drained,      // everything was played
        stopped,      // the owner stopped it
        refused,      // it never started: the file or the output would not play (`refusal` says why)
        serverGone,   // the sound server went away
        streamFailed, // the audio or the output failed midway
    };
    Kind kind = Kind::drained;
    std::optional<AudioPlayerErrorCode> refusal;
    std::string reason;

    static AudioPlaybackEnding of(Kind kind, std::string reason = {}) {
        return {kind, std::nullopt, std::move(reason)};
    }
    static AudioPlaybackEnding refusedFor(AudioPlayerErrorCode code, std::string reason) {
        return {Kind::refused, code, std::move(reason)};
    }
};

// What a player reports, always on the main thread and never from inside a call to the player.
struct AudioPlaybackHandlers {
    // The audio reaches the output (at most once, and never after the end).
    std::function<void()> started;
    // The playback is over, whichever way: reported exactly once per player that was asked to play, unless the
    // player is destroyed first.
    std::function<void(const AudioPlaybackEnding&)> ended;
};

// One playback of one audio file. Main thread only. A player plays once: after its end it plays no more.
class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;

    // Starts or resumes. The first call answers at once: the file is opened, checked and decoded and the output
    // connected off the main thread, and `started` or an `ended` with the refusal follows. False once the playback
    // has ended.
    virtual bool play() = 0;
    // Keeps the position; a later play resumes there.
    virtual void pause() = 0;
    // Ends the playback at once: what was buffered is dropped and the player lets go of the file, its output and its
    // threads before it returns. `ended` (stopped) follows unless the playback had already ended.
    virtual void stop() = 0;
    // From play until a pause or the end, whether or not the audio has reached the output yet.
    virtual bool isPlaying() const = 0;
    // Replaces the handlers set before.
    virtual void setHandlers(AudioPlaybackHandlers handlers) = 0;
};

// Makes players that read an already opened file: the caller opened and checked it, and the player never reopens a
// path, so what plays is exactly the file that was checked.
class AudioPlayerFactory {
public:
    virtual ~AudioPlayerFactory() = default;

    // `descriptor` stays owned by the caller, who may close it once the player exists. Answers at once; only what
    // needs no reading of the file is refused here (AudioPlayerError: unreadableFile for what is no open regular file,
    // unsupportedFormat for an empty one). Everything else is refused through the player's `ended`.
    virtual std::unique_ptr<AudioPlayer> makePlayer(int descriptor) = 0;
};

} // namespace orvane::platform
