#pragma once

#include "ReadyResultOutboxTestSupport.h"

#include "concurrency/Spawn.h"
#include "orvane/foundation/JsonWriter.h"
#include "orvane/history/DictationHistoryStore.h"
#include "platform/sim/SimAudioPlayer.h"
#include "platform/sim/SimLog.h"
#include "platform/sim/SimPreferences.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testsupport {

inline DictationHistoryEntry historyStoreEntry(std::uint8_t n, std::string transcript, std::size_t audioBytes,
                                               double createdAt) {
    DictationHistoryEntry entry = outboxEntry(outboxRequestID(n), std::move(transcript), audioBytes);
    entry.createdAt = ReferenceDate{createdAt};
    return entry;
}

// A history store over a temporary account data root, with the simulated player and log, mounted on demand.
class HistoryStoreFixture : public OutboxFixture {
protected:
    ~HistoryStoreFixture() override { time_.runUntilIdle(); }

    DictationHistoryStore::Configuration storeConfiguration() {
        DictationHistoryStore::Configuration configuration;
        configuration.accountRootDirectory = accountRoot_;
        configuration.nowProvider = [this] { return ReferenceDate::fromWall(time_.wallNow()); };
        configuration.availableCapacityProvider = [this](const fs::path&) { return freeBytes_; };
        configuration.policyChangeStepHook = [this](HistoryPolicyChangeStep step) {
            if (onPolicyChangeStep_) {
                onPolicyChangeStep_(step);
            }
        };
        return configuration;
    }

    fs::path historyDirectory() const { return accountDirectory() / "history-v3"; }

    // An entry file (and its audio, when the entry keeps some) written as an earlier run left it.
    void putHistoryEntry(const DictationHistoryEntry& entry) {
        outboxMakeDirectory(historyDirectory());
        outboxWriteRaw(historyDirectory() / (entry.id.upperString() + ".json"),
                       JsonWriter().write(entry.toJson().value()).value());
        if (entry.keepsAudio()) {
            outboxWriteRaw(historyDirectory() / (entry.id.upperString() + ".m4a"),
                           outboxAudio(static_cast<std::size_t>(entry.audioFileSizeBytes)));
        }
    }

    // Mounts the fixture's namespace and lets its initial load publish.
    void mountAndLoad(const std::string& name = kNamespace) {
        ASSERT_TRUE(store_.mountNamespace(name));
        time_.runUntilIdle();
        ASSERT_TRUE(store_.indexIsReady());
    }

    template <class T>
    concurrency::TaskHandle<T> startOnMain(concurrency::Task<T> task) {
        return concurrency::spawn(time_.main(), std::move(task));
    }
    // Runs a store operation to its end on virtual time and hands back its result (or rethrows).
    template <class T>
    T finish(concurrency::Task<T> task) {
        auto handle = startOnMain(std::move(task));
        time_.runUntilIdle();
        return handle.get();
    }

    HistoryWriteLease lease() const { return *store_.currentWriteLease(); }

    // Admits a save of the payload's fields under `lease` and returns where its outcome will land.
    std::shared_ptr<std::optional<HistorySaveResult>> admit(const ReadyResultOutboxPayload& payload,
                                                            std::optional<HistoryWriteLease> saveLease) {
        auto outcome = std::make_shared<std::optional<HistorySaveResult>>();
        const auto& entry = payload.entry;
        store_.admitAcceptedSave({entry.id, entry.transcript, entry.rawTranscript, entry.dictationStages,
                                  payload.audioM4A, entry.durationSeconds, entry.audioRetained, entry.recovery,
                                  entry.createdAt, entry.createdAtIsKnown},
                                 std::move(saveLease), [outcome](HistorySaveResult result) { *outcome = result; });
        return outcome;
    }

    std::vector<platform::Uuid> publishedIDs() const {
        std::vector<platform::Uuid> ids;
        for (const auto& entry : store_.published().entries.get()) {
            ids.push_back(entry.id);
        }
        return ids;
    }

    // Sees every step of the store's policy changes (set before the change starts).
    std::function<void(HistoryPolicyChangeStep)> onPolicyChangeStep_;
    platform::sim::SimLog log_;
    platform::sim::SimPreferencesSuite defaults_{"suite"};
    platform::sim::SimAudioPlayerFactory players_{time_.main()};
    DictationHistoryStore store_{time_,    services_,           boundary_,
                                 crypto_,  defaults_,           platform::Logger(log_, "app", "cloud"),
                                 players_, storeConfiguration()};
};

} // namespace orvane::testsupport
