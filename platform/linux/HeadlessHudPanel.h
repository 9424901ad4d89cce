#pragma once

#include "platform/HudPanel.h"

namespace orvane::platform::linux_host {

// The HUD panel without a window server: nothing is drawn and no one can click, so the panel is never key and no
// monitor ever runs. It keeps its frame and its settings, and records whether it counts as ordered in, so that the
// HUD runs unchanged on a machine without a display.
class HeadlessHudPanel final : public HudPanel {
public:
    // Nothing is drawn without a display: the content is kept, never shown.
    void setContent(WindowContent content) override { content_ = std::move(content); }
    Rect frame() const override { return frame_; }
    void setContentSize(Size size) override { frame_.size = size; }
    void setFrameOrigin(Point origin) override { frame_.origin = origin; }

    bool isVisible() const override { return visible_; }
    void orderFrontRegardless() override { visible_ = true; }
    void orderOut() override { visible_ = false; }

    bool isKeyWindow() const override { return false; }
    void makeKeyAndOrderFront() override { visible_ = true; }
    bool mayBecomeKey() const override { return mayBecomeKey_; }
    void setMayBecomeKey(bool mayBecomeKey) override { mayBecomeKey_ = mayBecomeKey; }

    bool ignoresMouseEvents() const override { return ignoresMouseEvents_; }
    void setIgnoresMouseEvents(bool ignores) override { ignoresMouseEvents_ = ignores; }

    bool hasShadow() const override { return hasShadow_; }
    void setHasShadow(bool hasShadow) override { hasShadow_ = hasShadow; }
    void invalidateShadow() override {}

    double contentCornerRadius() const override { return cornerRadius_; }
    bool contentClipsToBounds() const override { return clipsToBounds_; }
    void setContentCorners(double radius, bool clipsToBounds) override {
        cornerRadius_ = radius;
        clipsToBounds_ = clipsToBounds;
    }

    void display() override {}

    concurrency::Subscription addLocalMouseDownMonitor(MouseDownMonitor) override { return {}; }

private:
    WindowContent content_;
    Rect frame_;
    bool visible_ = false;
    bool mayBecomeKey_ = true;
    bool ignoresMouseEvents_ = true;
    bool hasShadow_ = false;
    double cornerRadius_ = 0;
    bool clipsToBounds_ = false;
};

} // namespace orvane::platform::linux_host
