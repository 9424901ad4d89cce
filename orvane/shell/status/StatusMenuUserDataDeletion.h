#pragma once

#include "orvane/shell/status/StatusMenuDeletionRoles.h"
#include "orvane/shell/status/UserDataDeletion.h"

namespace orvane {

// The graph's user-data deletion (the feedback queue's deletion modes, or the attachments' fence alone without a
// queue, and the deletion client) in the role the status menu's destructive commands see.
class StatusMenuUserDataDeletion final : public StatusMenuDataDeletionRole {
public:
    explicit StatusMenuUserDataDeletion(UserDataDeletion& deletion) : deletion_(deletion) {}

    concurrency::Task<void> beginLocalHistoryDeletion(FeedbackPrincipal owner) override {
        return deletion_.beginLocalHistoryDeletion(std::move(owner));
    }
    concurrency::Task<void> beginCloudDataDeletion(FeedbackPrincipal owner) override {
        return deletion_.beginCloudDataDeletion(std::move(owner));
    }
    void endDeletion() override { deletion_.endDeletion(); }
    concurrency::Task<void> deleteUserData(std::string endpointURL, std::string token) override {
        return deletion_.deleteUserData(std::move(endpointURL), std::move(token));
    }

private:
    UserDataDeletion& deletion_;
};

} // namespace orvane
