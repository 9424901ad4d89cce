#pragma once

#include "concurrency/Published.h"
#include "concurrency/ServiceScope.h"
#include "concurrency/Task.h"
#include "orvane/diagnostics/attachments/DiagnosticAttachmentHistory.h"
#include "orvane/diagnostics/attachments/DiagnosticAttachmentTransport.h"
#include "orvane/diagnostics/report/DiagnosticHistoryAttachmentDeletionFence.h"
#include "orvane/diagnostics/report/DiagnosticsEndpoint.h"
#include "orvane/records/FeedbackPrincipal.h"
#include "orvane/records/FeedbackSubmission.h"
#include "platform/Crypto.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {
namespace concurrency {
class MainExecutor;
}
namespace platform {
class HttpSession;
}

// Sends the newest dictations of the local history (at most ten, with their texts and stored audio) as feedback
// submissions tagged with the technical report they belong to, when the user includes them in the report sheet. The
// selection is frozen when sending starts; items go one at a time after the report itself was acknowledged, under
// feedback identifiers that stay the same on a retry, with at most 64 MiB of audio per uploader. A change of account,
// of the mounted history or a deletion since freezing makes the selection stale: sends are refused or stop. An entry
// the user deleted since (or retention removed) is never sent: each item is checked against the history before its
// audio is read and again right before it goes. One per report sheet; main thread.
class DiagnosticHistoryAttachmentUploader : public std::enable_shared_from_this<DiagnosticHistoryAttachmentUploader> {
public:
    static constexpr std::size_t kMaximumItems = 10;
    static constexpr std::size_t kTextScalarLimit = 4000;
    static constexpr std::size_t kTranscriptScalarLimit = 8000;
    static constexpr std::int64_t kAudioBudgetBytes = 67'108'864;
    static constexpr std::size_t kMaximumAudioBytes = 25'165'824;
    static constexpr std::string_view kTextHeader = "Tavrin diagnostic report: ";
    static constexpr std::string_view kFriendCodeFallback = "diagnostic";
    static constexpr std::string_view kRefusedMessage = "Вложения не отправлены: аккаунт или история изменились.";
    static constexpr std::string_view kUnconfirmedMessage =
        "Доставка вложения не подтверждена. Повтор сохраняет прежний идентификатор.";

    // Delivers one item; returns when the backend confirmed it, throws otherwise.
    using Sender = std::function<concurrency::Task<void>(FeedbackSubmission, std::optional<std::vector<std::uint8_t>>,
                                                         DiagnosticsEndpoint, std::shared_ptr<platform::HttpSession>)>;

    struct Item {
        DictationHistoryEntry entry;
        std::string feedbackID;
        std::optional<platform::Sha256Digest> digest;
        bool delivered = false;
        bool skipped = false;
    };

    struct Dependencies {
        concurrency::MainExecutor& main;
        // Where a delivery runs: the owner's stop cancels and awaits it.
        concurrency::ServiceScope& scope;
        DiagnosticsEndpointProvider endpointProvider;
        std::shared_ptr<platform::HttpSession> session;
        // The account signed in when the sheet was made; none: nothing can be sent.
        std::optional<FeedbackPrincipal> owner;
        Sender sender;
        DiagnosticHistoryAttachmentDeletionFence& fence;
        platform::Crypto& crypto;
        // The installation's friend code, made when missing; read when the selection freezes.
        std::function<std::string()> friendCode;
        std::optional<std::string> clientBuild;
    };

    static std::shared_ptr<DiagnosticHistoryAttachmentUploader> make(Dependencies dependencies);
    // The strict transport (the feedback client): JSON without audio, multipart with it; audio that is empty or above
    // 24 MiB is refused with server 413 before any request.
    static Sender defaultSender(std::shared_ptr<const DiagnosticAttachmentTransport> transport);

    // Freezes the selection once: the fence's generation, the friend code, the build, and the newest entries with the
    // history's lease (no lease: nothing to send, ever).
    void freezeSelection(const DiagnosticAttachmentHistory& history);
    bool hasPendingItems() const;
    // Starts a delivery run for the acknowledged report and returns when it has ended, or at once when it refuses.
    concurrency::Task<void> send(std::string reportID, std::shared_ptr<DiagnosticAttachmentHistory> history);
    // The sheet went away before delivery started: no run starts any more, and a running one stops.
    void close();

    const concurrency::Published<bool>& isSending() const { return isSending_; }
    const concurrency::Published<std::string>& message() const { return message_; }
    const concurrency::Published<bool>& hasFrozenSelection() const { return hasFrozenSelection_; }
    const std::vector<Item>& items() const { return items_; }
    bool isClosed() const { return isClosed_; }

private:
    explicit DiagnosticHistoryAttachmentUploader(Dependencies dependencies);

    struct RunContext {
        std::string reportID;
        std::shared_ptr<DiagnosticAttachmentHistory> history;
        FeedbackPrincipal owner;
        HistoryWriteLease lease;
    };

    static concurrency::Task<void> deliver(std::weak_ptr<DiagnosticHistoryAttachmentUploader> weak, RunContext run);
    bool mustStop(const RunContext& run) const;
    enum class EntryGate { send, skip, stop };
    // Asks the history about the item's entry: still kept, it may go; gone, the item is skipped for good; while the
    // history cannot tell, the run stops and the item stays pending.
    EntryGate entryGate(const RunContext& run, Item& item) const;
    std::optional<FeedbackSubmission> submissionFor(const Item& item, const std::string& reportID) const;
    void publishSummary();

    Dependencies deps_;
    concurrency::Published<bool> isSending_{false};
    concurrency::Published<std::string> message_{std::string()};
    concurrency::Published<bool> hasFrozenSelection_{false};
    std::vector<Item> items_;
    std::optional<HistoryWriteLease> lease_;
    std::uint64_t generation_ = 0;
    std::optional<concurrency::TaskHandle<void>> operation_;
    bool isClosed_ = false;
    std::optional<std::string> frozenReportID_;
    std::optional<std::string> friendCode_;
    std::optional<std::string> clientBuild_;
    std::int64_t batchBytes_ = 0;
};

} // namespace orvane
