#pragma once

#include "platform/Geometry.h"
#include "platform/Menu.h"

#include <memory>
#include <optional>
#include <string>

namespace orvane::platform {

// What a status item shows: a named system symbol, or a letter drawn into a square. Either way a template image (the
// bar tints it), described for assistive technology.
struct StatusItemImage {
    std::optional<std::string> symbolName = {}; // none: the letter
    std::string letter = {};
    double pointSize = 0;
    bool semibold = false;
    Size size = {};
    bool isTemplate = true;
    std::string accessibilityDescription = {};

    friend bool operator==(const StatusItemImage&, const StatusItemImage&) = default;
};

// Where the button puts its image against its title; the status item shows its image only.
enum class StatusItemImagePosition { noImage, imageOnly, imageLeading, imageTrailing };

// What an item shows: what it was last given. An item without a button shows nothing of a button's (no image, the
// first position, no tooltip or label); its menu is kept all the same.
struct StatusItemAppearance {
    std::optional<StatusItemImage> image = {};
    StatusItemImagePosition imagePosition = StatusItemImagePosition::noImage;
    std::string toolTip = {};
    std::string accessibilityLabel = {};
    Menu menu = {};

    friend bool operator==(const StatusItemAppearance&, const StatusItemAppearance&) = default;
};

// One item of the system status bar (the menu bar's extras, the desktop's tray). It stays in the bar while the object
// lives; destroying it removes it. An item may come without a button: then nothing of it can be seen or clicked, and
// its owner treats the bar as having refused the item. Main thread only.
class StatusItem {
public:
    virtual ~StatusItem() = default;
    virtual bool hasButton() const = 0;
    virtual void setImage(StatusItemImage image) = 0;
    virtual void setImagePosition(StatusItemImagePosition position) = 0;
    virtual void setToolTip(std::string toolTip) = 0;
    virtual void setAccessibilityLabel(std::string label) = 0;
    // Replaces the menu that opens from the item; its items' actions go to their targets when chosen.
    virtual void setMenu(Menu menu) = 0;
    virtual StatusItemAppearance appearance() const = 0;
};

// The system status bar. Main thread only.
class StatusBar {
public:
    virtual ~StatusBar() = default;
    // A new item of square length.
    virtual std::unique_ptr<StatusItem> makeSquareItem() = 0;
};

} // namespace orvane::platform
