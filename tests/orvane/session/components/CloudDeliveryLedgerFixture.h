#pragma once

// The cloud delivery ledger on the session fixture's world (history store, transcription manager) without the
// coordinator: the session it reads is a view the test sets.

#include "orvane/session/components/CloudDeliveryLedger.h"
#include "tests/orvane/session/support/SessionCoordinatorFixture.h"

#include <memory>
#include <optional>

namespace orvane::testsupport {

class CloudLedgerTestSession final : public CloudDeliverySessionView {
public:
    bool isHistoryClearInProgress() const override { return historyClearInProgress; }
    bool isDeliveringRequest(const platform::Uuid& requestID) const override { return deliveringRequest == requestID; }

    bool historyClearInProgress = false;
    std::optional<platform::Uuid> deliveringRequest;
};

class CloudDeliveryLedgerFixture : public SessionCoordinatorFixture {
protected:
    void makeLedger(SessionCoordinatorOptions options = {}) {
        buildWorld(std::move(options));
        ledger = CloudDeliveryLedger::make(CloudDeliveryLedger::Dependencies{
            .runtime = time,
            .logger = platform::Logger(desktop.log(), kSessionFixtureBundleIdentifier, "state"),
            .makeUuid = [this] { return desktop.crypto().randomUuid(); },
            .historyStore = historyStore(),
            .transcriptionManager = sharedTranscriptionManager(),
            .session = session,
            .lateCloudCopyTargets = lateCopies,
        });
    }

    // The runtime's tasks, which the ledger's belong to.
    concurrency::ServiceScope& scope = time.scope();
    std::shared_ptr<CloudLedgerTestSession> session = std::make_shared<CloudLedgerTestSession>();
    concurrency::Published<std::vector<LateCloudCopyTarget>> lateCopies;
    std::shared_ptr<CloudDeliveryLedger> ledger;
};

} // namespace orvane::testsupport
