#pragma once

#include "platform/NowPlayingControl.h"

#include <cstdint>
#include <map>
#include <vector>

namespace orvane::platform::sim {

class SimDesktop;

// The now-playing application of the simulated desktop. Queries wait until the test releases their answers, in any
// order (each is numbered 1, 2, … in the order asked); pausing and resuming change the item's playing state and are
// counted.
class SimNowPlaying final : public NowPlayingControl {
public:
    explicit SimNowPlaying(SimDesktop& desktop);

    void fetchNowPlaying(Completion completion) override;
    void pause() override;
    void play() override;

    // Script. None: nothing is playing or paused anywhere.
    void setItem(std::optional<NowPlayingItem> item) { item_ = std::move(item); }
    const std::optional<NowPlayingItem>& item() const { return item_; }
    // Answers every later query as soon as it is asked (still on the main executor, never inside the call).
    void setAnswersImmediately(bool immediately) { immediately_ = immediately; }

    // The numbers of the queries still waiting, oldest first.
    std::vector<std::uint64_t> pendingQueries() const;
    // Releases one query's answer: the item as it is at release time, or the given answer. Its completion runs on
    // the main executor. Unknown or already answered numbers are ignored.
    void answer(std::uint64_t query);
    void answer(std::uint64_t query, std::optional<NowPlayingItem> answer);
    void answerAll();

    int pauseCount() const { return pauses_; }
    int playCount() const { return plays_; }

private:
    void deliver(Completion completion, std::optional<NowPlayingItem> answer);

    SimDesktop& desktop_;
    std::optional<NowPlayingItem> item_;
    bool immediately_ = false;
    std::uint64_t nextQuery_ = 1;
    std::map<std::uint64_t, Completion> pending_;
    int pauses_ = 0;
    int plays_ = 0;
};

} // namespace orvane::platform::sim
