#pragma once

#include "platform/linux/atspi/AtspiStates.h"

#include <atspi/atspi-constants.h>

#include <string_view>

namespace orvane::platform::linux_host {

// The port's role and subrole of an AT-SPI element (an empty subrole: it has none).
struct AXRoleNames {
    std::string_view role;
    std::string_view subrole;
    friend bool operator==(const AXRoleNames&, const AXRoleNames&) = default;
};

// The one mapping from AT-SPI roles and states to the port's roles. Single-line text (GTK's entries: "text") is a
// text field, multi-line text (text views, terminals, text documents) a text area, password text a text field with
// the secure subrole, web documents web areas, frames and dialogs windows; an editable element that has no text role
// of its own (a content-editable section, an editable paragraph) is a text area or field by its line state.
AXRoleNames axRoleNamesOf(AtspiRole role, const AtspiStates& states);

// Roles of top-level windows: what an application's windows and an element's window are.
bool isAtspiWindowRole(AtspiRole role);

// Password text: its text reads as bullets, and the port reports it as a secure field.
inline bool isAtspiSecureRole(AtspiRole role) {
    return role == ATSPI_ROLE_PASSWORD_TEXT;
}

} // namespace orvane::platform::linux_host
