#pragma once

// What a private X display shows, read from the server on a connection of the test's own: the screen's pixels (what a
// user sees, as the server composes it), where a window is and the shapes it has (the SHAPE extension); and a plain
// window of one colour that the test puts under another, which counts the clicks that reach it.

#include "tests/support/XvfbDisplay.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct xcb_connection_t;

namespace orvane::testsupport {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool contains(int pointX, int pointY) const {
        return pointX >= x && pointX < x + width && pointY >= y && pointY < y + height;
    }
    bool operator==(const ScreenRect&) const = default;
};

// Pixels of the screen as 0xRRGGBB, row by row, over `area` (in the screen's coordinates).
struct ScreenPicture {
    ScreenRect area;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>((y - area.y) * area.width + (x - area.x))];
    }
};

class X11ScreenInspector {
public:
    enum class ShapeKind { bounding, input };

    [[nodiscard]] static std::expected<std::unique_ptr<X11ScreenInspector>, std::string>
    connect(const XvfbDisplay& display);
    ~X11ScreenInspector();
    X11ScreenInspector(const X11ScreenInspector&) = delete;
    X11ScreenInspector& operator=(const X11ScreenInspector&) = delete;

    ScreenRect screen() const;
    // What the screen shows over `area`, cut to the screen.
    ScreenPicture picture(ScreenRect area);
    // The top-level windows named so (WM_NAME, in whichever encoding) that are on screen.
    std::vector<std::uint32_t> mappedWindowsNamed(const std::string& name);
    // Where a window is on the screen; none once it is gone.
    std::optional<ScreenRect> placeOnScreen(std::uint32_t window);
    // Whether the window has a bounding shape of its own (not the whole window); none once it is gone.
    std::optional<bool> hasBoundingShape(std::uint32_t window);
    // The rectangles of the window's shape of that kind, in its own coordinates, as the server gives them: the whole
    // window where it was never shaped. None once it is gone.
    std::optional<std::vector<ScreenRect>> shape(std::uint32_t window, ShapeKind kind);

    // Shows a window of the colour `rgb` (0xRRGGBB) over `area`, which the window manager leaves alone, right below
    // `sibling` in the stacking order; its id.
    std::uint32_t showColourBelow(std::uint32_t sibling, ScreenRect area, std::uint32_t rgb);
    // How many mouse-button presses have reached the windows shown by `showColourBelow` so far.
    int pressesReceived();

private:
    X11ScreenInspector() = default;

    xcb_connection_t* connection_ = nullptr;
    std::uint32_t root_ = 0;
    ScreenRect screen_;
    std::vector<std::uint32_t> shown_;
    int presses_ = 0;
};

} // namespace orvane::testsupport
