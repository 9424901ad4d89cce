/*
 * Drives one storage drop-down of the settings section. disabled, menuLabel and menuItems read the
 * store's published state to draw the menu. requestChange turns a picked target into a coroutine
 * spawned on the main executor: it previews the change, asks for confirmation unless the change is
 * silent, checks the write lease from the click again, then applies. applying_ is set before the
 * spawn and cleared in finish, and finish calls the change handler. life_ is owned by the control;
 * the coroutine holds only a weak copy and stops touching the control once that copy has expired.
 */
#include "orvane/history/HistoryPolicySettingsControl.h"

#include "concurrency/Error.h"
#include "concurrency/ServiceScope.h"
#include "orvane/history/DictationHistoryStore.h"
#include "orvane/history/HistoryDeletionError.h"
#include "orvane/history/HistoryListTexts.h"
#include "orvane/history/HistoryRetentionChangeError.h"
#include "orvane/history/ReadyResultOutboxError.h"
#include "platform/Alerts.h"

namespace orvane {
namespace {

// The retention terms offered as buttons. forever is not among them, so a forever policy can be
// left but never picked again.
constexpr std::array<HistoryRetentionPolicy, 4> kHistoryOfferedRetentions{
    HistoryRetentionPolicy::oneDay, HistoryRetentionPolicy::sevenDays, HistoryRetentionPolicy::thirtyDays,
    HistoryRetentionPolicy::oneYear};
// The audio terms offered next to none. legacy is never offered; it only shows up as an inactive
// line.
constexpr std::array<HistoryAudioPolicy, 3> kHistoryOfferedAudioTerms{
    HistoryAudioPolicy::oneDay, HistoryAudioPolicy::sevenDays, HistoryAudioPolicy::thirtyDays};

} // namespace

HistoryPolicySettingsControl::HistoryPolicySettingsControl(concurrency::Executor& main, DictationHistoryStore& store,
                                                           platform::Alerts& alerts, Dimension dimension)
    : main_(main), store_(store), alerts_(alerts), dimension_(dimension) {}

HistoryPolicySettingsControl::~HistoryPolicySettingsControl() {
    // life_ is destroyed together with the control, so a coroutine that resumes after this still
    // finds its weak copy expired and returns.
    task_.cancel();
}

bool HistoryPolicySettingsControl::disabled() const {
    // Greyed out while a change runs, without a mounted and indexed store, past the inventory
    // limit, after a failed policy operation, and, for the audio menu, while history itself is
    // off.
    return applying_ || !store_.isMounted() || store_.inventoryLimitExceeded() || !store_.indexIsReady() ||
           store_.published().policyOperationFailed.get() ||
           (dimension_ == Dimension::audio && !store_.published().storagePolicyV2.get().enabled);
}

std::string HistoryPolicySettingsControl::accessibilityIdentifier() const {
    return dimension_ == Dimension::audio ? "history-audio-policy" : "history-text-policy";
}

std::string HistoryPolicySettingsControl::menuLabel() const {
    const auto& published = store_.published();
    const auto& policy = published.storagePolicyV2.get();
    // Checked before the dimension, so every menu shows the in-progress label while a change runs.
    if (applying_) {
        return "Применяется…";
    }
    switch (dimension_) {
    case Dimension::quota:
        return policy.archiveByteLimit ? "1 ГБ" : "Выключен";
    case Dimension::audio:
        return std::string(historyAudioTitle(policy.audio));
    case Dimension::text:
        break;
    }
    if (!policy.enabled) {
        return "Не сохранять историю";
    }
    // The text label comes from the published retention, not from policy.retention. A retention
    // without a title falls back to the fixed label.
    const auto title = historyRetentionTitle(published.retentionPolicy.get());
    return title ? std::string(*title) : std::string("Прежний срок: бессрочно");
}

// Each button copies the published policy and changes only its own dimension. For example, turning
// texts off keeps the audio term and the archive cap as they are.
std::vector<HistoryPolicyMenuItem> HistoryPolicySettingsControl::menuItems() const {
    const auto& published = store_.published();
    const HistoryStoragePolicyV2 current = published.storagePolicyV2.get();
    std::vector<HistoryPolicyMenuItem> items;
    switch (dimension_) {
    case Dimension::text: {
        auto off = current;
        off.enabled = false;
        items.push_back({"Не сохранять историю", off});
        for (const auto retention : kHistoryOfferedRetentions) {
            auto target = current;
            target.enabled = true;
            target.retention = retention;
            items.push_back({std::string(*historyRetentionTitle(retention)), target});
        }
        // A published forever retention appears only as an inactive line, since it is not in the
        // offered terms.
        if (published.retentionPolicy.get() == HistoryRetentionPolicy::forever) {
            items.push_back({"Бессрочно выбрать повторно нельзя", std::nullopt});
        }
        break;
    }
    case Dimension::audio: {
        if (current.audio == HistoryAudioPolicy::legacy) {
            items.push_back({"Прежние аудио сохранены", std::nullopt});
        }
        auto none = current;
        none.audio = HistoryAudioPolicy::none;
        items.push_back({"Не сохранять", none});
        for (const auto audio : kHistoryOfferedAudioTerms) {
            auto target = current;
            target.audio = audio;
            items.push_back({std::string(historyAudioTitle(audio)), target});
        }
        break;
    }
    case Dimension::quota:
        // The archive cap can only be switched on. Doing so also sets the legacy limit to
        // unlimited, and confirmationAlert then reports that the old limit is replaced. Once the
        // cap is set, the menu holds only an inactive line.
        if (!current.archiveByteLimit) {
            auto target = current;
            target.archiveByteLimit = HistoryStoragePolicyV2::kAcceptedArchiveByteLimit;
            target.legacyStorageLimit = HistoryStorageLimit::unlimited;
            items.push_back({"Включить 1 ГБ", target});
        } else {
            items.push_back({"1 ГБ · старые записи удаляются автоматически", std::nullopt});
        }
        break;
    }
    return items;
}

void HistoryPolicySettingsControl::requestChange(HistoryStoragePolicyV2 target) {
    target = target.normalized();
    // The target is normalized before the compare. A target equal to the published policy is
    // dropped, unless the store still requires a storage choice.
    if (target == store_.published().storagePolicyV2.get() && !store_.published().storageChoiceRequired.get()) {
        return;
    }
    // The lease is taken at the click and compared again before apply. With no lease, the choice
    // is dropped silently.
    const auto lease = store_.currentWriteLease();
    if (!lease) {
        return;
    }
    // Setting applying_ and notifying before the spawn greys out the menu and shows the
    // in-progress label at once.
    applying_ = true;
    if (onChange_) {
        onChange_();
    }
    task_ = store_.scope().spawn(main_, previewConfirmAndApply(life_, std::move(target), *lease));
}

void HistoryPolicySettingsControl::finish() {
    applying_ = false;
    if (onChange_) {
        onChange_();
    }
}

platform::AlertRequest
HistoryPolicySettingsControl::confirmationAlert(const HistoryStoragePolicyV2& current, HistoryRetentionPolicy retention,
                                                HistoryStorageLimit storageLimit, const HistoryStoragePolicyV2& target,
                                                std::int64_t textCount, std::int64_t audioCount, std::int64_t bytes) {
    const bool givesUpForever =
        retention == HistoryRetentionPolicy::forever && target.retention != HistoryRetentionPolicy::forever;
    // The opening depends on the counts. For example, 3 texts and 2 audio removals give the "data"
    // wording over 5 entries; 0 texts and 2 audio removals give the audio-only wording over 2
    // entries.
    std::string text = textCount > 0 ? "Будут удалены данные для " : "Будет удалено только аудио для ";
    text += historyEntryCountText(textCount + audioCount) + " (" + historyByteCountText(bytes) + ").";
    if (target.archiveByteLimit) {
        text += " Архив ограничен 1 ГБ. После сохранения новой диктовки Tavrin автоматически удаляет самые старые "
                "завершённые записи сверх этого объёма.";
    }
    if (target.audio != current.audio) {
        text += " Аудио будет храниться в режиме «" + std::string(historyAudioTitle(target.audio)) + "».";
    }
    if (givesUpForever) {
        text += " Прежний бессрочный срок нельзя выбрать повторно.";
    }
    if (!target.enabled) {
        text += " В текущем окне останется только последняя диктовка; после закрытия она не восстановится.";
    }
    // Only limits that have a title are mentioned. If the target sets the legacy limit to
    // unlimited, which enabling the cap does, the old limit is reported as replaced; otherwise it
    // stays in force.
    if (const auto limitTitle = historyStorageLimitTitle(storageLimit)) {
        if (target.legacyStorageLimit == HistoryStorageLimit::unlimited) {
            text += " Прежний лимит " + std::string(*limitTitle) + " будет заменён лимитом 1 ГБ.";
        } else {
            text += " Действует прежний лимит: " + std::string(*limitTitle) + ".";
        }
    }
    // The first button is the consent. previewConfirmAndApply goes ahead only on the first-button
    // return.
    return {platform::AlertStyle::warning,
            target.enabled ? "Изменить хранение?" : "Отключить историю?",
            std::move(text),
            {"Применить", "Отмена"}};
}

platform::AlertRequest HistoryPolicySettingsControl::failureAlert(std::exception_ptr error) {
    std::string text =
        "История могла измениться или операция не завершилась. Повторите после проверки свободного места.";
    // The error is rethrown only to choose the message by its type. Two specific codes get their
    // own text. Anything else, including a null pointer, keeps the generic text, and catch (...)
    // swallows it.
    try {
        if (error) {
            std::rethrow_exception(error);
        }
    } catch (const HistoryDeletionError& deletion) {
        if (deletion.code() == HistoryDeletionError::Code::recoveryCleanupIncomplete) {
            text = "Не удалось завершить изменение хранения. Повторите попытку.";
        }
    } catch (const ReadyResultOutboxError& outbox) {
        if (outbox.code() == ReadyResultOutboxError::Code::corruptRecord) {
            text = "В очереди есть повреждённая запись. Отключение Истории с подтверждением удалит её вместе с "
                   "остальными данными.";
        }
    } catch (...) {
    }
    return {platform::AlertStyle::warning, "Настройка не применена полностью", std::move(text), {}};
}

concurrency::Task<void> HistoryPolicySettingsControl::previewConfirmAndApply(std::weak_ptr<int> life,
                                                                             HistoryStoragePolicyV2 target,
                                                                             HistoryWriteLease lease) {
    std::exception_ptr failure;
    try {
        std::optional<DictationHistoryStore::PolicyPreviewV2> preview = co_await store_.previewPolicyChange(target);
        // After every suspension the control may already be gone. In that case the coroutine
        // returns without touching any member, finish included.
        if (life.expired()) {
            co_return;
        }
        const auto& published = store_.published();
        const auto current = published.storagePolicyV2.get();
        const bool givesUpForever = published.retentionPolicy.get() == HistoryRetentionPolicy::forever &&
                                    target.retention != HistoryRetentionPolicy::forever;
        const std::int64_t lost = preview->textCount() + preview->audioCount();
        // The change is applied without asking only if history stays on, nothing is lost, forever
        // is not given up, no storage choice is pending, and the archive cap is unchanged. For
        // example, moving audio from seven to thirty days with nothing to delete is silent.
        const bool silent = target.enabled && lost == 0 && !givesUpForever && !published.storageChoiceRequired.get() &&
                            target.archiveByteLimit == current.archiveByteLimit;
        if (!silent) {
            const auto alert = confirmationAlert(current, published.retentionPolicy.get(), published.storageLimit.get(),
                                                 target, preview->textCount(), preview->audioCount(), preview->bytes());
            const int answer = alerts_.runModal(alert);
            if (life.expired()) {
                co_return;
            }
            if (answer != platform::kAlertFirstButtonReturn) {
                // Dropping this holder's copy lets the unapplied preview's manifest be removed
                // once no other holder keeps it.
                preview.reset();
                finish();
                co_return;
            }
        }
        // The account may have changed while the alert was up. A lease that differs from the one
        // taken at the click raises staleAccountLease, which ends in the failure alert.
        if (store_.currentWriteLease() != std::optional<HistoryWriteLease>(lease)) {
            throw HistoryRetentionChangeError(HistoryRetentionChangeError::Code::staleAccountLease);
        }
        co_await store_.applyPolicyChange(target, std::move(preview), lease);
        if (life.expired()) {
            co_return;
        }
        finish();
        co_return;
    } catch (const concurrency::CancellationError&) {
        co_return;
    } catch (...) {
        // Any other error is kept and reported after the try block. finish runs only after the
        // failure alert, and only if the control still exists.
        failure = std::current_exception();
    }
    if (life.expired()) {
        co_return;
    }
    alerts_.runModal(failureAlert(failure));
    if (!life.expired()) {
        finish();
    }
}

} // namespace orvane
