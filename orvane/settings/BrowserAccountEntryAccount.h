#pragma once

#include "concurrency/Task.h"
#include "orvane/account/SupabaseAuthService.h"
#include "platform/Uuid.h"

#include <memory>
#include <optional>
#include <string>

namespace orvane {

// What the browser account entry reads of the account session service: whether a usable session of which account
// is held, whether it is a named account with a confirmed e-mail, and its current access token. Main thread.
class BrowserAccountEntryAccount {
public:
    virtual ~BrowserAccountEntryAccount() = default;

    virtual bool hasAuthenticatedSession() const = 0;
    virtual bool sessionIsRetired() const = 0;
    virtual std::optional<platform::Uuid> activeSessionUserID() const = 0;
    virtual bool hasConfirmedEmailAccount() const = 0;
    // The access token usable for backend calls now, refreshed when needed; none when there is none. Never throws.
    virtual concurrency::Task<std::optional<std::string>> resolveSession() = 0;

    // The account of an authenticated session that is not retired; none otherwise.
    std::optional<platform::Uuid> signedInSubject() const {
        if (!hasAuthenticatedSession() || sessionIsRetired())
            return std::nullopt;
        return activeSessionUserID();
    }
};

// The entry's view of the process's account session service.
class SupabaseBrowserAccountEntryAccount final : public BrowserAccountEntryAccount {
public:
    explicit SupabaseBrowserAccountEntryAccount(std::shared_ptr<SupabaseAuthService> service)
        : service_(std::move(service)) {}

    bool hasAuthenticatedSession() const override { return service_->hasAuthenticatedSession(); }
    bool sessionIsRetired() const override { return service_->sessionIsRetired(); }
    std::optional<platform::Uuid> activeSessionUserID() const override { return service_->activeSessionUserID().get(); }
    bool hasConfirmedEmailAccount() const override { return service_->hasConfirmedEmailAccount(); }
    concurrency::Task<std::optional<std::string>> resolveSession() override { return service_->resolveSession(); }

private:
    std::shared_ptr<SupabaseAuthService> service_;
};

} // namespace orvane
