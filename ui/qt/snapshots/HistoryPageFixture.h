#pragma once

#include "concurrency/VirtualTime.h"
#include "orvane/foundation/PrivateFileBoundary.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/ReadyResultOutboxServices.h"
#include "orvane/history/TavrinHistorySettingsContent.h"
#include "platform/audio/AudioPlayer.h"
#include "platform/linux/LinuxCrypto.h"
#include "platform/linux/LinuxFileSystem.h"
#include "platform/linux/LinuxProcess.h"
#include "ui/qt/snapshots/SnapshotDefaults.h"

#include <filesystem>
#include <memory>
#include <string>

namespace orvane::ui {

// The history page over a real store in a private temporary folder of its own (removed at the end), for the host's
// snapshots and tests: entries are written as an earlier run left them, then the account is mounted and loaded on the
// given virtual time. The calendar is Moscow's and "now" is fixed, so the page reads the same on every run; nobody is
// signed in, playback plays nothing, and copies and exports go to what the caller passes.
class HistoryPageFixture {
public:
    // Monday 14 December 2026, 15:00 in Moscow.
    static constexpr double kNow = 818'942'400;
    static constexpr const char* kNamespace = "a3f1c2d4e5b6a7980a1b2c3d4e5f60718293a4b5c6d7e8f90a1b2c3d4e5f6071";

    HistoryPageFixture(concurrency::VirtualTime& time, platform::Log& log, platform::Alerts& alerts);
    HistoryPageFixture(const HistoryPageFixture&) = delete;
    HistoryPageFixture& operator=(const HistoryPageFixture&) = delete;
    ~HistoryPageFixture();

    // An entry `minutesAgo` before now, with `audioBytes` of audio (none: stored without audio) and an optional
    // original text.
    static DictationHistoryEntry entry(int number, std::string transcript, double minutesAgo, std::size_t audioBytes,
                                       std::optional<std::string> original = std::nullopt);
    void put(const DictationHistoryEntry& entry);
    // Mounts the account and lets its initial load publish.
    void mount();
    DictationHistoryStore& store() { return *store_; }
    // The page, made once; `dependencies` adjusts what it is made with before it is built.
    std::shared_ptr<TavrinHistorySettingsContent>
    page(std::function<void(TavrinHistorySettingsContent::Dependencies&)> adjust = {});

private:
    struct SilentPlayers final : platform::AudioPlayerFactory {
        std::unique_ptr<platform::AudioPlayer> makePlayer(int descriptor) override;
    };

    std::filesystem::path historyDirectory() const;

    concurrency::VirtualTime& time_;
    platform::Alerts& alerts_;
    std::filesystem::path base_;
    platform::linux_host::LinuxFileSystem fileSystem_;
    platform::linux_host::LinuxProcess process_;
    platform::linux_host::LinuxCrypto crypto_;
    PrivateFileBoundary boundary_{fileSystem_, process_, crypto_};
    ReadyResultOutboxServices outbox_{boundary_, crypto_, time_};
    SnapshotDefaults defaults_;
    SilentPlayers players_;
    std::unique_ptr<DictationHistoryStore> store_;
    std::shared_ptr<TavrinHistorySettingsContent> page_;
};

} // namespace orvane::ui
