#pragma once

#include "platform/HudPanel.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace orvane::platform::sim {

// Where a scripted click ended.
struct SimHudClick {
    // The panel was in front and took clicks, so the application received the event.
    bool reachedApplication = false;
    // A monitor took it; otherwise the window below the pointer got it.
    bool consumed = false;
};

// The HUD panel as a record of its window state. A script clicks into it (or into another window of the application)
// and sees what the monitors did; counters let a test see re-orderings that leave the state as it was.
class SimHudPanel final : public HudPanel {
public:
    SimHudPanel();
    ~SimHudPanel() override;

    void setContent(WindowContent content) override { content_ = std::move(content); }
    // What the panel was given to show.
    const WindowContent& content() const { return content_; }
    Rect frame() const override { return frame_; }
    void setContentSize(Size size) override { frame_.size = size; }
    void setFrameOrigin(Point origin) override { frame_.origin = origin; }

    bool isVisible() const override { return visible_; }
    void orderFrontRegardless() override;
    void orderOut() override;

    bool isKeyWindow() const override { return key_; }
    void makeKeyAndOrderFront() override;
    bool mayBecomeKey() const override { return mayBecomeKey_; }
    void setMayBecomeKey(bool mayBecomeKey) override { mayBecomeKey_ = mayBecomeKey; }

    bool ignoresMouseEvents() const override { return ignoresMouseEvents_; }
    void setIgnoresMouseEvents(bool ignores) override { ignoresMouseEvents_ = ignores; }

    bool hasShadow() const override { return hasShadow_; }
    void setHasShadow(bool hasShadow) override { hasShadow_ = hasShadow; }
    void invalidateShadow() override { ++shadowInvalidations_; }

    double contentCornerRadius() const override { return cornerRadius_; }
    bool contentClipsToBounds() const override { return clipsToBounds_; }
    void setContentCorners(double radius, bool clipsToBounds) override;

    void display() override { ++displays_; }

    concurrency::Subscription addLocalMouseDownMonitor(MouseDownMonitor monitor) override;

    // A left mouse-down at `locationInWindow` (panel coordinates, bottom-left origin).
    SimHudClick click(Point locationInWindow);
    // A left mouse-down in another window of the application: monitors see it with `inPanel` false.
    SimHudClick clickOtherWindow(Point locationInWindow);
    // Another window of the application became key (the user clicked one): the panel is key no more.
    void resignKey() { key_ = false; }

    std::size_t orderFrontCount() const { return orderFronts_; }
    std::size_t orderOutCount() const { return orderOuts_; }
    std::size_t displayCount() const { return displays_; }
    std::size_t shadowInvalidationCount() const { return shadowInvalidations_; }
    std::size_t monitorCount() const;

private:
    WindowContent content_;
    struct Monitors;
    SimHudClick deliver(const HudMouseDown& event);

    Rect frame_;
    bool visible_ = false;
    bool key_ = false;
    bool mayBecomeKey_ = true;
    bool ignoresMouseEvents_ = true;
    bool hasShadow_ = false;
    double cornerRadius_ = 0;
    bool clipsToBounds_ = false;
    std::size_t orderFronts_ = 0;
    std::size_t orderOuts_ = 0;
    std::size_t displays_ = 0;
    std::size_t shadowInvalidations_ = 0;
    std::shared_ptr<Monitors> monitors_;
};

} // namespace orvane::platform::sim
