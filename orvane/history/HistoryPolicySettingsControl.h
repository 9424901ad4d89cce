#pragma once

#include "concurrency/Spawn.h"
#include "concurrency/Task.h"
#include "orvane/history/HistoryPolicyPreview.h"
#include "orvane/history/HistoryStoragePolicy.h"
#include "orvane/records/HistoryWriteLease.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

class DictationHistoryStore;
namespace concurrency {
class Executor;
} // namespace concurrency
namespace platform {
class Alerts;
struct AlertRequest;
} // namespace platform

// One line of a storage menu: a button with the policy it asks for, or an inactive line without one.
struct HistoryPolicyMenuItem {
    std::string title;
    std::optional<HistoryStoragePolicyV2> target;
    friend bool operator==(const HistoryPolicyMenuItem&, const HistoryPolicyMenuItem&) = default;
};

// One drop-down of the storage section (texts, audio or the archive cap). A choice becomes a target policy that the
// store previews; a loss is confirmed in an alert, then the store applies it under the lease taken at the click.
class HistoryPolicySettingsControl {
public:
    enum class Dimension { text, audio, quota };

    HistoryPolicySettingsControl(concurrency::Executor& main, DictationHistoryStore& store, platform::Alerts& alerts,
                                 Dimension dimension);
    HistoryPolicySettingsControl(const HistoryPolicySettingsControl&) = delete;
    HistoryPolicySettingsControl& operator=(const HistoryPolicySettingsControl&) = delete;
    ~HistoryPolicySettingsControl();

    Dimension dimension() const { return dimension_; }
    bool applying() const { return applying_; }
    bool disabled() const;
    std::string accessibilityIdentifier() const;
    std::string menuLabel() const;
    std::vector<HistoryPolicyMenuItem> menuItems() const;
    // Starts the preview, confirmation and apply of `target`, or drops a choice that changes nothing or comes while no
    // account is mounted.
    void requestChange(HistoryStoragePolicyV2 target);

    // The alert asking to confirm a change, from what the preview found.
    static platform::AlertRequest confirmationAlert(const HistoryStoragePolicyV2& current,
                                                    HistoryRetentionPolicy retention, HistoryStorageLimit storageLimit,
                                                    const HistoryStoragePolicyV2& target, std::int64_t textCount,
                                                    std::int64_t audioCount, std::int64_t bytes);
    // The alert that ends a failed change.
    static platform::AlertRequest failureAlert(std::exception_ptr error);

    void setChangeHandler(std::function<void()> handler) { onChange_ = std::move(handler); }

private:
    concurrency::Task<void> previewConfirmAndApply(std::weak_ptr<int> life, HistoryStoragePolicyV2 target,
                                                   HistoryWriteLease lease);
    void finish();

    concurrency::Executor& main_;
    DictationHistoryStore& store_;
    platform::Alerts& alerts_;
    Dimension dimension_;
    bool applying_ = false;
    concurrency::TaskHandle<void> task_;
    std::function<void()> onChange_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};

} // namespace orvane
