/*
 * Tests the settings page's three policy menus (text retention, audio and archive quota) against a
 * mounted store. They cover the labels, item titles and disabled states produced by a given policy
 * file, the alert wording for confirmations and failures, and the full flow of a chosen change.
 * choose calls requestChange with the target of the matching item. Scripted alerts answer any
 * confirmation, and time_.runUntilIdle drives the asynchronous apply until the published policy
 * changes or a failure alert appears.
 */
#include "HistoryPolicyChangeTestSupport.h"
#include "HistoryScriptedAlerts.h"

#include "orvane/history/HistoryDeletionError.h"
#include "orvane/history/HistorySettingsPageModel.h"
#include "orvane/history/ReadyResultOutboxError.h"

namespace orvane {
namespace {
using namespace testsupport;

// Seconds in one day. Entries are dated by subtracting multiples of this from settingsNow, which
// puts them on either side of retention limits.
constexpr double kSettingsDay = 86'400;

class HistoryPolicySettingsControlTest : public PolicyChangeFixture {
protected:
    // Current wall time in seconds since the reference date, the scale that entry dates use.
    double settingsNow() const { return ReferenceDate::fromWall(time_.wallNow()).secondsSinceReferenceDate; }
    // Writes the policy JSON as raw bytes before mounting, so a test can start from legacy values
    // such as "forever" that the menus cannot choose.
    void mountSettings(std::string_view policyJson) {
        outboxWriteRaw(policyFile(), policyJson);
        mountAndLoad();
    }
    HistoryPolicySettingsControl& control(HistoryPolicySettingsControl::Dimension dimension) {
        switch (dimension) {
        case HistoryPolicySettingsControl::Dimension::text:
            return page_.textControl();
        case HistoryPolicySettingsControl::Dimension::audio:
            return page_.audioControl();
        case HistoryPolicySettingsControl::Dimension::quota:
            break;
        }
        // The quota case breaks out of the switch and ends up here along with any other value.
        return page_.quotaControl();
    }
    // Clicks the menu item titled `title`.
    void choose(HistoryPolicySettingsControl& menu, std::string_view title) {
        for (const auto& item : menu.menuItems()) {
            if (item.title == title) {
                ASSERT_TRUE(item.target) << title;
                menu.requestChange(*item.target);
                return;
            }
        }
        ADD_FAILURE() << "no item " << title;
    }
    static std::vector<std::string> titles(const HistoryPolicySettingsControl& menu) {
        std::vector<std::string> out;
        for (const auto& item : menu.menuItems()) {
            out.push_back(item.title);
        }
        return out;
    }

    HistoryScriptedAlerts alerts_;
    // The page model runs on the fixture's main queue, reads the store and shows its alerts
    // through the scripted alerts.
    HistorySettingsPageModel page_{time_.main(), store_, alerts_};
};

using Dimension = HistoryPolicySettingsControl::Dimension;

TEST_F(HistoryPolicySettingsControlTest, LabelsItemsAndDisabledStatesFollowThePolicy) {
    // Before a mount, the controls are disabled and the storage row shows a placeholder.
    EXPECT_TRUE(page_.textControl().disabled()); // nothing mounted
    const auto unmounted = HistorySettingsPageModel::storageRow(store_);
    EXPECT_EQ(unmounted.trailingText, "Подготовка…");
    EXPECT_EQ(unmounted.row.description, "Локальная история загружается");

    mountSettings(R"({"enabled":true,"retention":"forever","audio":"legacy"})");
    auto& text = page_.textControl();
    auto& audio = page_.audioControl();
    auto& quota = page_.quotaControl();
    EXPECT_FALSE(text.disabled());
    EXPECT_EQ(text.menuLabel(), "Прежний срок: бессрочно");
    // A legacy "forever" retention appears as the former term, and the last item has no target
    // because it cannot be chosen again.
    EXPECT_EQ(titles(text), (std::vector<std::string>{"Не сохранять историю", "Сутки", "7 дней", "30 дней", "1 год",
                                                      "Бессрочно выбрать повторно нельзя"}));
    EXPECT_FALSE(text.menuItems().back().target);
    EXPECT_EQ(audio.menuLabel(), "Прежний режим");
    EXPECT_EQ(titles(audio),
              (std::vector<std::string>{"Прежние аудио сохранены", "Не сохранять", "Сутки", "7 дней", "30 дней"}));
    EXPECT_EQ(quota.menuLabel(), "Выключен");
    ASSERT_EQ(quota.menuItems().size(), 1u);
    // With the quota off, the only item turns on a 1 GB archive limit and clears the legacy limit
    // to unlimited.
    const auto capOn = quota.menuItems()[0];
    EXPECT_EQ(capOn.title, "Включить 1 ГБ");
    EXPECT_EQ(capOn.target->archiveByteLimit, 1'000'000'000);
    EXPECT_EQ(capOn.target->legacyStorageLimit, HistoryStorageLimit::unlimited);
    EXPECT_EQ(audio.accessibilityIdentifier(), "history-audio-policy");
    EXPECT_EQ(quota.accessibilityIdentifier(), "history-text-policy");

    const auto rows = page_.rows();
    EXPECT_EQ(rows[0].row.label, "Тексты");
    EXPECT_EQ(rows[0].row.description, "Тексты удаляются по истечении срока");
    EXPECT_EQ(rows[1].row.description, "Аудио помогает проверить диктовку");
    EXPECT_EQ(rows[2].row.label, "Защитный объём");
    EXPECT_EQ(rows[3].trailingText, "Пока пусто");
    EXPECT_EQ(rows[3].row.description, "Пока нет сохранённых диктовок");
}

TEST_F(HistoryPolicySettingsControlTest, HistorySwitchedOffDisablesTheAudioMenuAndRewordsTheRows) {
    mountSettings(R"({"enabled":false,"retention":"seven_days","audio":"one_day","archiveByteLimit":1000000000})");
    // With history switched off, only the audio menu is disabled.
    EXPECT_TRUE(page_.audioControl().disabled());
    EXPECT_FALSE(page_.textControl().disabled());
    EXPECT_EQ(page_.textControl().menuLabel(), "Не сохранять историю");
    EXPECT_EQ(page_.quotaControl().menuLabel(), "1 ГБ");
    EXPECT_EQ(titles(page_.quotaControl()), std::vector<std::string>{"1 ГБ · старые записи удаляются автоматически"});
    const auto rows = page_.rows();
    EXPECT_EQ(rows[0].row.description, "История не сохраняется");
    EXPECT_EQ(rows[1].row.description, "История отключена");
    // A failed policy operation also disables the text and quota menus.
    store_.published().policyOperationFailed = true;
    EXPECT_TRUE(page_.textControl().disabled());
    EXPECT_TRUE(page_.quotaControl().disabled());
}

TEST_F(HistoryPolicySettingsControlTest, ConfirmationTextsSpellOutTheLoss) {
    HistoryStoragePolicyV2 current;
    current.retention = HistoryRetentionPolicy::sevenDays;
    current.audio = HistoryAudioPolicy::oneDay;
    auto thirty = current;
    thirty.retention = HistoryRetentionPolicy::thirtyDays;
    auto off = current;
    off.enabled = false;
    auto audioNone = current;
    audioNone.audio = HistoryAudioPolicy::none;
    auto cap = current;
    cap.archiveByteLimit = 1'000'000'000;
    cap.legacyStorageLimit = HistoryStorageLimit::unlimited;
    using R = HistoryRetentionPolicy;
    using L = HistoryStorageLimit;
    struct Case {
        HistoryStoragePolicyV2 target;
        R retention;
        L limit;
        std::int64_t text, audio, bytes;
        std::string message, informative;
    };
    // Counts pick the plural form and the byte figures are rounded decimal units. For example,
    // 2,500 bytes show as "3 КБ", 262,144,000 as "262,1 МБ", and -4 as "0 байт". With no text loss
    // the wording speaks of audio only. A legacy forever term or a legacy limit adds a sentence,
    // and switching history off changes the title.
    const std::vector<Case> cases{
        {thirty, R::sevenDays, L::unlimited, 0, 3, 2'500, "Изменить хранение?",
         "Будет удалено только аудио для 3 записи (3 КБ)."},
        {thirty, R::sevenDays, L::unlimited, 21, 0, -4, "Изменить хранение?",
         "Будут удалены данные для 21 запись (0 байт)."},
        {thirty, R::forever, L::gigabytes5, 11, 0, 262'144'000, "Изменить хранение?",
         "Будут удалены данные для 11 записей (262,1 МБ). Прежний бессрочный срок нельзя выбрать повторно. "
         "Действует прежний лимит: 5 ГБ."},
        {cap, R::sevenDays, L::gigabytes5, 0, 0, 0, "Изменить хранение?",
         "Будет удалено только аудио для 0 записей (0 байт). Архив ограничен 1 ГБ. После сохранения новой диктовки "
         "Tavrin автоматически удаляет самые старые завершённые записи сверх этого объёма. Прежний лимит 5 ГБ будет "
         "заменён лимитом 1 ГБ."},
        {audioNone, R::sevenDays, L::unlimited, 0, 2, 1'000, "Изменить хранение?",
         "Будет удалено только аудио для 2 записи (1 КБ). Аудио будет храниться в режиме «Не сохранять»."},
        {off, R::sevenDays, L::unlimited, 1, 0, 1'000'000'000, "Отключить историю?",
         "Будут удалены данные для 1 запись (1 ГБ). В текущем окне останется только последняя диктовка; после "
         "закрытия она не восстановится."},
    };
    for (const auto& c : cases) {
        const auto alert = HistoryPolicySettingsControl::confirmationAlert(current, c.retention, c.limit, c.target,
                                                                           c.text, c.audio, c.bytes);
        EXPECT_EQ(alert.messageText, c.message);
        EXPECT_EQ(alert.informativeText, c.informative);
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Применить", "Отмена"}));
    }
}

TEST_F(HistoryPolicySettingsControlTest, FailureTextsByError) {
    const std::string generic =
        "История могла измениться или операция не завершилась. Повторите после проверки свободного места.";
    // Two error codes get their own text. Every other code and every other exception type, such as
    // runtime_error, falls back to the generic text.
    const std::vector<std::pair<std::exception_ptr, std::string>> cases{
        {std::make_exception_ptr(HistoryDeletionError(HistoryDeletionError::Code::recoveryCleanupIncomplete)),
         "Не удалось завершить изменение хранения. Повторите попытку."},
        {std::make_exception_ptr(ReadyResultOutboxError(ReadyResultOutboxError::Code::corruptRecord)),
         "В очереди есть повреждённая запись. Отключение Истории с подтверждением удалит её вместе с остальными "
         "данными."},
        {std::make_exception_ptr(ReadyResultOutboxError(ReadyResultOutboxError::Code::ioFailure)), generic},
        {std::make_exception_ptr(HistoryDeletionError(HistoryDeletionError::Code::partialRemoval)), generic},
        {std::make_exception_ptr(std::runtime_error("disk")), generic},
    };
    for (const auto& [error, text] : cases) {
        const auto alert = HistoryPolicySettingsControl::failureAlert(error);
        EXPECT_EQ(alert.messageText, "Настройка не применена полностью");
        EXPECT_EQ(alert.informativeText, text);
        // Failure alerts have no buttons.
        EXPECT_TRUE(alert.buttons.empty());
    }
}

TEST_F(HistoryPolicySettingsControlTest, AChangeThatLosesNothingAppliesWithoutAnAlert) {
    // The entry is two days old, so neither seven nor thirty days of retention removes it.
    putPolicyEntry(1, 32, settingsNow() - 2 * kSettingsDay);
    mountSettings(R"({"enabled":true,"retention":"seven_days","audio":"seven_days"})");
    auto& text = page_.textControl();
    // Choosing the policy already in force starts nothing.
    choose(text, "7 дней"); // already in force: nothing happens
    EXPECT_FALSE(text.applying());
    choose(text, "30 дней");
    EXPECT_TRUE(text.applying());
    EXPECT_EQ(text.menuLabel(), "Применяется…");
    EXPECT_TRUE(text.disabled());
    // While a change applies, only its own menu is disabled and shows the applying label.
    EXPECT_FALSE(page_.quotaControl().disabled()); // the other menus stay usable
    time_.runUntilIdle();
    EXPECT_TRUE(alerts_.shown.empty());
    EXPECT_FALSE(text.applying());
    EXPECT_EQ(store_.published().retentionPolicy.get(), HistoryRetentionPolicy::thirtyDays);
    EXPECT_EQ(text.menuLabel(), "30 дней");
    EXPECT_EQ(HistorySettingsPageModel::storageRow(store_).row.description, "1 запись");
}

TEST_F(HistoryPolicySettingsControlTest, AConfirmedLossIsAppliedAndACancelledOneChangesNothing) {
    // Entry 1 is three days old and entry 2 is a tenth of a day old, so switching to one day
    // removes only entry 1.
    putPolicyEntry(1, 32, settingsNow() - 3 * kSettingsDay);
    putPolicyEntry(2, 32, settingsNow() - 0.1 * kSettingsDay);
    mountSettings(R"({"enabled":true,"retention":"seven_days","audio":"seven_days"})");
    auto& text = page_.textControl();
    // Answer 1 picks the second button, "Отмена", so nothing is applied.
    alerts_.answerNext(1);
    choose(text, "Сутки");
    time_.runUntilIdle();
    ASSERT_EQ(alerts_.shown.size(), 1u);
    EXPECT_EQ(alerts_.shown[0].messageText, "Изменить хранение?");
    EXPECT_TRUE(alerts_.shown[0].informativeText.starts_with("Будут удалены данные для 1 запись ("))
        << alerts_.shown[0].informativeText;
    EXPECT_FALSE(text.applying());
    EXPECT_EQ(store_.published().retentionPolicy.get(), HistoryRetentionPolicy::sevenDays);
    EXPECT_TRUE(entryFilePresent(1));

    choose(text, "Сутки"); // unscripted: "Применить"
    time_.runUntilIdle();
    EXPECT_EQ(alerts_.shown.size(), 2u);
    EXPECT_EQ(store_.published().retentionPolicy.get(), HistoryRetentionPolicy::oneDay);
    EXPECT_FALSE(entryFilePresent(1));
    EXPECT_TRUE(entryFilePresent(2));
    EXPECT_FALSE(text.applying());
}

TEST_F(HistoryPolicySettingsControlTest, ALeaseChangeBeforeApplyEndsInTheFailureAlert) {
    putPolicyEntry(1, 32, settingsNow() - 3 * kSettingsDay);
    mountSettings(R"({"enabled":true,"retention":"seven_days","audio":"seven_days"})");
    auto& text = page_.textControl();
    // Answer 0 applies, but the callback remounts first. The apply then fails with the generic
    // failure alert and changes neither files nor policy.
    alerts_.answerNext(0, [this] {
        // The account is remounted while the confirmation is open.
        store_.unmount();
        ASSERT_TRUE(store_.mountNamespace(kNamespace));
    });
    choose(text, "Не сохранять историю");
    time_.runUntilIdle();
    ASSERT_EQ(alerts_.shown.size(), 2u);
    EXPECT_EQ(alerts_.shown[0].messageText, "Отключить историю?");
    EXPECT_EQ(alerts_.shown[1].messageText, "Настройка не применена полностью");
    EXPECT_EQ(alerts_.shown[1].informativeText,
              "История могла измениться или операция не завершилась. Повторите после проверки свободного места.");
    EXPECT_TRUE(entryFilePresent(1));
    EXPECT_TRUE(store_.published().storagePolicyV2.get().enabled);
    EXPECT_FALSE(text.applying());
}

TEST_F(HistoryPolicySettingsControlTest, APendingStorageChoiceAlwaysAsks) {
    mountSettings(R"({"enabled":true,"retention":"seven_days","audio":"seven_days"})");
    // A pending storage choice forces the confirmation even when the chosen value is already in
    // force.
    store_.published().storageChoiceRequired = true;
    alerts_.answerNext(1);
    choose(page_.textControl(), "7 дней");
    time_.runUntilIdle();
    EXPECT_EQ(alerts_.shown.size(), 1u);
}

} // namespace
} // namespace orvane
