/*
 * Adapts the history store to the History host's source by forwarding both calls to the store. The
 * store is held by reference, so it must outlive this adapter.
 */
#pragma once

#include "orvane/history/DictationHistoryStore.h"
#include "orvane/settings/SettingsHistorySource.h"

namespace orvane {

// The History host's source over the history store. Main thread only.
class StoreSettingsHistorySource final : public SettingsHistorySource {
public:
    explicit StoreSettingsHistorySource(const DictationHistoryStore& store) : store_(store) {}

    std::optional<std::string> mountedNamespaceDirectoryName() const override {
        return store_.namespaceDirectoryName();
    }
    concurrency::Subscription onObjectWillChange(std::function<void()> observer) const override {
        return store_.published().onObjectWillChange(std::move(observer));
    }

private:
    const DictationHistoryStore& store_;
};

} // namespace orvane
