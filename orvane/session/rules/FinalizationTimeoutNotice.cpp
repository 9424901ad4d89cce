/*
 * Builds the user-facing timeout notice from fixed message pieces and the timeout in seconds, and
 * turns it into a published transcription issue.
 */
#include "orvane/session/rules/FinalizationTimeoutNotice.h"

namespace orvane {
namespace {

constexpr std::string_view kTimeoutMessagePrefix = "Обработка не завершилась за ";
constexpr std::string_view kTimeoutRecoverableTail = " с. Запись доступна в Аккаунт → Сохранённые записи.";
constexpr std::string_view kTimeoutConnectionTail = " с. Проверьте соединение.";
constexpr std::string_view kTimeoutRecoverableSuggestion =
    "Сохраните WAV из раздела Аккаунт и повторите диктовку вручную.";
constexpr std::string_view kTimeoutConnectionSuggestion = "Проверьте соединение и повторите диктовку.";
constexpr std::string_view kTimeoutBackendHoldsMessage = "Не удалось получить текст диктовки.";

} // namespace

FinalizationTimeoutNotice FinalizationTimeoutNotice::make(std::uint64_t timeoutSeconds, bool recoveryAvailable,
                                                          bool backendHoldsDictation) {
    // Checked first. When the backend holds the dictation, the timeout and the recovery flag are
    // ignored and the suggestion stays empty.
    if (backendHoldsDictation) {
        return {std::string(kTimeoutBackendHoldsMessage), {}};
    }
    // The message is prefix, seconds, then tail. For 60 seconds with recovery available, the
    // recoverable tail follows "60". The suggestion is picked from the same flag, so the message
    // and the advice always agree.
    std::string message(kTimeoutMessagePrefix);
    message += std::to_string(timeoutSeconds);
    message += recoveryAvailable ? kTimeoutRecoverableTail : kTimeoutConnectionTail;
    return {std::move(message),
            std::string(recoveryAvailable ? kTimeoutRecoverableSuggestion : kTimeoutConnectionSuggestion)};
}

TranscriptionIssue FinalizationTimeoutNotice::issue() const {
    // Every timeout issue is reported as the network kind, whatever the cause; an empty suggestion
    // is passed on as is.
    return {TranscriptionIssueKind::network, std::string(kTitle), message, recoverySuggestion};
}

} // namespace orvane
