/*
 * Checks the notice built when finalization times out. The message names the timeout in seconds,
 * and the recovery flag switches the text to point at saved recordings. When the backend holds the
 * dictation, both texts give way to a fixed message with an empty suggestion. issue() is expected
 * to report a network issue with one fixed title and the same message and suggestion.
 */
#include "orvane/session/rules/FinalizationTimeoutNotice.h"

#include <gtest/gtest.h>

#include <string>

using namespace orvane;

namespace {

struct TimeoutNoticeCase {
    std::uint64_t timeout;
    bool recoveryAvailable;
    bool backendHolds;
    std::string message;
    std::string suggestion;
};

// The last two cases differ only in the recovery flag, showing that backendHolds overrides it.
const TimeoutNoticeCase kTimeoutNoticeCases[] = {
    {60, false, false, "Обработка не завершилась за 60 с. Проверьте соединение.",
     "Проверьте соединение и повторите диктовку."},
    {135, true, false, "Обработка не завершилась за 135 с. Запись доступна в Аккаунт → Сохранённые записи.",
     "Сохраните WAV из раздела Аккаунт и повторите диктовку вручную."},
    {20, false, true, "Не удалось получить текст диктовки.", ""},
    {20, true, true, "Не удалось получить текст диктовки.", ""},
};

} // namespace

TEST(FinalizationTimeoutNotice, TellsTheUserWhereTheDictationStands) {
    for (const auto& c : kTimeoutNoticeCases) {
        const auto notice = FinalizationTimeoutNotice::make(c.timeout, c.recoveryAvailable, c.backendHolds);
        EXPECT_EQ(notice.message, c.message);
        EXPECT_EQ(notice.recoverySuggestion, c.suggestion);
        const auto issue = notice.issue();
        EXPECT_EQ(issue.kind, TranscriptionIssueKind::network);
        EXPECT_EQ(issue.title, "Время обработки истекло");
        EXPECT_EQ(issue.message, c.message);
        EXPECT_EQ(issue.recoverySuggestion, c.suggestion);
    }
}
