#pragma once

#include "concurrency/Signal.h"
#include "platform/KeyboardEvents.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace orvane::platform::sim {

class SimDesktop;

// Synthetic key events and monitors. A posted event reaches the frontmost application on the main executor's next
// turn: this application's local monitors when it is frontmost, otherwise the global monitors and the frontmost
// application's reaction. With secure keyboard entry on, global monitors see no key-down or key-up.
class SimKeyboard final : public KeyboardEvents {
public:
    explicit SimKeyboard(SimDesktop& desktop);

    [[nodiscard]] KeyPostResult post(const KeyEvent& event) override;
    std::optional<concurrency::Subscription> addGlobalMonitor(std::uint64_t mask, GlobalHandler handler) override;
    std::optional<concurrency::Subscription> addLocalMonitor(std::uint64_t mask, LocalHandler handler) override;
    bool isSecureEventInputEnabled() const override;
    std::uint64_t currentModifierFlags() const override { return modifierFlags_; }
    std::uint64_t modifierFlagsState(KeyStateSource source) const override;
    bool isKeyDown(KeyStateSource source, std::uint16_t keyCode) const override;

    // Script.
    // The user presses a key (a real event, no tag): delivered as posted events are.
    void userTypes(KeyEvent event);
    // The user presses and releases `keyCode` with `flags` held.
    void userPressesKey(std::uint16_t keyCode, std::uint64_t flags = 0);
    void setSecureEventInput(bool enabled) { secureInput_ = enabled; }
    void setModifierFlags(std::uint64_t flags) { modifierFlags_ = flags; }
    // What one event-source state reports; until set, both report `setModifierFlags` and no key down.
    void setSourceModifierFlags(KeyStateSource source, std::uint64_t flags) { sourceFlags_[source] = flags; }
    void setKeyDown(KeyStateSource source, std::uint16_t keyCode, bool down);
    // The next `count` posts fail (no event source, or refused as `failure` says).
    void failPosts(int count, KeyPostFailure failure = KeyPostFailure::unavailable) {
        failedPosts_ = count;
        postFailure_ = failure;
    }
    void refuseGlobalMonitors(bool refuse) { refuseGlobal_ = refuse; }
    void refuseLocalMonitors(bool refuse) { refuseLocal_ = refuse; }

    // Events this application posted, in order, with their delivery target filled in once delivered; none while they
    // are not kept (a long run that reads none of them turns keeping off).
    const std::vector<KeyEvent>& postedEvents() const { return posted_; }
    void setKeepingPosted(bool keeping) { keepingPosted_ = keeping; }
    std::size_t globalMonitorCount() const { return global_.connectionCount(); }
    std::size_t localMonitorCount() const { return local_.size(); }

private:
    struct LocalMonitor {
        std::uint64_t mask;
        LocalHandler handler;
    };
    void deliver(KeyEvent event, std::size_t postedIndex);
    void runLocalMonitors(const KeyEvent& event);

    SimDesktop& desktop_;
    std::vector<KeyEvent> posted_;
    bool keepingPosted_ = true;
    concurrency::Signal<const KeyEvent&> global_;
    std::map<std::uint64_t, LocalMonitor> local_;
    std::uint64_t nextLocalId_ = 1;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool secureInput_ = false;
    std::uint64_t modifierFlags_ = 0;
    std::map<KeyStateSource, std::uint64_t> sourceFlags_;
    std::set<std::pair<KeyStateSource, std::uint16_t>> keysDown_;
    int failedPosts_ = 0;
    KeyPostFailure postFailure_ = KeyPostFailure::unavailable;
    bool refuseGlobal_ = false;
    bool refuseLocal_ = false;
};

} // namespace orvane::platform::sim
