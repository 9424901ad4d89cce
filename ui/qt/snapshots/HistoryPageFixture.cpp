/*
 * Implements the history page fixture. The constructor makes a unique owner-only base folder and
 * the folders the store needs, then builds a `DictationHistoryStore` with a fixed "now" and
 * unlimited-looking free space. Callers write entries with `put` (a JSON file plus a zero-filled
 * audio file), then `mount` lets the store mount the namespace and run its queued work. Only after
 * that does `page` build the settings content once. Teardown releases the page, drains virtual
 * time, drops the store and deletes the folder.
 */
#include "ui/qt/snapshots/HistoryPageFixture.h"

#include "orvane/foundation/JsonWriter.h"
#include "platform/Log.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::ui {

namespace {

// A private folder of its own under the system's temporary folder.
std::filesystem::path historyFixtureBase() {
    // `mkdtemp` replaces the trailing "XXXXXX" in place, which is why the pattern is a writable
    // string passed by `data()`.
    std::string pattern = (std::filesystem::temp_directory_path() / "orvane-history-page-XXXXXX").string();
    // Without a base folder the fixture has nowhere to write, so it stops the process.
    if (::mkdtemp(pattern.data()) == nullptr)
        std::abort();
    return pattern;
}

// `create_directories` throws if the folder cannot be made; the mode 0700 leaves it readable only
// by the owner.
void historyFixtureFolder(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    ::chmod(folder.c_str(), 0700);
}

// No account answers: clear-all stops before its alert.
class HistoryFixtureNoAccount final : public HistoryAccountGate {
public:
    // Always reports generation 0, no captured account, and no capture as current.
    std::uint64_t currentCredentialGeneration() const override { return 0; }
    concurrency::Task<std::optional<HistoryAccountCapture>> captureAccount(std::uint64_t) override {
        co_return std::nullopt;
    }
    concurrency::Task<bool> isCaptureCurrent(HistoryAccountCapture) override { co_return false; }
};

} // namespace

// Every request for a player fails with an "unavailable" error.
std::unique_ptr<platform::AudioPlayer> HistoryPageFixture::SilentPlayers::makePlayer(int) {
    throw platform::AudioPlayerError(platform::AudioPlayerErrorCode::unavailable, "the page fixture plays nothing");
}

// `base_` is declared before `fileSystem_`, so it is set by the time the file system is given its
// "support" and "tmp" paths.
HistoryPageFixture::HistoryPageFixture(concurrency::VirtualTime& time, platform::Log& log, platform::Alerts& alerts)
    : time_(time), alerts_(alerts), base_(historyFixtureBase()), fileSystem_({base_ / "support"}, base_ / "tmp") {
    // Made before the store exists, so `put` can write entries before anything is mounted.
    historyFixtureFolder(base_ / "tmp");
    historyFixtureFolder(historyDirectory());
    DictationHistoryStore::Configuration configuration;
    // Must stay in step with the path `historyDirectory` builds from the same root.
    configuration.accountRootDirectory = base_ / "account_data" / "v2";
    configuration.nowProvider = [] { return ReferenceDate{kNow}; };
    // Reports 2^40 = 1,099,511,627,776 bytes free for any path.
    configuration.availableCapacityProvider = [](const std::filesystem::path&) {
        return std::optional<std::int64_t>(std::int64_t{1} << 40);
    };
    store_ = std::make_unique<DictationHistoryStore>(time_, outbox_, boundary_, crypto_, defaults_,
                                                     platform::Logger(log, "com.varnel.dictation", "cloud"), players_,
                                                     std::move(configuration));
}

// The page goes first and virtual time is drained before the store is released, so work scheduled
// against the store runs while it still exists. Folder removal ignores errors.
HistoryPageFixture::~HistoryPageFixture() {
    page_.reset();
    time_.runUntilIdle();
    store_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
}

std::filesystem::path HistoryPageFixture::historyDirectory() const {
    return base_ / "account_data" / "v2" / kNamespace / "history-v3";
}

DictationHistoryEntry HistoryPageFixture::entry(int number, std::string transcript, double minutesAgo,
                                                std::size_t audioBytes, std::optional<std::string> original) {
    DictationHistoryEntry entry;
    // Every entry shares this ID except its last byte, which is `number`: number 3 gives a last
    // byte of 3. The cast to `uint8_t` wraps numbers above 255.
    entry.id = *platform::Uuid::parse("0F1E2D3C-4B5A-4978-8796-A5B4C3D2E100");
    entry.id.bytes[15] = static_cast<std::uint8_t>(number);
    // Seconds before the fixed now: 90 minutes ago gives `kNow - 5400`.
    entry.createdAt = ReferenceDate{kNow - minutesAgo * 60};
    entry.transcript = std::move(transcript);
    entry.rawTranscript = std::move(original);
    entry.durationSeconds = 4;
    entry.audioFileSizeBytes = static_cast<std::int64_t>(audioBytes);
    // An entry keeps audio only when it has a positive byte count.
    entry.audioRetained = audioBytes > 0;
    return entry;
}

void HistoryPageFixture::put(const DictationHistoryEntry& entry) {
    const auto directory = historyDirectory();
    // Written atomically under the upper-case ID. Both `value()` calls assume serialisation
    // succeeds.
    boundary_.writeFileAtomically(JsonWriter().write(entry.toJson().value()).value(),
                                  directory / (entry.id.upperString() + ".json"), directory);
    if (entry.keepsAudio())
        boundary_.writeFileAtomically(std::string(static_cast<std::size_t>(entry.audioFileSizeBytes), '\0'),
                                      directory / (entry.id.upperString() + ".m4a"), directory);
}

void HistoryPageFixture::mount() {
    // Time is advanced only when `mountNamespace` reports true.
    if (store_->mountNamespace(kNamespace))
        time_.runUntilIdle();
}

std::shared_ptr<TavrinHistorySettingsContent>
HistoryPageFixture::page(std::function<void(TavrinHistorySettingsContent::Dependencies&)> adjust) {
    // Later calls return the first page and ignore their `adjust`.
    if (page_)
        return page_;
    HistoryListModel::Inputs list;
    // Fixed inputs keep the list's grouping and relative times the same on every run.
    list.isHoldToTalk = [] { return true; };
    list.calendar = {"ru_RU", "Europe/Moscow"};
    list.now = [] { return ReferenceDate{kNow}; };
    TavrinHistorySettingsContent::Dependencies dependencies{.main = time_.main(),
                                                            .store = *store_,
                                                            .alerts = alerts_,
                                                            .account = std::make_unique<HistoryFixtureNoAccount>(),
                                                            .crypto = crypto_,
                                                            .channel = AppChannel::dev,
                                                            .copyTranscript = {},
                                                            .chooseSaveFile = {},
                                                            .writeUserFile = {},
                                                            .revealFolder = {},
                                                            .list = std::move(list)};
    // The caller may replace any dependency, such as the copy or export callbacks left empty
    // above.
    if (adjust)
        adjust(dependencies);
    page_ =
        std::make_shared<TavrinHistorySettingsContent>(std::move(dependencies), TavrinHistorySettingsContent::Inputs{});
    return page_;
}

} // namespace orvane::ui
