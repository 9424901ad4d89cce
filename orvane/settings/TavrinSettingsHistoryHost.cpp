/*
 * Keeps the History page's content and synchronisation in step with the mounted account while the
 * page is shown. Will-change notifications from the history source and the account are turned by
 * afterChange into work posted to the main executor, so the work sees the finished change. If the
 * host is destroyed before that work runs, the weak pointer check skips it. appear and disappear
 * flip shown_, and every follow step does nothing while the page is hidden. A synchronisation runs
 * on the main executor within the service scope, and when it completes the identity is re-read.
 */
#include "orvane/settings/TavrinSettingsHistoryHost.h"

#include "concurrency/Executor.h"
#include "orvane/settings/SettingsAccountRole.h"
#include "orvane/settings/SettingsHistorySource.h"

namespace orvane {

TavrinSettingsHistoryHost::TavrinSettingsHistoryHost(Dependencies dependencies)
    : dependencies_(std::move(dependencies)), alive_(std::make_shared<TavrinSettingsHistoryHost*>(this)) {
    subscriptions_.push_back(
        dependencies_.history.onObjectWillChange(afterChange(&TavrinSettingsHistoryHost::followIdentity)));
    // A credential change is announced with the account's published model; the mounted account may follow it too.
    subscriptions_.push_back(dependencies_.account.onObjectWillChange(
        [follow = afterChange(&TavrinSettingsHistoryHost::followCredentialGeneration)] { follow(); }));
}

TavrinSettingsHistoryHost::~TavrinSettingsHistoryHost() {
    // Cancels a synchronisation still running, so it cannot outlive the host.
    stopSynchronization();
}

std::function<void()> TavrinSettingsHistoryHost::afterChange(void (TavrinSettingsHistoryHost::*work)()) {
    return [&main = dependencies_.main, host = std::weak_ptr<TavrinSettingsHistoryHost*>(alive_), work] {
        main.post([host, work] {
            if (const auto alive = host.lock())
                ((**alive).*work)();
        });
    };
}

std::string TavrinSettingsHistoryHost::currentIdentity() const {
    return dependencies_.history.mountedNamespaceDirectoryName().value_or(std::string(kSignedOutIdentity));
}

void TavrinSettingsHistoryHost::appear() {
    // A repeated appear while already shown does nothing, so neither the content nor the
    // synchronisation restarts.
    if (shown_)
        return;
    shown_ = true;
    followIdentity();
    // The first run is keyed by the credential generation current at the moment of appearing.
    startSynchronization(dependencies_.account.credentialGeneration());
}

concurrency::Subscription TavrinSettingsHistoryHost::showWhileSelected(const TavrinSettingsNavigation& navigation) {
    return navigation.destination.sink([this](TavrinSettingsDestination destination) {
        if (destination == TavrinSettingsDestination::history)
            appear();
        else
            disappear();
    });
}

void TavrinSettingsHistoryHost::disappear() {
    if (!shown_)
        return;
    shown_ = false;
    stopSynchronization();
    // Clearing identity_ makes the next appear rebuild the content even for the same account.
    content_ = {};
    identity_.clear();
    contentChanged_.emit();
}

void TavrinSettingsHistoryHost::followIdentity() {
    if (!shown_)
        return;
    std::string identity = currentIdentity();
    // An empty identity_ always forces a rebuild. An unchanged identity keeps the existing content
    // and its view state.
    if (!identity_.empty() && identity == identity_)
        return;
    identity_ = std::move(identity);
    // Without a content factory the content stays empty, but the counter still grows and listeners
    // are still told.
    content_ = dependencies_.makeContent ? dependencies_.makeContent(identity_) : platform::WindowContent{};
    ++contentsMade_;
    contentChanged_.emit();
}

void TavrinSettingsHistoryHost::followCredentialGeneration() {
    if (!shown_)
        return;
    const std::uint64_t generation = dependencies_.account.credentialGeneration();
    // The same generation leaves the running synchronisation alone. The identity is followed
    // either way, since the announced change may have remounted the history.
    if (synchronizationKey_ != generation)
        startSynchronization(generation);
    followIdentity();
}

void TavrinSettingsHistoryHost::startSynchronization(std::uint64_t key) {
    // Stopping first cancels any earlier run and clears its key before the new key is set.
    stopSynchronization();
    synchronizationKey_ = key;
    // Without a synchronize function the key is still recorded, so a change to the same generation
    // does not retry. The start counter is not incremented.
    if (!dependencies_.synchronize)
        return;
    ++synchronizationsStarted_;
    synchronization_ =
        dependencies_.scope.spawn(dependencies_.main, runSynchronization(alive_, dependencies_.synchronize));
}

void TavrinSettingsHistoryHost::stopSynchronization() {
    synchronization_.cancel();
    synchronization_ = {};
    // A cleared key means any generation seen afterwards starts a new run.
    synchronizationKey_.reset();
}

concurrency::Task<void> TavrinSettingsHistoryHost::runSynchronization(std::weak_ptr<TavrinSettingsHistoryHost*> host,
                                                                      Synchronize synchronize) {
    // The synchronisation's result is discarded. If the host was destroyed during the wait, the
    // lock below fails and nothing more happens.
    static_cast<void>(co_await synchronize());
    // Whatever was mounted shows at once.
    if (const auto alive = host.lock())
        (**alive).followIdentity();
}

} // namespace orvane
