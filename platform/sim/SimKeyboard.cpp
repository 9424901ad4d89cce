/*
 * Synthetic key events are recorded on the desktop, kept in `posted_` when keeping is on, and
 * delivered through a zero-delay desktop schedule. `deliver` stamps the frontmost pid as the
 * target. When this application is frontmost, only its local monitors see the event, on a later
 * main-executor post. Otherwise the global monitors are posted the event (unless secure input
 * hides it), and accessibility plus the frontmost app's `onKeyEvent` react at once. Closures check
 * a weak pointer to `alive_`, so any that outlive the keyboard do nothing.
 */
#include "platform/sim/SimKeyboard.h"

#include "platform/sim/SimDesktop.h"

namespace orvane::platform::sim {

namespace {
// Marks an event with no slot in `posted_` (user-typed, or posted while keeping is off); the
// maximum size_t is never a valid index.
constexpr std::size_t kNotPosted = static_cast<std::size_t>(-1);
}

SimKeyboard::SimKeyboard(SimDesktop& desktop) : desktop_(desktop) {}

bool SimKeyboard::isSecureEventInputEnabled() const {
    desktop_.catchUp();
    // The scripted switch wins; otherwise input is secure only while a frontmost app exists and
    // secures the keyboard while frontmost.
    if (secureInput_)
        return true;
    auto front = desktop_.workspace().frontmostPid();
    auto* app = front ? desktop_.workspace().app(*front) : nullptr;
    return app && app->securesKeyboardWhileFrontmost;
}

std::uint64_t SimKeyboard::modifierFlagsState(KeyStateSource source) const {
    auto found = sourceFlags_.find(source);
    // A source reports its own flags only once `setSourceModifierFlags` has set them; until then
    // it reports the global flags.
    return found != sourceFlags_.end() ? found->second : modifierFlags_;
}

bool SimKeyboard::isKeyDown(KeyStateSource source, std::uint16_t keyCode) const {
    // Keys are tracked per source, so a key down in one source is not down in another.
    return keysDown_.contains({source, keyCode});
}

void SimKeyboard::setKeyDown(KeyStateSource source, std::uint16_t keyCode, bool down) {
    if (down)
        keysDown_.insert({source, keyCode});
    else
        keysDown_.erase({source, keyCode});
}

KeyPostResult SimKeyboard::post(const KeyEvent& event) {
    desktop_.record("keyboard.post", std::to_string(event.keyCode));
    // Each scripted failure consumes one post. Such a post is still recorded but neither kept nor
    // delivered; with `failPosts(2)`, the third post is delivered.
    if (failedPosts_ > 0) {
        --failedPosts_;
        return std::unexpected(postFailure_);
    }
    auto index = kNotPosted;
    // The index lets `deliver` write the target pid back into the kept copy.
    if (keepingPosted_) {
        posted_.push_back(event);
        index = posted_.size() - 1;
    }
    // Zero-delay scheduling means `post` returns before any delivery happens.
    desktop_.schedule(concurrency::Duration::zero(), [this, event, index] { deliver(event, index); });
    return {};
}

void SimKeyboard::userTypes(KeyEvent event) {
    // The same path as posted events, but nothing is written into `posted_`.
    desktop_.schedule(concurrency::Duration::zero(), [this, event] { deliver(event, kNotPosted); });
}

void SimKeyboard::userPressesKey(std::uint16_t keyCode, std::uint64_t flags) {
    // Two separate deliveries, key-down scheduled before key-up.
    userTypes(KeyEvent{.type = KeyEventType::keyDown, .keyCode = keyCode, .modifierFlags = flags});
    userTypes(KeyEvent{.type = KeyEventType::keyUp, .keyCode = keyCode, .modifierFlags = flags});
}

// The event reaches the world at once (the frontmost application reacts); this application's monitors see it on the
// main executor's next turn.
void SimKeyboard::deliver(KeyEvent event, std::size_t postedIndex) {
    auto front = desktop_.workspace().frontmostPid();
    // The target is 0 when no application is frontmost.
    event.targetPid = front.value_or(0);
    if (postedIndex != kNotPosted && postedIndex < posted_.size())
        posted_[postedIndex].targetPid = event.targetPid;
    auto alive = std::weak_ptr<bool>(alive_);
    // This application frontmost: only local monitors run; global monitors, accessibility and any
    // app reaction are skipped.
    if (front && *front == desktop_.ownPid()) {
        desktop_.post(concurrency::Duration::zero(), [this, alive, event] {
            if (alive.lock())
                runLocalMonitors(event);
        });
        return;
    }
    // Under secure input, only flagsChanged events still reach global monitors; they are emitted
    // on a later post, after the synchronous reactions below.
    if (!(isSecureEventInputEnabled() && event.type != KeyEventType::flagsChanged))
        desktop_.post(concurrency::Duration::zero(), [this, alive, event] {
            if (alive.lock())
                global_.emit(event);
        });
    if (!front)
        return;
    desktop_.accessibility().keyEventReached(*front, event);
    auto* app = desktop_.workspace().app(*front);
    // A terminated app, or one without a handler, does not react.
    if (app && !app->isTerminated && app->onKeyEvent)
        app->onKeyEvent(event);
}

// Local monitors run in registration order; one that swallows the event ends the chain.
void SimKeyboard::runLocalMonitors(const KeyEvent& event) {
    auto mask = keyEventMaskFor(event.type);
    std::optional<KeyEvent> current = event;
    // Handlers may add or remove monitors while the loop runs. The snapshot excludes newly added
    // ones, and the `contains` check skips ones already removed.
    auto snapshot = local_;
    for (auto& [id, monitor] : snapshot) {
        if (!current || !(monitor.mask & mask) || !local_.contains(id))
            continue;
        // A nullopt result swallows the event and every later monitor is skipped; otherwise the
        // possibly changed event goes on to the next monitor.
        current = monitor.handler(*current);
    }
}

std::optional<concurrency::Subscription> SimKeyboard::addGlobalMonitor(std::uint64_t mask, GlobalHandler handler) {
    desktop_.record("keyboard.addGlobalMonitor");
    // A refused call is still recorded, but no subscription is returned.
    if (refuseGlobal_)
        return std::nullopt;
    // Filtering by mask happens at emit time, per event.
    return global_.connect([mask, handler = std::move(handler)](const KeyEvent& event) {
        if (mask & keyEventMaskFor(event.type))
            handler(event);
    });
}

std::optional<concurrency::Subscription> SimKeyboard::addLocalMonitor(std::uint64_t mask, LocalHandler handler) {
    desktop_.record("keyboard.addLocalMonitor");
    if (refuseLocal_)
        return std::nullopt;
    // Ids only grow, so map order is registration order.
    auto id = nextLocalId_++;
    local_.emplace(id, LocalMonitor{mask, std::move(handler)});
    // Unsubscribing erases by id and is a no-op once the keyboard is gone.
    return concurrency::Subscription([this, id, alive = std::weak_ptr<bool>(alive_)] {
        if (alive.lock())
            local_.erase(id);
    });
}

} // namespace orvane::platform::sim
