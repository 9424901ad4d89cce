import QtQuick
import Orvane
import "../kit"

// The Text page ("Текст", compact): the introduction, the mode cards with their caption and note (absent for the
// models that edit on their own), the style section (greeting sign, quotes, lower case) and the live example. The
// menus' popovers are drawn in the page's overlay, over the cards that would clip them.
//
// API:
//   model: a SettingsTextPageAdapter
// Object names: settingsTextPage…: Introduction, ModeBlock, ModeCard<i> (Title, Description, Symbol), ModeNote,
// StyleSection, GreetingMenu, QuotesMenu, Lowercase, GreetingPopover, QuotesPopover, ExampleSection, Spoken,
// ResultHeader, "settings-text-style-example", HiddenResult, Legend.
Item {
    id: page
    required property QtObject model
    objectName: "settingsTextPage"

    // Adaptive columns at least `least` wide, `gap` apart, filling `width`.
    function columns(width, least, gap) {
        return Math.max(1, Math.floor((width + gap) / (least + gap)))
    }
    function columnWidth(width, least, gap) {
        const count = columns(width, least, gap)
        return (width - (count - 1) * gap) / count
    }
    // Where `item` lies in the page: the sum of its ancestors' offsets, read in a binding so that the popover follows
    // every layout and scroll that moves its button.
    function offsetInPage(item) {
        let x = 0
        let y = 0
        for (let at = item; at && at !== page; at = at.parent) {
            x += at.x
            y += at.y
        }
        return Qt.point(x, y)
    }

    // One row of the style section: the title and caption on the left, the control on the right; inset 14 across and
    // 8 down, at least 40 high.
    component StyleRow: Item {
        id: styleRow
        property string title
        property string caption
        default property alias control: controlBox.data
        width: parent ? parent.width : implicitWidth
        height: Math.max(40, Math.max(labels.implicitHeight, controlBox.height) + 16)
        Column {
            id: labels
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            width: styleRow.width - 28 - controlBox.width - 14
            spacing: 2
            Text {
                width: parent.width
                text: styleRow.title
                color: theme.palette.textPrimary
                font.family: theme.fontFamily
                font.pixelSize: 13
                font.weight: Font.DemiBold
                wrapMode: Text.Wrap
            }
            Text {
                width: parent.width
                text: styleRow.caption
                color: theme.palette.textSecondary
                font.family: theme.fontFamily
                font.pixelSize: 11
                wrapMode: Text.Wrap
            }
        }
        Item {
            id: controlBox
            anchors.right: parent.right
            anchors.rightMargin: 14
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }
    component Divider: Rectangle {
        x: 16
        width: parent ? parent.width - 16 : 0
        height: 0.5
        color: theme.palette.divider
    }

    SettingsPage {
        id: frame
        objectName: "settingsTextPageFrame"
        anchors.fill: parent
        title: page.model.texts.title
        compact: true
        spacing: 18

        Text {
            objectName: "settingsTextPageIntroduction"
            width: parent.width
            text: page.model.texts.introduction
            color: theme.palette.textSecondary
            font.family: theme.fontFamily
            font.pixelSize: 13
            wrapMode: Text.Wrap
        }

        Column {
            id: modeBlock
            objectName: "settingsTextPageModeBlock"
            width: parent.width
            spacing: 8
            visible: page.model.showsModeBlock

            Text {
                x: 16
                width: parent.width - 32
                text: page.model.texts.modeCaption
                color: theme.palette.captionText
                font.family: theme.fontFamily
                font.pixelSize: 12 // 11.75 points, in whole pixels
                font.weight: Font.DemiBold
                font.letterSpacing: 0.08
            }
            Flow {
                id: cards
                width: parent.width
                spacing: 12
                readonly property real cardWidth: page.columnWidth(width, 185, 12)
                Repeater {
                    model: page.model.modeCards.length
                    Rectangle {
                        id: card
                        required property int index
                        readonly property var entry: page.model.modeCards[index] !== undefined
                                                     ? page.model.modeCards[index] : ({
                            "title": "", "description": "", "selected": false, "focused": false,
                            "symbol": "circle", "symbolColor": "textTertiary", "borderColor": "border",
                            "borderWidth": 0.5, "accessibilityValue": ""
                        })
                        objectName: "settingsTextPageModeCard" + index
                        width: cards.cardWidth
                        height: 96
                        radius: 10
                        color: theme.palette.cardBackground
                        border.color: theme.palette[entry.borderColor]
                        border.width: entry.borderWidth
                        activeFocusOnTab: true
                        Accessible.role: Accessible.Button
                        Accessible.name: entry.title
                        Accessible.description: entry.description
                        // Leaving the page takes the focus from the card, so none holds it on the way back.
                        readonly property bool pageShown: page.visible
                        onPageShownChanged: if (!pageShown) card.focus = false
                        onActiveFocusChanged: {
                            if (activeFocus)
                                page.model.focusModeCard(index)
                            else if (entry.focused)
                                page.model.focusModeCard(-1)
                        }
                        Keys.onReturnPressed: (event) => {
                            page.model.pressReturn(event.modifiers !== Qt.NoModifier)
                            event.accepted = true
                        }

                        Column {
                            x: 12
                            y: 12
                            width: card.width - 24
                            spacing: 6
                            Row {
                                spacing: 6
                                Symbol {
                                    objectName: card.objectName + "Symbol"
                                    y: 2
                                    size: 14
                                    name: card.entry.symbol
                                    color: theme.palette[card.entry.symbolColor]
                                }
                                Text {
                                    objectName: card.objectName + "Title"
                                    height: 18
                                    verticalAlignment: Text.AlignVCenter
                                    text: card.entry.title
                                    color: theme.palette.textPrimary
                                    font.family: theme.fontFamily
                                    font.pixelSize: 14
                                    font.weight: Font.DemiBold
                                }
                            }
                            Text {
                                objectName: card.objectName + "Description"
                                width: parent.width
                                text: card.entry.description
                                color: theme.palette.textSecondary
                                font.family: theme.fontFamily
                                font.pixelSize: 12
                                wrapMode: Text.Wrap
                            }
                        }
                        MouseArea {
                            anchors.fill: parent
                            onClicked: page.model.clickModeCard(card.index)
                        }
                    }
                }
            }
            Text {
                objectName: "settingsTextPageModeNote"
                width: parent.width
                text: page.model.texts.modeNote
                color: theme.palette.textSecondary
                font.family: theme.fontFamily
                font.pixelSize: 12
                wrapMode: Text.Wrap
            }
        }

        SettingsSection {
            objectName: "settingsTextPageStyleSection"
            title: page.model.texts.styleSection

            StyleRow {
                title: page.model.texts.greetingTitle
                caption: page.model.texts.greetingCaption
                TavrinTextChoiceMenu {
                    id: greetingButton
                    objectName: "settingsTextPageGreetingMenu"
                    menu: page.model.greetingMenu
                    onClicked: page.model.clickMenuButton("greeting")
                }
            }
            Divider {}
            StyleRow {
                title: page.model.texts.quotesTitle
                caption: page.model.texts.quotesCaption
                TavrinTextChoiceMenu {
                    id: quotesButton
                    objectName: "settingsTextPageQuotesMenu"
                    menu: page.model.quotesMenu
                    onClicked: page.model.clickMenuButton("quotes")
                }
            }
            Divider {}
            StyleRow {
                title: page.model.texts.lowercaseTitle
                caption: page.model.texts.lowercaseCaption
                TavrinToggleSwitch {
                    objectName: "settingsTextPageLowercase"
                    checked: page.model.lowercase
                    accessibilityLabel: page.model.texts.lowercaseAccessibility
                    onToggled: (value) => page.model.setLowercase(value)
                }
            }
        }

        SettingsSection {
            objectName: "settingsTextPageExampleSection"
            title: page.model.texts.exampleSection

            Item {
                id: example
                width: parent ? parent.width : 0
                height: legend.y + legend.height + 12
                Flow {
                    id: exampleGrid
                    x: 14
                    y: 14
                    width: example.width - 28
                    spacing: 20
                    readonly property real itemWidth: page.columnWidth(width, 260, 20)
                    Column {
                        width: exampleGrid.itemWidth
                        spacing: 8
                        Text {
                            text: page.model.texts.spokenHeader
                            color: theme.palette.textSecondary
                            font.family: theme.fontFamily
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                        }
                        Text {
                            objectName: "settingsTextPageSpoken"
                            width: parent.width
                            text: page.model.spokenSentence
                            textFormat: Text.StyledText
                            color: theme.palette.textPrimary
                            font.family: theme.fontFamily
                            font.pixelSize: 13
                            wrapMode: Text.Wrap
                        }
                    }
                    Column {
                        width: exampleGrid.itemWidth
                        spacing: 8
                        Text {
                            objectName: "settingsTextPageResultHeader"
                            text: page.model.resultHeader
                            color: theme.palette.textSecondary
                            font.family: theme.fontFamily
                            font.pixelSize: 11
                            font.weight: Font.DemiBold
                        }
                        // The result over its invisible longest copy, which keeps the column's height for every mode.
                        Item {
                            width: parent.width
                            height: Math.max(hiddenResult.height, visibleResult.height)
                            Text {
                                id: hiddenResult
                                objectName: "settingsTextPageHiddenResult"
                                width: parent.width
                                text: page.model.hiddenResult
                                opacity: 0
                                Accessible.ignored: true
                                font.family: theme.fontFamily
                                font.pixelSize: 13
                                wrapMode: Text.Wrap
                            }
                            Text {
                                id: visibleResult
                                objectName: page.model.texts.exampleIdentifier
                                width: parent.width
                                text: page.model.result
                                color: theme.palette.textPrimary
                                font.family: theme.fontFamily
                                font.pixelSize: 13
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
                Text {
                    id: legend
                    objectName: "settingsTextPageLegend"
                    x: 14
                    y: exampleGrid.y + exampleGrid.height + 16
                    width: example.width - 28
                    text: page.model.texts.legend
                    opacity: page.model.legendVisible ? 1 : 0
                    Accessible.ignored: !page.model.legendVisible
                    color: theme.palette.textTertiary
                    font.family: theme.fontFamily
                    font.pixelSize: 11
                    wrapMode: Text.Wrap
                }
            }
        }
    }

    // The menus' popovers, over everything; a click outside an open one closes it.
    Item {
        id: overlay
        anchors.fill: parent
        readonly property bool anyOpen: page.model.greetingMenu.open === true || page.model.quotesMenu.open === true

        MouseArea {
            anchors.fill: parent
            visible: overlay.anyOpen
            onClicked: page.model.dismissMenus()
        }
        TavrinTextChoicePopover {
            id: greetingPopover
            objectName: "settingsTextPageGreetingPopover"
            visible: page.model.greetingMenu.open === true
            rows: page.model.greetingMenu.rows !== undefined ? page.model.greetingMenu.rows : []
            // Under its button, right-aligned with it.
            x: Math.max(0, page.offsetInPage(greetingButton).x + greetingButton.width - width)
            y: page.offsetInPage(greetingButton).y + greetingButton.height + 6
            onRowClicked: (index) => page.model.clickMenuRow("greeting", index)
        }
        TavrinTextChoicePopover {
            id: quotesPopover
            objectName: "settingsTextPageQuotesPopover"
            visible: page.model.quotesMenu.open === true
            rows: page.model.quotesMenu.rows !== undefined ? page.model.quotesMenu.rows : []
            // Under its button, right-aligned with it.
            x: Math.max(0, page.offsetInPage(quotesButton).x + quotesButton.width - width)
            y: page.offsetInPage(quotesButton).y + quotesButton.height + 6
            onRowClicked: (index) => page.model.clickMenuRow("quotes", index)
        }
    }
}
