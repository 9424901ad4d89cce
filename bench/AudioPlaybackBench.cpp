// A press of play on a history entry, as the main thread sees it: the entry's file opened, its player made and asked
// to play, then every report the player posts until the audio reaches the output. The player checks the whole file by
// decoding it and connects to the sound server (a private PulseAudio with a null sink); none of that may hold the
// main thread.
//
// Target: the main thread's longest stall from the press until the audio plays at most 5 ms, for a 10-minute and for a
// 3-hour entry (AAC in M4A at 32 kbit/s, mono, 16 kHz, as the application records), and both play.
// Counters: "longest_stall_ms" the longest single stretch the main thread was busy (the press itself or one report it
// ran), the worst over the iterations, beside "target_ms"; "start_s" the time from the press until the audio played.
// The reported time is the iteration's longest stall.

#include "concurrency/Executor.h"
#include "platform/linux/LinuxLog.h"
#include "platform/linux/media/PulseAudioPlayer.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/PulseAudioDaemon.h"
#include "tests/support/TemporaryDirectory.h"
#include "tests/support/TestThreadExecutor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace orvane;

// The test thread's executor, timing every item of work it runs: the longest is the main thread's longest stall.
class PlaybackBenchMainThread final : public concurrency::Executor {
public:
    void post(concurrency::Work work, std::source_location where) override {
        inner_.post([this, work = std::move(work)]() mutable { timed(work); }, where);
    }
    concurrency::Cancellable postAfter(concurrency::Duration delay, concurrency::Work work,
                                       std::source_location where) override {
        return inner_.postAfter(
            delay, [this, work = std::move(work)]() mutable { timed(work); }, where);
    }
    bool isCurrent() const override { return inner_.isCurrent(); }
    concurrency::Clocks& clocks() override { return inner_.clocks(); }

    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return inner_.runUntil(done, limit);
    }
    // Runs `work` here, as the main thread does, and counts it.
    template <class Work>
    void timed(Work&& work) {
        const auto start = Clock::now();
        work();
        longest_ = std::max(longest_, Clock::now() - start);
    }
    Clock::duration takeLongest() { return std::exchange(longest_, Clock::duration::zero()); }

private:
    testsupport::TestThreadExecutor inner_;
    Clock::duration longest_{};
};

// The sound server and the two entries, made once for the program.
struct PlaybackBenchWorld {
    testsupport::TemporaryDirectory directory;
    std::unique_ptr<testsupport::PulseAudioDaemon> daemon;
    std::map<int, std::filesystem::path> entries;
    std::string failure;

    PlaybackBenchWorld() {
        auto started = testsupport::PulseAudioDaemon::start(
            {"load-module module-null-sink sink_name=speaker rate=48000 channels=2", "set-default-sink speaker"});
        if (!started) {
            failure = "no PulseAudio daemon: " + started.error();
            return;
        }
        daemon = std::move(*started);
    }

    // An entry of `seconds` of a tone, encoded as the application records; made on first use.
    std::expected<std::filesystem::path, std::string> entry(int seconds) {
        if (const auto found = entries.find(seconds); found != entries.end())
            return found->second;
        const auto ffmpeg = testsupport::findProgram("ffmpeg");
        if (!ffmpeg)
            return std::unexpected("no ffmpeg program on PATH");
        const auto path = directory.path() / (std::to_string(seconds) + ".m4a");
        const char* searchPath = std::getenv("PATH");
        auto made = testsupport::runProgram(
            *ffmpeg,
            {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=16000:duration=" + std::to_string(seconds), "-ac", "1", "-c:a", "aac",
             "-b:a", "32k", path.string()},
            {"PATH=" + std::string(searchPath ? searchPath : "/usr/bin:/bin"), "LC_ALL=C"}, directory.path());
        if (!made)
            return std::unexpected(made.error());
        entries[seconds] = path;
        return path;
    }
};

PlaybackBenchWorld& playbackBenchWorld() {
    static PlaybackBenchWorld world;
    return world;
}

void BM_PlayPressMainThreadStall(benchmark::State& state) {
    auto& world = playbackBenchWorld();
    if (!world.daemon) {
        state.SkipWithError(world.failure.c_str());
        return;
    }
    const auto entry = world.entry(static_cast<int>(state.range(0)));
    if (!entry) {
        state.SkipWithError(entry.error().c_str());
        return;
    }
    PlaybackBenchMainThread main;
    platform::linux_host::LinuxLog log{platform::LogLevel::error};
    platform::linux_host::PulseAudioPlayerFactory players(main, platform::Logger(log, "bench", "audio"),
                                                          {.server = world.daemon->server()});
    Clock::duration worst{};
    double startSeconds = 0;
    for (auto _ : state) {
        bool started = false;
        std::optional<platform::AudioPlaybackEnding> ended;
        std::unique_ptr<platform::AudioPlayer> player;
        const auto press = Clock::now();
        main.timed([&] {
            const int descriptor = ::open(entry->c_str(), O_RDONLY | O_CLOEXEC);
            player = players.makePlayer(descriptor);
            ::close(descriptor);
            player->setHandlers({.started = [&] { started = true; },
                                 .ended = [&](const platform::AudioPlaybackEnding& ending) { ended = ending; }});
            (void)player->play();
        });
        if (!main.runUntil([&] { return started || ended; }, std::chrono::minutes(2)) || !started) {
            state.SkipWithError(ended ? ("the entry did not play: " + ended->reason).c_str()
                                      : "the entry did not start in time");
            return;
        }
        startSeconds = std::chrono::duration<double>(Clock::now() - press).count();
        const auto longest = main.takeLongest();
        worst = std::max(worst, longest);
        state.SetIterationTime(std::chrono::duration<double>(longest).count());
        player->stop();
        (void)main.runUntil([&] { return ended.has_value(); }, std::chrono::seconds(10));
        (void)main.takeLongest();
    }
    state.counters["longest_stall_ms"] = std::chrono::duration<double, std::milli>(worst).count();
    state.counters["target_ms"] = 5;
    state.counters["start_s"] = startSeconds;
}

BENCHMARK(BM_PlayPressMainThreadStall)
    ->ArgName("entry_seconds")
    ->Arg(10 * 60)
    ->Arg(3 * 60 * 60)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

} // namespace
