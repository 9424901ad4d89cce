#pragma once

#include "platform/StatusBar.h"

#include <memory>
#include <vector>

namespace orvane::platform::sim {

// The status bar as a test sees it: the items in it, what each shows, and a bar that hands out items without a button
// on demand. Items leave the bar when their owner destroys them.
class SimStatusBar final : public StatusBar {
public:
    // What one item shows now; shared with the item, so it outlives nothing it should not.
    struct Shown {
        bool hasButton = true;
        StatusItemImage image;
        std::string toolTip;
        std::string accessibilityLabel;
        Menu menu;
        int renders = 0; // calls that changed the image, tooltip, label or menu
    };

    std::unique_ptr<StatusItem> makeSquareItem() override;

    // Items made from now on come without a button (the bar refuses them).
    void setRefusesButtons(bool refuses) { refusesButtons_ = refuses; }
    // The items in the bar, oldest first.
    std::vector<std::shared_ptr<const Shown>> items() const;
    int madeCount() const { return made_; }

private:
    bool refusesButtons_ = false;
    int made_ = 0;
    std::vector<std::weak_ptr<Shown>> items_;
};

} // namespace orvane::platform::sim
