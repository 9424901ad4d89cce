#include "platform/sim/SimAudioPlayer.h"

#include "concurrency/Executor.h"

#include <sys/stat.h>

namespace orvane::platform::sim {
namespace {

class SimAudioPlayer final : public AudioPlayer {
public:
    explicit SimAudioPlayer(std::shared_ptr<SimAudioPlayerFactory::PlayerRecord> record) : record_(std::move(record)) {}
    ~SimAudioPlayer() override {
        record_->playing = false;
        record_->destroyed = true;
        record_->finishHandler = nullptr;
    }

    bool prepareToPlay() override {
        record_->calls.emplace_back("prepareToPlay");
        return true;
    }
    bool play() override {
        record_->calls.emplace_back("play");
        if (stopped_)
            return false;
        record_->playing = true;
        return true;
    }
    void pause() override {
        record_->calls.emplace_back("pause");
        record_->playing = false;
    }
    void stop() override {
        record_->calls.emplace_back("stop");
        record_->playing = false;
        stopped_ = true;
    }
    bool isPlaying() const override { return record_->playing; }
    void setFinishHandler(std::function<void()> handler) override { record_->finishHandler = std::move(handler); }

private:
    std::shared_ptr<SimAudioPlayerFactory::PlayerRecord> record_;
    bool stopped_ = false;
};

} // namespace

std::unique_ptr<AudioPlayer> SimAudioPlayerFactory::makePlayer(int descriptor) {
    if (nextFailure_) {
        const auto code = *nextFailure_;
        nextFailure_.reset();
        throw AudioPlayerError(code, "the simulated player was told to fail");
    }
    struct ::stat status {};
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
    return std::make_unique<SimAudioPlayer>(std::move(record));
}

bool SimAudioPlayerFactory::finishPlaying() {
    for (const auto& record : players_) {
        if (record->playing && !record->destroyed) {
            record->playing = false;
            // The report arrives a main-loop turn later, as the platform's delegate callback does.
            main_.post([record] {
                if (record->finishHandler) {
                    record->finishHandler();
                }
            });
            return true;
        }
    }
    return false;
}

} // namespace orvane::platform::sim
