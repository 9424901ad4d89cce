/*
 * Simulates file players that play nothing: makePlayer checks the descriptor and gives each player
 * a shared record that the test keeps, the player updates that record on play, pause and stop, and
 * every start, refusal or end report reaches the handlers on the main executor one turn later. The
 * record's ended and destroyed flags are what let a report already posted be dropped when the
 * player is stopped, ends another way or is destroyed first.
 */
#include "platform/sim/SimAudioPlayer.h"

#include "concurrency/Executor.h"

#include <sys/stat.h>

namespace orvane::platform::sim {
namespace {

using Record = SimAudioPlayerFactory::PlayerRecord;

// Reports a posted report; dropped once the player is gone or its playback already ended.
void deliverEnd(const std::shared_ptr<Record>& record, const AudioPlaybackEnding& ending) {
    // Both flags are read at delivery time, not at posting time, so a second ending posted for the
    // same player is dropped.
    if (record->destroyed || record->ended)
        return;
    record->ended = true;
    record->playing = false;
    if (auto handler = record->handlers.ended)
        handler(ending);
}

class SimAudioPlayer final : public AudioPlayer {
public:
    SimAudioPlayer(concurrency::Executor& main, std::shared_ptr<Record> record,
                   std::optional<AudioPlayerErrorCode> refusal)
        : main_(main), record_(std::move(record)), refusal_(refusal) {}
    // The record outlives the player; marking it destroyed and clearing its handlers leaves any
    // report still queued on the main executor with nothing to call.
    ~SimAudioPlayer() override {
        record_->playing = false;
        record_->destroyed = true;
        record_->handlers = {};
    }

    bool play() override {
        record_->calls.emplace_back("play");
        // A play after the end or after stop returns false and changes nothing but the call log.
        if (record_->ended || stopped_)
            return false;
        record_->playing = true;
        // Only the first successful play posts the start, so pause followed by play resumes
        // without a second start report.
        if (!asked_) {
            asked_ = true;
            main_.post([record = record_, refusal = refusal_] {
                // A stop or an ending that came in before this turn wins, and the start is never
                // reported.
                if (record->destroyed || record->ended)
                    return;
                if (refusal) {
                    deliverEnd(record,
                               AudioPlaybackEnding::refusedFor(*refusal, "the simulated player was told to refuse"));
                    return;
                }
                record->started = true;
                if (auto handler = record->handlers.started)
                    handler();
            });
        }
        return true;
    }
    void pause() override {
        record_->calls.emplace_back("pause");
        // Pause sends no report; only playing changes, and a later play sets it again.
        record_->playing = false;
    }
    void stop() override {
        record_->calls.emplace_back("stop");
        record_->playing = false;
        if (stopped_ || record_->ended)
            return;
        stopped_ = true;
        // Ended now: a start or an end still on its way is dropped, and the stop is the one report.
        record_->ended = true;
        // A player that was never played has posted no start, so stop ends it without any report.
        if (!asked_)
            return;
        main_.post([record = record_] {
            // Only destroyed is checked here, since stop set ended itself just before posting.
            if (auto handler = record->destroyed ? nullptr : record->handlers.ended)
                handler(AudioPlaybackEnding::of(AudioPlaybackEnding::Kind::stopped));
        });
    }
    bool isPlaying() const override { return record_->playing; }
    void setHandlers(AudioPlaybackHandlers handlers) override { record_->handlers = std::move(handlers); }

private:
    concurrency::Executor& main_;
    std::shared_ptr<Record> record_;
    std::optional<AudioPlayerErrorCode> refusal_;
    bool asked_ = false;
    bool stopped_ = false;
};

} // namespace

std::unique_ptr<AudioPlayer> SimAudioPlayerFactory::makePlayer(int descriptor) {
    // A scripted failure is used up by the one call that throws it, before the descriptor is even
    // looked at.
    if (nextFailure_) {
        const auto code = *nextFailure_;
        nextFailure_.reset();
        throw AudioPlayerError(code, "the simulated player was told to fail");
    }
    struct ::stat status {};
    // A negative or closed descriptor, or one that is not a regular file, counts as unreadable; an
    // empty regular file instead counts as an unsupported format.
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        throw AudioPlayerError(AudioPlayerErrorCode::unreadableFile, "not an open regular file");
    }
    if (status.st_size == 0) {
        throw AudioPlayerError(AudioPlayerErrorCode::unsupportedFormat, "the file holds no audio");
    }
    auto record = std::make_shared<PlayerRecord>();
    record->descriptor = descriptor;
    record->fileSize = static_cast<std::uint64_t>(status.st_size);
    players_.push_back(record);
    // The scripted refusal goes to this player alone; the next player starts normally unless
    // refused again.
    auto refusal = std::exchange(nextRefusal_, std::nullopt);
    return std::make_unique<SimAudioPlayer>(main_, std::move(record), refusal);
}

bool SimAudioPlayerFactory::endPlaying(AudioPlaybackEnding ending) {
    for (const auto& record : players_) {
        // The first match in creation order is ended, so with two players playing the older one
        // ends first.
        if (record->playing && !record->destroyed && !record->ended) {
            // playing turns false at once, so isPlaying answers false before the ending reaches
            // the handlers; a stop in between sets ended and the posted report is then dropped.
            record->playing = false;
            // The report arrives a main-loop turn later, as the real player's does.
            main_.post([record, ending = std::move(ending)] { deliverEnd(record, ending); });
            return true;
        }
    }
    return false;
}

} // namespace orvane::platform::sim
