/*
 * Checks how an AT-SPI role together with its state set picks the port's role and subrole names,
 * which roles count as windows or secure fields, and how AtspiStates reads the bus's two 32-bit
 * state words.
 */
#include "platform/linux/atspi/AtspiRoleTable.h"

#include <gtest/gtest.h>

namespace orvane::platform::linux_host {
namespace {

TEST(AtspiRoleTable, MapsEachKindOfElementToThePortsRole) {
    struct Case {
        AtspiRole role;
        AtspiStates states;
        AXRoleNames expected;
    };
    // Each case pairs a role and its states with the expected role and subrole, an empty subrole
    // meaning none. One role can map differently by state: text is a field when single-line and an
    // area when multi-line, and a redundant object is AXUnknown unless it is editable, when it
    // becomes AXTextArea.
    const Case cases[] = {
        // GTK 3: entries are "text" with the single-line state, text views "text" with the multi-line one.
        {ATSPI_ROLE_TEXT, {ATSPI_STATE_EDITABLE, ATSPI_STATE_SINGLE_LINE}, {"AXTextField", ""}},
        {ATSPI_ROLE_TEXT, {ATSPI_STATE_EDITABLE, ATSPI_STATE_MULTI_LINE}, {"AXTextArea", ""}},
        {ATSPI_ROLE_PASSWORD_TEXT,
         {ATSPI_STATE_EDITABLE, ATSPI_STATE_SINGLE_LINE},
         {"AXTextField", "AXSecureTextField"}},
        {ATSPI_ROLE_ENTRY, {ATSPI_STATE_MULTI_LINE}, {"AXTextArea", ""}},
        {ATSPI_ROLE_ENTRY, {}, {"AXTextField", ""}},
        {ATSPI_ROLE_TERMINAL, {}, {"AXTextArea", ""}},
        {ATSPI_ROLE_DOCUMENT_WEB, {}, {"AXWebArea", ""}},
        {ATSPI_ROLE_DOCUMENT_TEXT, {ATSPI_STATE_EDITABLE}, {"AXTextArea", ""}},
        {ATSPI_ROLE_PUSH_BUTTON, {}, {"AXButton", ""}},
        {ATSPI_ROLE_MENU_ITEM, {}, {"AXMenuItem", ""}},
        {ATSPI_ROLE_MENU, {}, {"AXMenu", ""}},
        {ATSPI_ROLE_FRAME, {ATSPI_STATE_ACTIVE}, {"AXWindow", "AXStandardWindow"}},
        {ATSPI_ROLE_DIALOG, {}, {"AXWindow", "AXDialog"}},
        {ATSPI_ROLE_APPLICATION, {}, {"AXApplication", ""}},
        {ATSPI_ROLE_FILLER, {}, {"AXGroup", ""}},
        // Content-editable regions: the editable state makes a container typed text.
        {ATSPI_ROLE_SECTION, {ATSPI_STATE_EDITABLE, ATSPI_STATE_MULTI_LINE}, {"AXTextArea", ""}},
        {ATSPI_ROLE_PARAGRAPH, {ATSPI_STATE_EDITABLE, ATSPI_STATE_SINGLE_LINE}, {"AXTextField", ""}},
        {ATSPI_ROLE_REDUNDANT_OBJECT, {}, {"AXUnknown", ""}},
        {ATSPI_ROLE_REDUNDANT_OBJECT, {ATSPI_STATE_EDITABLE}, {"AXTextArea", ""}},
    };
    for (const auto& [role, states, expected] : cases)
        EXPECT_EQ(axRoleNamesOf(role, states), expected) << role;
}

TEST(AtspiRoleTable, WindowsAndSecureFieldsAreTheirOwnKinds) {
    EXPECT_TRUE(isAtspiWindowRole(ATSPI_ROLE_FRAME));
    EXPECT_TRUE(isAtspiWindowRole(ATSPI_ROLE_DIALOG));
    EXPECT_FALSE(isAtspiWindowRole(ATSPI_ROLE_APPLICATION));
    EXPECT_FALSE(isAtspiWindowRole(ATSPI_ROLE_FILLER));
    EXPECT_TRUE(isAtspiSecureRole(ATSPI_ROLE_PASSWORD_TEXT));
    EXPECT_FALSE(isAtspiSecureRole(ATSPI_ROLE_TEXT));
}

TEST(AtspiStates, ReadsBothWordsOfTheBusStateSet) {
    // FOCUSED lies in the first word; READ_ONLY lies in the second, so its bit is shifted by its
    // number minus 32, and has must find both.
    const auto states = AtspiStates::fromWords(1u << ATSPI_STATE_FOCUSED, 1u << (ATSPI_STATE_READ_ONLY - 32));
    EXPECT_TRUE(states.has(ATSPI_STATE_FOCUSED));
    EXPECT_TRUE(states.has(ATSPI_STATE_READ_ONLY));
    EXPECT_FALSE(states.has(ATSPI_STATE_EDITABLE));
}

} // namespace
} // namespace orvane::platform::linux_host
