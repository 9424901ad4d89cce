/*
 * Decides, once per run, how the update action behaves. isUpdateFeedConfigured reads the build's
 * feed value, and activate either binds the action to the platform updater or makes every check
 * show the manual-update alert. The closures given to the action hold references to the updater or
 * the alerts from the dependencies, so those objects must outlive the action.
 */
#include "orvane/shell/runtime/LaunchUpdateActivation.h"

#include "orvane/foundation/TextChecks.h"
#include "orvane/shell/runtime/TavrinManualUpdateAction.h"
#include "platform/Process.h"
#include "platform/SoftwareUpdater.h"

namespace orvane {

bool isUpdateFeedConfigured(const platform::Process& process) {
    const auto feed = process.infoValue("SUFeedURL");
    // A missing value and a value that is not text both count as no feed; otherwise isBlank
    // decides whether anything is left.
    const std::string* text = feed ? feed->asString() : nullptr;
    return text && !isBlank(*text);
}

platform::AlertRequest manualUpdateAlert() {
    return {.style = platform::AlertStyle::warning,
            .messageText = "Обновления устанавливаются вручную",
            .informativeText =
                "В этой сборке проверка обновлений не настроена. Новую версию приложения нужно установить вручную.",
            .buttons = {"Понятно"}};
}

void LaunchUpdateActivation::activate(TavrinManualUpdateAction& action) {
    if (hasActivated_)
        return;
    hasActivated_ = true;
    const bool feed = isUpdateFeedConfigured(deps_.process);
    if (feed && deps_.updater) {
        bindToUpdater(action);
        return;
    }
    if (feed) {
        // A feed baked into a build for a platform without an update framework: say why nothing checks it.
        deps_.logger.notice("update_feed_without_updater", {});
    }
    platform::Alerts& alerts = deps_.alerts;
    action.configureManual([&alerts] { (void)alerts.runModal(manualUpdateAlert()); });
}

void LaunchUpdateActivation::bindToUpdater(TavrinManualUpdateAction& action) {
    platform::SoftwareUpdater& updater = *deps_.updater;
    // The updater is started, and given its first background check, at most once for the lifetime
    // of this object; the action is rebound to it on each call that reaches here.
    if (!didInitializeUpdater_) {
        didInitializeUpdater_ = true;
        updater.start();
        if (updater.canCheckForUpdates() && updater.automaticallyChecksForUpdates())
            updater.checkForUpdatesInBackground();
    }
    action.configure(
        [&updater](std::function<void(bool)> observer) {
            return updater.observeCanCheckForUpdates(std::move(observer));
        },
        [&updater] { updater.checkForUpdates(); });
}

} // namespace orvane
