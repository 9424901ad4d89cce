#pragma once

#include "concurrency/Clocks.h"
#include "concurrency/Continuation.h"
#include "concurrency/Published.h"
#include "concurrency/Spawn.h"
#include "concurrency/Task.h"
#include "orvane/diagnostics/report/DiagnosticUploadRuntime.h"
#include "orvane/diagnostics/report/DiagnosticsEndpoint.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {
namespace platform {
class HttpSession;
}

// Sends one prepared technical report to the backend, behind the report sheet's send button. The first attempt
// freezes the report into its upload body (built off the main thread); every later attempt, and the one automatic
// retry after a server error or a dropped connection, sends those same bytes under the same "X-Request-ID". An
// attempt looks up the endpoint and bearer, checks that the bearer still belongs to the account that was signed in
// when the uploader was made, posts to "/v1/diagnostics/technical", and counts as sent only when the backend
// acknowledges this report's identifier. It ends at the latest after the total limit, when its caller is cancelled,
// or when the sheet closes; its progress is published with the sheet's Russian status lines. Main thread.
class TechnicalDiagnosticUploader : public std::enable_shared_from_this<TechnicalDiagnosticUploader> {
public:
    static constexpr concurrency::Duration kTotalTimeout = std::chrono::seconds(25);
    static constexpr concurrency::Duration kRequestTimeout = std::chrono::seconds(8);
    static constexpr concurrency::Duration kRetryDelay = std::chrono::milliseconds(500);
    static constexpr std::string_view kPath = "/v1/diagnostics/technical";
    // An acknowledgement is a few dozen bytes; a longer answer is not read to its end.
    static constexpr std::size_t kMaximumAnswerBytes = 65'536;

    static constexpr std::string_view kReadyMessage =
        "Готово к отправке. Технический отчёт не содержит аудио, текста диктовок и содержимого буфера обмена.";
    static constexpr std::string_view kSendingMessage = "Отправляем отчёт…";
    static constexpr std::string_view kRetryingMessage = "Повторяем отправку…";
    static constexpr std::string_view kSentMessage = "Отчёт отправлен.";
    static constexpr std::string_view kUnsupportedFormatMessage =
        "Сервер не принял формат отчёта. Журнал остаётся на этом компьютере.";
    static constexpr std::string_view kUnavailableMessage = "Отправка этого отчёта недоступна.";
    static constexpr std::string_view kUnconfirmedMessage = "Не удалось подтвердить отправку. Попробуйте ещё раз.";
    static constexpr std::string_view kNoAuthorizationMessage = "Не удалось получить авторизацию.";

    // How an attempt failed: may be tried again, a server error worth the automatic retry, never for this report, or
    // a format the backend refuses.
    enum class UploadError { failed, transient, terminal, unsupportedFormat };

    struct Dependencies {
        DiagnosticUploadRuntime runtime;
        DiagnosticsEndpointProvider endpointProvider;
        std::shared_ptr<platform::HttpSession> session;
        // The signed-in account's subject when the uploader was made, lower case; none: nothing can be sent.
        std::optional<std::string> sendingSubject;
        concurrency::Duration totalTimeout = kTotalTimeout;
    };

    // Draws the report identifier; throws platform::CryptoError when no random bytes can be had.
    static std::shared_ptr<TechnicalDiagnosticUploader> make(Dependencies dependencies);
    ~TechnicalDiagnosticUploader();
    TechnicalDiagnosticUploader(const TechnicalDiagnosticUploader&) = delete;
    TechnicalDiagnosticUploader& operator=(const TechnicalDiagnosticUploader&) = delete;

    // Starts an attempt with the report's JSON (the first attempt freezes it; later ones send the frozen body) and
    // returns when that attempt has ended. Starts nothing while closed, sending, sent or refused; while an earlier
    // endpoint lookup is still pending it only says so. Never throws: the outcome is in the published state.
    concurrency::Task<void> send(std::string reportJson);
    // The sheet went away before delivery started: no attempt starts any more, and one in progress ends as failed.
    void close();

    const concurrency::Published<bool>& isSending() const { return isSending_; }
    const concurrency::Published<std::optional<std::string>>& sentReportID() const { return sentReportID_; }
    const concurrency::Published<std::string>& message() const { return message_; }
    const concurrency::Published<bool>& canRetry() const { return canRetry_; }
    const concurrency::Published<bool>& isResolvingCredentials() const { return isResolvingCredentials_; }
    const std::string& reportID() const { return reportID_; }
    bool isClosed() const { return isClosed_; }

    // The account a bearer was issued for (its "sub" claim, read by the one token reader of the application); none
    // when it has none. It only matches the report to the account that may send it: no access rests on it.
    static std::optional<std::string> tokenSubject(std::string_view token);

private:
    struct Ending {
        bool acknowledged = false;
        bool terminal = false;
        bool unsupportedFormat = false;
    };
    struct EndpointLookup {
        std::uint64_t id = 0;
        concurrency::TaskHandle<std::optional<DiagnosticsEndpoint>> task;
    };

    explicit TechnicalDiagnosticUploader(Dependencies dependencies, std::string reportID);

    static concurrency::Task<void> runAttempt(std::weak_ptr<TechnicalDiagnosticUploader> weak, std::string reportJson,
                                              std::uint64_t attempt);
    static concurrency::Task<void> attempt(std::weak_ptr<TechnicalDiagnosticUploader> weak, std::string reportJson);
    static concurrency::Task<std::optional<DiagnosticsEndpoint>>
    lookUpEndpoint(std::weak_ptr<TechnicalDiagnosticUploader> weak);
    static concurrency::Task<void> runDeadline(std::weak_ptr<TechnicalDiagnosticUploader> weak, std::uint64_t attempt,
                                               concurrency::Duration limit);
    void finish(std::uint64_t attempt, Ending ending);

    Dependencies deps_;
    std::string reportID_;
    concurrency::Published<bool> isSending_{false};
    concurrency::Published<std::optional<std::string>> sentReportID_{std::nullopt};
    concurrency::Published<std::string> message_{std::string(kReadyMessage)};
    concurrency::Published<bool> canRetry_{true};
    concurrency::Published<bool> isResolvingCredentials_{false};
    std::optional<std::string> frozenBody_;
    bool isClosed_ = false;
    std::optional<std::uint64_t> activeAttempt_;
    std::uint64_t attemptCounter_ = 0;
    concurrency::TaskHandle<void> operation_;
    concurrency::TaskHandle<void> deadline_;
    std::optional<concurrency::Continuation<void>> completion_;
    std::optional<EndpointLookup> endpointLookup_;
    std::uint64_t lookupCounter_ = 0;
};

} // namespace orvane
