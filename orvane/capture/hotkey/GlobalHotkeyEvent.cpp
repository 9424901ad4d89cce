/*
 * Gives each GlobalHotkeyEvent kind its wire name. A value outside the enum falls back to
 * "pressed".
 */
#include "orvane/capture/hotkey/GlobalHotkeyEvent.h"

namespace orvane {

std::string_view globalHotkeyEventKindName(GlobalHotkeyEvent::Kind kind) {
    switch (kind) {
    case GlobalHotkeyEvent::Kind::pressed:
        return "pressed";
    case GlobalHotkeyEvent::Kind::released:
        return "released";
    case GlobalHotkeyEvent::Kind::cancelRequested:
        return "cancelRequested";
    }
    return "pressed";
}

} // namespace orvane
