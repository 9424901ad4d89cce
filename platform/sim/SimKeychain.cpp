/*
 * Each operation takes the mutex and first asks `takeFailure` whether it must fail; only then does
 * it act on a map keyed by service, account and store. `takeFailure` counts the call, then applies
 * the failAll status, then the locked prompt, then any one-shot failure, in that order. Scripted
 * state (failures, lock, planted items) and read-back accessors share the same mutex, so tests may
 * script from other threads.
 */
#include "platform/sim/SimKeychain.h"

namespace orvane::platform::sim {

SimKeychain::Key SimKeychain::keyOf(const GenericPasswordQuery& query) {
    return {query.service, query.account, query.store};
}

std::optional<KeychainStatus> SimKeychain::takeFailure(Operation operation, KeychainInteraction interaction) {
    // Every call is counted, including those that then fail.
    ++calls_[operation];
    if (failAll_) {
        // failAll is checked before the lock, so no prompt is counted while it is set.
        return failAll_;
    }
    if (locked_) {
        if (interaction == KeychainInteraction::background) {
            // Background calls fail without a prompt and leave the keychain locked.
            return keychain_status::interactionNotAllowed;
        }
        ++promptsShown_;
        if (*locked_ == UnlockAnswer::dismiss) {
            // Dismissed: the prompt count still rose and the lock stays, so the next
            // user-requested call prompts again.
            return keychain_status::userCanceled;
        }
        // Unlocked: this call continues, and it can still hit a one-shot failure below.
        locked_.reset();
    }
    // At most one pending failure per operation; once used it is erased, so only that single call
    // fails.
    const auto found = nextFailures_.find(operation);
    if (found == nextFailures_.end()) {
        return std::nullopt;
    }
    const KeychainStatus status = found->second;
    nextFailures_.erase(found);
    return status;
}

KeychainStatus SimKeychain::add(const GenericPasswordQuery& query, const KeychainData& data,
                                KeychainAccessibility accessibility) {
    std::lock_guard lock(mutex_);
    if (auto failure = takeFailure(Operation::add, query.interaction)) {
        return *failure;
    }
    // try_emplace never overwrites, so a duplicate leaves the existing data and accessibility
    // untouched.
    const auto [position, inserted] = items_.try_emplace(keyOf(query), StoredItem{data, accessibility, false});
    return inserted ? keychain_status::success : keychain_status::duplicateItem;
}

KeychainCopyResult SimKeychain::copyData(const GenericPasswordQuery& query) {
    std::lock_guard lock(mutex_);
    if (auto failure = takeFailure(Operation::copy, query.interaction)) {
        return {*failure, std::nullopt};
    }
    const auto found = items_.find(keyOf(query));
    if (found == items_.end()) {
        return {keychain_status::itemNotFound, std::nullopt};
    }
    // Planted items answer success with no data.
    if (found->second.answersWithoutData) {
        return {keychain_status::success, std::nullopt};
    }
    return {keychain_status::success, found->second.data};
}

KeychainStatus SimKeychain::updateData(const GenericPasswordQuery& query, const KeychainData& data) {
    std::lock_guard lock(mutex_);
    if (auto failure = takeFailure(Operation::update, query.interaction)) {
        return *failure;
    }
    const auto found = items_.find(keyOf(query));
    if (found == items_.end()) {
        return keychain_status::itemNotFound;
    }
    // Accessibility is kept, and new data clears the planted no-data mark.
    found->second.data = data;
    found->second.answersWithoutData = false;
    return keychain_status::success;
}

KeychainStatus SimKeychain::remove(const GenericPasswordQuery& query) {
    std::lock_guard lock(mutex_);
    if (auto failure = takeFailure(Operation::remove, query.interaction)) {
        return *failure;
    }
    // Map erase returns 0 or 1.
    return items_.erase(keyOf(query)) == 1 ? keychain_status::success : keychain_status::itemNotFound;
}

std::optional<std::string> SimKeychain::statusMessage(KeychainStatus status) const {
    return keychainStatusMessage(status);
}

void SimKeychain::failNext(Operation operation, KeychainStatus status) {
    std::lock_guard lock(mutex_);
    // A second failNext for the same operation replaces the first; the two are not queued.
    nextFailures_[operation] = status;
}

void SimKeychain::failAll(std::optional<KeychainStatus> status) {
    std::lock_guard lock(mutex_);
    failAll_ = status;
}

void SimKeychain::lock(UnlockAnswer answer) {
    std::lock_guard lock(mutex_);
    locked_ = answer;
}

std::size_t SimKeychain::promptsShown() const {
    std::lock_guard lock(mutex_);
    return promptsShown_;
}

void SimKeychain::plantItemWithoutData(const GenericPasswordQuery& query) {
    std::lock_guard lock(mutex_);
    // Overwrites any existing item with empty data and afterFirstUnlock.
    items_[keyOf(query)] = StoredItem{{}, KeychainAccessibility::afterFirstUnlock, true};
}

std::optional<SimKeychain::StoredItem> SimKeychain::item(const GenericPasswordQuery& query) const {
    std::lock_guard lock(mutex_);
    const auto found = items_.find(keyOf(query));
    if (found == items_.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::size_t SimKeychain::callCount(Operation operation) const {
    std::lock_guard lock(mutex_);
    const auto found = calls_.find(operation);
    return found == calls_.end() ? 0 : found->second;
}

std::size_t SimKeychain::totalCalls() const {
    std::lock_guard lock(mutex_);
    std::size_t total = 0;
    // Sums across operations, failed calls included.
    for (const auto& [operation, count] : calls_) {
        total += count;
    }
    return total;
}

} // namespace orvane::platform::sim
