#pragma once

#include "concurrency/Error.h"

#include <functional>
#include <memory>

namespace orvane::platform {

enum class AudioPlayerErrorCode {
    unreadableFile,    // the descriptor is not an open, readable regular file
    unsupportedFormat, // the file holds no audio the player can decode
    unavailable,       // the platform has no player at all
};

class AudioPlayerError : public CodedError<AudioPlayerErrorCode> {
public:
    using CodedError::CodedError;
};

// One playback of one audio file. Main thread only: every call and the finish handler run there.
class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;

    // Buffers the start of the file; false when the player cannot get ready.
    virtual bool prepareToPlay() = 0;
    // Starts or resumes at the current position (at the start again once the end was reached); false when playback
    // cannot start.
    virtual bool play() = 0;
    // Keeps the position; a later play resumes there.
    virtual void pause() = 0;
    // Ends this playback for good: what was buffered is dropped, the player lets go of the file, and a later play
    // answers false. No finish report follows.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    // Called on the main thread once playback reaches the end of the file (not after pause or stop). Replaces any
    // handler set before.
    virtual void setFinishHandler(std::function<void()> handler) = 0;
};

// Makes players that read an already opened file: the caller opened and checked it, and the player never reopens a
// path, so what plays is exactly the file that was checked.
class AudioPlayerFactory {
public:
    virtual ~AudioPlayerFactory() = default;

    // `descriptor` stays owned by the caller, who may close it once the player has stopped. Throws AudioPlayerError.
    virtual std::unique_ptr<AudioPlayer> makePlayer(int descriptor) = 0;
};

} // namespace orvane::platform
