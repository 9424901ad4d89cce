#pragma once

#include "orvane/history/HistoryListActions.h"

#include <memory>

namespace orvane {

class SupabaseAuthService;

// What the history list's clear-all asks of the account, answered by the shared account service: the credential
// generation, the identity behind the resolved session captured at a generation, and whether that identity still
// holds for the session resolved again. Keeps the service weakly: once it is gone there is no session.
class AccountHistoryGate final : public HistoryAccountGate {
public:
    explicit AccountHistoryGate(std::weak_ptr<SupabaseAuthService> account) : account_(std::move(account)) {}

    std::uint64_t currentCredentialGeneration() const override;
    concurrency::Task<std::optional<HistoryAccountCapture>> captureAccount(std::uint64_t generation) override;
    concurrency::Task<bool> isCaptureCurrent(HistoryAccountCapture capture) override;

private:
    std::weak_ptr<SupabaseAuthService> account_;
};

} // namespace orvane
