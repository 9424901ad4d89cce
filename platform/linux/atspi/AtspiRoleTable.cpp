/*
 * Maps an AT-SPI role and the element's state set to the port's role and subrole names by scanning
 * a fixed table in order, taking the first row whose role matches and whose required state, if
 * any, is set. Roles with no row become AXUnknown with no subrole. After the table, a container
 * result carrying the editable state is turned into a text role by its line state.
 * isAtspiWindowRole is a separate switch over exactly the seven roles the table maps to AXWindow,
 * so a new window role needs adding in both places.
 */
#include "platform/linux/atspi/AtspiRoleTable.h"

#include <array>

namespace orvane::platform::linux_host {

namespace {

// One row: an AT-SPI role, a state the element must have (INVALID: any), and the port's role and subrole. Rows are
// read in order and the first that matches wins, so a role's state-specific rows come before its general one.
struct RoleTableRow {
    // Compared for equality with the element's role.
    AtspiRole atspiRole;
    // A state the element must have for the row to apply; kAnyState means no state is required.
    AtspiStateType state;
    // Views of string literals, so names returned from the table stay valid for the whole program.
    std::string_view role;
    // Empty when the port's role has no subrole.
    std::string_view subrole;
};

// Tested before calling has, so the state set is never asked about this value.
constexpr auto kAnyState = ATSPI_STATE_INVALID;

// For text and entry roles the MULTI_LINE row precedes the general one: a text element with
// MULTI_LINE reads AXTextArea, without it AXTextField. A later row for a role already matched by
// an earlier unconditional row would never be reached.
constexpr std::array kRoleTable = {
    // Applications and windows.
    RoleTableRow{ATSPI_ROLE_APPLICATION, kAnyState, "AXApplication", ""},
    RoleTableRow{ATSPI_ROLE_FRAME, kAnyState, "AXWindow", "AXStandardWindow"},
    RoleTableRow{ATSPI_ROLE_WINDOW, kAnyState, "AXWindow", "AXStandardWindow"},
    RoleTableRow{ATSPI_ROLE_DIALOG, kAnyState, "AXWindow", "AXDialog"},
    RoleTableRow{ATSPI_ROLE_ALERT, kAnyState, "AXWindow", "AXDialog"},
    RoleTableRow{ATSPI_ROLE_FILE_CHOOSER, kAnyState, "AXWindow", "AXDialog"},
    RoleTableRow{ATSPI_ROLE_COLOR_CHOOSER, kAnyState, "AXWindow", "AXDialog"},
    RoleTableRow{ATSPI_ROLE_FONT_CHOOSER, kAnyState, "AXWindow", "AXDialog"},
    // Text.
    RoleTableRow{ATSPI_ROLE_PASSWORD_TEXT, kAnyState, "AXTextField", "AXSecureTextField"},
    RoleTableRow{ATSPI_ROLE_TEXT, ATSPI_STATE_MULTI_LINE, "AXTextArea", ""},
    RoleTableRow{ATSPI_ROLE_TEXT, kAnyState, "AXTextField", ""},
    RoleTableRow{ATSPI_ROLE_ENTRY, ATSPI_STATE_MULTI_LINE, "AXTextArea", ""},
    RoleTableRow{ATSPI_ROLE_ENTRY, kAnyState, "AXTextField", ""},
    RoleTableRow{ATSPI_ROLE_EDITBAR, kAnyState, "AXTextField", ""},
    RoleTableRow{ATSPI_ROLE_TERMINAL, kAnyState, "AXTextArea", ""},
    RoleTableRow{ATSPI_ROLE_DOCUMENT_TEXT, kAnyState, "AXTextArea", ""},
    RoleTableRow{ATSPI_ROLE_DOCUMENT_EMAIL, kAnyState, "AXTextArea", ""},
    RoleTableRow{ATSPI_ROLE_AUTOCOMPLETE, kAnyState, "AXComboBox", ""},
    RoleTableRow{ATSPI_ROLE_COMBO_BOX, kAnyState, "AXComboBox", ""},
    RoleTableRow{ATSPI_ROLE_SPIN_BUTTON, kAnyState, "AXIncrementor", ""},
    // Documents and web content.
    RoleTableRow{ATSPI_ROLE_DOCUMENT_WEB, kAnyState, "AXWebArea", ""},
    RoleTableRow{ATSPI_ROLE_DOCUMENT_FRAME, kAnyState, "AXWebArea", ""},
    RoleTableRow{ATSPI_ROLE_DOCUMENT_SPREADSHEET, kAnyState, "AXGroup", ""},
    RoleTableRow{ATSPI_ROLE_DOCUMENT_PRESENTATION, kAnyState, "AXGroup", ""},
    RoleTableRow{ATSPI_ROLE_LINK, kAnyState, "AXLink", ""},
    RoleTableRow{ATSPI_ROLE_HEADING, kAnyState, "AXHeading", ""},
    // Buttons and controls.
    RoleTableRow{ATSPI_ROLE_PUSH_BUTTON, kAnyState, "AXButton", ""},
    RoleTableRow{ATSPI_ROLE_PUSH_BUTTON_MENU, kAnyState, "AXMenuButton", ""},
    RoleTableRow{ATSPI_ROLE_TOGGLE_BUTTON, kAnyState, "AXCheckBox", "AXToggle"},
    RoleTableRow{ATSPI_ROLE_CHECK_BOX, kAnyState, "AXCheckBox", ""},
    RoleTableRow{ATSPI_ROLE_RADIO_BUTTON, kAnyState, "AXRadioButton", ""},
    RoleTableRow{ATSPI_ROLE_SLIDER, kAnyState, "AXSlider", ""},
    RoleTableRow{ATSPI_ROLE_PROGRESS_BAR, kAnyState, "AXProgressIndicator", ""},
    RoleTableRow{ATSPI_ROLE_SCROLL_BAR, kAnyState, "AXScrollBar", ""},
    // Menus.
    RoleTableRow{ATSPI_ROLE_MENU_BAR, kAnyState, "AXMenuBar", ""},
    RoleTableRow{ATSPI_ROLE_MENU, kAnyState, "AXMenu", ""},
    RoleTableRow{ATSPI_ROLE_POPUP_MENU, kAnyState, "AXMenu", ""},
    RoleTableRow{ATSPI_ROLE_MENU_ITEM, kAnyState, "AXMenuItem", ""},
    RoleTableRow{ATSPI_ROLE_CHECK_MENU_ITEM, kAnyState, "AXMenuItem", ""},
    RoleTableRow{ATSPI_ROLE_RADIO_MENU_ITEM, kAnyState, "AXMenuItem", ""},
    RoleTableRow{ATSPI_ROLE_TEAROFF_MENU_ITEM, kAnyState, "AXMenuItem", ""},
    // Static content, lists and tables.
    RoleTableRow{ATSPI_ROLE_LABEL, kAnyState, "AXStaticText", ""},
    RoleTableRow{ATSPI_ROLE_STATIC, kAnyState, "AXStaticText", ""},
    RoleTableRow{ATSPI_ROLE_CAPTION, kAnyState, "AXStaticText", ""},
    RoleTableRow{ATSPI_ROLE_IMAGE, kAnyState, "AXImage", ""},
    RoleTableRow{ATSPI_ROLE_ICON, kAnyState, "AXImage", ""},
    RoleTableRow{ATSPI_ROLE_LIST, kAnyState, "AXList", ""},
    RoleTableRow{ATSPI_ROLE_LIST_BOX, kAnyState, "AXList", ""},
    RoleTableRow{ATSPI_ROLE_TABLE, kAnyState, "AXTable", ""},
    RoleTableRow{ATSPI_ROLE_TREE_TABLE, kAnyState, "AXOutline", ""},
    RoleTableRow{ATSPI_ROLE_TREE, kAnyState, "AXOutline", ""},
    RoleTableRow{ATSPI_ROLE_TABLE_ROW, kAnyState, "AXRow", ""},
    RoleTableRow{ATSPI_ROLE_TREE_ITEM, kAnyState, "AXRow", ""},
    RoleTableRow{ATSPI_ROLE_TABLE_CELL, kAnyState, "AXCell", ""},
    // Containers.
    RoleTableRow{ATSPI_ROLE_SCROLL_PANE, kAnyState, "AXScrollArea", ""},
    RoleTableRow{ATSPI_ROLE_SPLIT_PANE, kAnyState, "AXSplitGroup", ""},
    RoleTableRow{ATSPI_ROLE_PAGE_TAB_LIST, kAnyState, "AXTabGroup", ""},
    RoleTableRow{ATSPI_ROLE_TOOL_BAR, kAnyState, "AXToolbar", ""},
    RoleTableRow{ATSPI_ROLE_STATUS_BAR, kAnyState, "AXGroup", ""},
    RoleTableRow{ATSPI_ROLE_FILLER, kAnyState, "AXGroup", ""},
    RoleTableRow{ATSPI_ROLE_PANEL, kAnyState, "AXGroup", ""},
    RoleTableRow{ATSPI_ROLE_SECTION, kAnyState, "AXGroup", ""},
    RoleTableRow{ATSPI_ROLE_PARAGRAPH, kAnyState, "AXGroup", ""},
    RoleTableRow{ATSPI_ROLE_GROUPING, kAnyState, "AXGroup", ""},
    RoleTableRow{ATSPI_ROLE_FORM, kAnyState, "AXGroup", ""},
    RoleTableRow{ATSPI_ROLE_LANDMARK, kAnyState, "AXGroup", ""},
    RoleTableRow{ATSPI_ROLE_ARTICLE, kAnyState, "AXGroup", ""},
    RoleTableRow{ATSPI_ROLE_BLOCK_QUOTE, kAnyState, "AXGroup", ""},
    RoleTableRow{ATSPI_ROLE_PAGE_TAB, kAnyState, "AXRadioButton", "AXTabButton"},
    RoleTableRow{ATSPI_ROLE_VIEWPORT, kAnyState, "AXGroup", ""},
};

// Roles that never hold typed text themselves; with the editable state they do (content-editable regions).
bool roleTableIsContainer(std::string_view role) {
    // AXUnknown counts too, so an editable element whose role has no row also becomes text.
    return role == "AXGroup" || role == "AXUnknown";
}

} // namespace

AXRoleNames axRoleNamesOf(AtspiRole role, const AtspiStates& states) {
    // Kept when no row matches the role.
    AXRoleNames names{"AXUnknown", ""};
    for (const auto& row : kRoleTable) {
        // States beyond bit 63 are never set in AtspiStates, so a row requiring one would never
        // match.
        if (row.atspiRole == role && (row.state == kAnyState || states.has(row.state))) {
            names = {row.role, row.subrole};
            break;
        }
    }
    // This step uses SINGLE_LINE while the table's rows use MULTI_LINE: an editable section with
    // SINGLE_LINE becomes AXTextField, one with neither state AXTextArea, and any subrole is
    // dropped.
    if (roleTableIsContainer(names.role) && states.has(ATSPI_STATE_EDITABLE))
        return {states.has(ATSPI_STATE_SINGLE_LINE) ? "AXTextField" : "AXTextArea", ""};
    return names;
}

bool isAtspiWindowRole(AtspiRole role) {
    // Must list the same roles as the table's AXWindow rows; the subrole does not matter here.
    switch (role) {
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
    case ATSPI_ROLE_COLOR_CHOOSER:
    case ATSPI_ROLE_FONT_CHOOSER:
        return true;
    default:
        return false;
    }
}

} // namespace orvane::platform::linux_host
