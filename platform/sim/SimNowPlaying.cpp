/*
 * Simulates the desktop's now-playing control: each fetch is logged and numbered, then either
 * answered at once or held in pending_ until the test releases it, and every answer reaches its
 * completion through a task posted on the desktop, never inside the call.
 */
#include "platform/sim/SimNowPlaying.h"

#include "platform/sim/SimDesktop.h"

namespace orvane::platform::sim {

SimNowPlaying::SimNowPlaying(SimDesktop& desktop) : desktop_(desktop) {}

void SimNowPlaying::fetchNowPlaying(Completion completion) {
    // Numbers start at 1 and are never reused.
    const std::uint64_t query = nextQuery_++;
    desktop_.record("nowPlaying.fetch", std::to_string(query));
    if (immediately_) {
        deliver(std::move(completion), item_);
        return;
    }
    pending_.emplace(query, std::move(completion));
}

void SimNowPlaying::pause() {
    desktop_.record("nowPlaying.pause");
    ++pauses_;
    if (item_)
        item_->isPlaying = false;
}

void SimNowPlaying::play() {
    desktop_.record("nowPlaying.play");
    ++plays_;
    if (item_)
        item_->isPlaying = true;
}

std::vector<std::uint64_t> SimNowPlaying::pendingQueries() const {
    std::vector<std::uint64_t> queries;
    for (const auto& [query, completion] : pending_)
        queries.push_back(query);
    return queries;
}

void SimNowPlaying::answer(std::uint64_t query) {
    answer(query, item_);
}

void SimNowPlaying::answer(std::uint64_t query, std::optional<NowPlayingItem> answer) {
    auto it = pending_.find(query);
    if (it == pending_.end())
        return;
    // Moved out and erased before delivery, so a second answer for the same number finds nothing.
    Completion completion = std::move(it->second);
    pending_.erase(it);
    deliver(std::move(completion), std::move(answer));
}

void SimNowPlaying::answerAll() {
    // Iterates a copy of the numbers, since each answer erases from pending_.
    for (const auto query : pendingQueries())
        answer(query);
}

void SimNowPlaying::deliver(Completion completion, std::optional<NowPlayingItem> answer) {
    desktop_.post(concurrency::Duration::zero(),
                  [completion = std::move(completion), answer = std::move(answer)] { completion(answer); });
}

} // namespace orvane::platform::sim
