// Containment, termination and relaunch: the session's steps once the grace ended in containment. The application is
// never terminated without having agreed; every termination step re-checks that the task still belongs to the
// recorded, unchanged application.
#include "brannoch/supervisor/RecoveryReceiptWriter.h"
#include "brannoch/supervisor/RestartBudget.h"
#include "brannoch/supervisor/SupervisorSession.h"
#include "shared/MemorySupervisorDirectory.h"
#include "shared/MemorySupervisorIdentifiers.h"

#include <algorithm>
#include <chrono>

namespace brannoch {

using orvane::MemorySupervisorRecoveryReceipt;

void SupervisorSession::beginContainment() {
    if (containmentStarted_ || !generation_ || !stateMachine_)
        return;
    containmentStarted_ = true;
    timer_.cancel(); // no further samples
    containmentReceipt_ = MemorySupervisorRecoveryReceipt::hardLimit(
        *generation_, std::max<std::uint64_t>(sampleCount_, 1), stateMachine_->thresholds().hard);
    requestFinalization(false, &SupervisorSession::handleFinalizationReply);
}

void SupervisorSession::requestFinalization(bool enforceDeadline, FinalizationCompletion completion) {
    auto queue = context_.queue;
    auto oneShot = std::make_shared<OneShotFinalizationReply>(
        [weak = weak_from_this(), queue, completion](FinalizationReply reply) {
            queue->async([weak, completion, reply] {
                if (auto self = weak.lock(); self && !self->finished_)
                    ((*self).*completion)(reply);
            });
        });
    if (!generation_) {
        oneShot->resolve(FinalizationReply::timedOut);
        return;
    }
    auto app = remoteApp(
        [oneShot](const orvane::platform::SupervisorIpcError&) { oneShot->resolve(FinalizationReply::timedOut); });
    if (!app) {
        oneShot->resolve(FinalizationReply::timedOut);
        return;
    }
    queue->asyncAfter(kFinalizationReplyTimeout, [oneShot] { oneShot->resolve(FinalizationReply::timedOut); });
    app->prepareForTermination(*generation_, enforceDeadline, [oneShot, queue, weak = weak_from_this()](bool ready) {
        if (ready) {
            oneShot->resolve(FinalizationReply::safe); // a late yes changes nothing
            return;
        }
        // A no that comes after the request was already given up means the application refused for good.
        if (!oneShot->resolve(FinalizationReply::unsafe))
            queue->async([weak] {
                if (auto self = weak.lock())
                    self->finish(1);
            });
    });
}

void SupervisorSession::handleFinalizationReply(FinalizationReply reply) {
    switch (reply) {
    case FinalizationReply::safe:
        writeReceiptAndScheduleTermination();
        return;
    case FinalizationReply::unsafe:
        after(kWaitAfterUnsafeAnswer, &SupervisorSession::requestEnforcedFinalization);
        return;
    case FinalizationReply::timedOut:
        requestEnforcedFinalization();
        return;
    }
}

void SupervisorSession::requestEnforcedFinalization() {
    requestFinalization(true, &SupervisorSession::handleEnforcedFinalizationReply);
}

void SupervisorSession::handleEnforcedFinalizationReply(FinalizationReply reply) {
    if (reply == FinalizationReply::safe) {
        writeReceiptAndScheduleTermination();
        return;
    }
    // The application did not agree: it is left running, unsupervised.
    finish(1);
}

void SupervisorSession::writeReceiptAndScheduleTermination() {
    // A receipt that cannot be written only rules out the relaunch; the termination the application agreed to goes on.
    canAutoRestart_ =
        context_.receiptWriter.writeRecoveryReceipt(*containmentReceipt_, peer_.bundleIdentifier).has_value();
    scheduleTermination();
}

void SupervisorSession::scheduleTermination() {
    after(kDelayBeforeTerminationSignal, &SupervisorSession::sendTerminationSignal);
}

bool SupervisorSession::applicationStillVetted() {
    if (!taskAuthority_) {
        finish(1);
        return false;
    }
    if (!taskAuthority_->sampleFootprint()) { // the application is already gone
        relaunchApplication();
        return false;
    }
    if (!taskAuthority_->verifyIdentity()) {
        finish(1);
        return false;
    }
    return true;
}

void SupervisorSession::sendTerminationSignal() {
    if (!applicationStillVetted())
        return;
    if (!taskAuthority_->sendTerminationSignal()) {
        finish(1);
        return;
    }
    after(kDelayBeforeTaskTermination, &SupervisorSession::terminateTask);
}

void SupervisorSession::terminateTask() {
    if (!applicationStillVetted())
        return;
    if (!taskAuthority_->terminate()) {
        finish(1);
        return;
    }
    after(kDelayBeforeTerminationCheck, &SupervisorSession::confirmTermination);
}

void SupervisorSession::confirmTermination() {
    if (taskAuthority_ && taskAuthority_->sampleFootprint()) {
        finish(1); // it survived its termination
        return;
    }
    relaunchApplication();
}

void SupervisorSession::relaunchApplication() {
    if (containmentCompleted_)
        return;
    containmentCompleted_ = true;
    if (!canAutoRestart_ || peer_.bundleIdentifier != orvane::kMemorySupervisorRelaunchBundleIdentifier) {
        finish(0);
        return;
    }
    auto target = context_.identities.verifyRelaunchTarget(peer_);
    const auto directory = orvane::MemorySupervisorDirectory::path(context_.fileSystem, peer_.bundleIdentifier);
    if (!target || !directory) {
        finish(0);
        return;
    }
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(context_.queue->clocks().wallNow().time_since_epoch()).count();
    // Spent before the launch, so that a relaunch that then fails still counts.
    if (!RestartBudget::consumeRestartBudget(*directory, static_cast<std::int64_t>(now))) {
        finish(0);
        return;
    }
    relaunchCode_ = std::move(*target);
    context_.codeIdentity.launch(*relaunchCode_, [weak = weak_from_this()](auto launched) {
        auto self = weak.lock();
        if (!self)
            return;
        if (!launched) {
            self->finish(1);
            return;
        }
        self->relaunchCompleted(*launched);
    });
    after(kRelaunchWatchdog, &SupervisorSession::relaunchTimedOut);
}

void SupervisorSession::relaunchTimedOut() {
    finish(1); // the platform never finished the launch
}

void SupervisorSession::relaunchCompleted(std::int32_t pid) {
    // On the launch's own thread: reads only the identity recorded at acceptance, which never changes.
    if (pid != peer_.pid) {
        const auto relaunched = context_.identities.establishPeer(pid, context_.identities.ownUserId());
        if (relaunched && relaunched->bundleIdentifier == peer_.bundleIdentifier) {
            finish(0);
            return;
        }
        // The application runs before its identity is read here, and may already have ended (quit at once by its
        // user, or handing over to another copy): then nothing of it is left to read. The launch itself checked that
        // the process it started runs the checked image, so that end is the application's own, not a failed relaunch.
        if (!relaunched && relaunched.error().code() == SupervisorFailureCode::peerEnded) {
            finish(0);
            return;
        }
    }
    finish(1);
}

void SupervisorSession::after(orvane::concurrency::Duration delay, void (SupervisorSession::*step)()) {
    context_.queue->asyncAfter(delay, [weak = weak_from_this(), step] {
        if (auto self = weak.lock(); self && !self->finished_)
            ((*self).*step)();
    });
}

} // namespace brannoch
