/*
 * Picks the titlebar's paints by style: plain uses the caller's surface at both ends with no
 * bottom line; standard uses a titlebarTop-to-titlebarBottom gradient with a hairline.
 */
#include "orvane/hud/TavrinTitlebar.h"

namespace orvane {

TavrinTitlebar::Background TavrinTitlebar::background() const {
    if (style == TavrinTitlebarStyle::plain)
        return {surface, surface};
    return {TavrinPaint::of(TavrinColorToken::titlebarTop), TavrinPaint::of(TavrinColorToken::titlebarBottom)};
}

TavrinPaint TavrinTitlebar::bottomLine() const {
    return style == TavrinTitlebarStyle::standard ? TavrinPaint::of(TavrinColorToken::hairline) : TavrinPaint::clear();
}

} // namespace orvane
