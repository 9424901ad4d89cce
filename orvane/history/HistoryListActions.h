#pragma once

#include "concurrency/Spawn.h"
#include "concurrency/Task.h"
#include "orvane/records/DictationHistoryEntry.h"
#include "orvane/records/HistoryWriteLease.h"
#include "platform/Uuid.h"
#include "shared/AppChannel.h"

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class DictationHistoryStore;
namespace concurrency {
class Executor;
} // namespace concurrency
namespace platform {
class Alerts;
class Crypto;
struct AlertRequest;
} // namespace platform

// Who was signed in when clear-all was asked for: the account's principal and the credential seen then.
struct HistoryAccountCapture {
    std::string principalIdentifier;
    std::string credentialFingerprint;
    std::uint64_t credentialGeneration = 0;
    // The principal's kind as the account service numbers it (a signed-in subject is 0).
    int principalKind = 0;
    friend bool operator==(const HistoryAccountCapture&, const HistoryAccountCapture&) = default;
};

// What clear-all asks of the account service: the signed-in identity before the alert, and whether it still holds
// after it.
class HistoryAccountGate {
public:
    virtual ~HistoryAccountGate() = default;
    virtual std::uint64_t currentCredentialGeneration() const = 0;
    // Resolves the session and captures its identity at `generation`; none without a session or an identity.
    virtual concurrency::Task<std::optional<HistoryAccountCapture>> captureAccount(std::uint64_t generation) = 0;
    // Resolves the session again: true when there is one and the captured identity still holds for it.
    virtual concurrency::Task<bool> isCaptureCurrent(HistoryAccountCapture capture) = 0;
};

// The operations the user starts from the history list: delete one entry, clear all, show the folder, and copy,
// export or save again the results held only in memory. Each checks the write lease before it acts and again after
// every answer and every wait, so nothing is written or deleted for an account that changed meanwhile.
class HistoryListActions {
public:
    struct Ports {
        platform::Alerts& alerts;
        HistoryAccountGate& account;
        platform::Crypto& crypto;
        AppChannel channel;
        // Writes a transcript to the general pasteboard marked transient and concealed; false when it failed.
        std::function<bool(std::string_view text)> copyTranscript;
        // Runs the save panel for a plain-text file with the proposed name; none when cancelled.
        std::function<std::optional<std::filesystem::path>(const std::string& proposedName)> chooseSaveFile;
        // Replaces the file at the path with the bytes atomically; false when it could not.
        std::function<bool(const std::filesystem::path&, std::string_view bytes)> writeUserFile;
        // Opens a folder in the file manager.
        std::function<void(const std::filesystem::path&)> revealFolder;
    };

    HistoryListActions(concurrency::Executor& main, DictationHistoryStore& store, Ports ports);
    HistoryListActions(const HistoryListActions&) = delete;
    HistoryListActions& operator=(const HistoryListActions&) = delete;
    ~HistoryListActions();

    // The actions menu: "Показать в файловом менеджере", a divider, and "Очистить всю историю…" when account actions
    // are allowed.
    static std::vector<std::string> menuTitles(bool allowsAccountActions);

    void showInFinder();
    // True when the user confirmed and the deletion started.
    bool confirmDelete(const DictationHistoryEntry& entry);
    // Runs the clear-all dialogue; `onClear` replaces the store's own clear when given.
    concurrency::TaskHandle<void>
    confirmClearAll(std::function<concurrency::Task<void>(HistoryWriteLease)> onClear = {});
    void copyVolatileResult(const platform::Uuid& id);
    void exportVolatileResult(const platform::Uuid& id);
    void retrySaves();

    // After a deletion finished for the lease still current: the list gives the search field focus.
    void setDeletedHandler(std::function<void()> handler) { onDeleted_ = std::move(handler); }
    // The deletions started and not finished yet.
    const std::vector<concurrency::TaskHandle<void>>& deletions() const { return deletions_; }

    static std::string exportFileName(const platform::Uuid& id);
    static platform::AlertRequest deletionFailureAlert(std::exception_ptr error);
    static platform::AlertRequest actionFailureAlert();

private:
    concurrency::Task<void> deleteEntry(std::weak_ptr<int> life, DictationHistoryEntry entry, HistoryWriteLease lease);
    concurrency::Task<void> clearAll(std::weak_ptr<int> life,
                                     std::function<concurrency::Task<void>(HistoryWriteLease)> onClear);
    void presentDeletionFailure(std::exception_ptr error = nullptr);
    void presentActionFailure();

    concurrency::Executor& main_;
    DictationHistoryStore& store_;
    Ports ports_;
    std::function<void()> onDeleted_;
    std::vector<concurrency::TaskHandle<void>> deletions_;
    concurrency::TaskHandle<void> clearTask_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

} // namespace orvane
