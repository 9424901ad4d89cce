import QtQuick
import Orvane
import "../kit"

// One dictation of a day card: the time (48 wide), the final text (14, wrapping, selectable) and the play, copy and
// menu buttons; under it, while open, the caption of a search match and the original-text block (heading with copy and
// "Свернуть", the text, and a second collapse button for long originals). Everything it shows and does is the page's.
//
// API: page (the page's model), row (the row's map), overlay (where its open menu is drawn), isFirst and isLast (its
// place in the card, whose rounded corners clip its hover fill).
// Object names: <objectName>Time, Transcript, Play, Placeholder, Copy, MenuButton, Menu, Caption, OriginalText,
// Collapse, CollapseLong, OriginalCopy; the block itself is named by its scroll identifier ("history-original-<ID>").
Item {
    id: rowView
    required property QtObject page
    required property var row
    property Item overlay: null
    property Item scrollSpace: null
    property bool isFirst: false
    property bool isLast: false

    width: parent ? parent.width : 0
    height: body.height + 28

    // How far the original block is out: 0 closed, 1 open. It follows the model's open flag, over 0.16 s (sliding from
    // the top edge and fading) when the model says the change is animated, at once otherwise (reduced motion, or the
    // row now showing another entry).
    readonly property bool originalOpen: row.showsOriginal
    property real reveal: originalOpen ? 1 : 0
    NumberAnimation {
        id: revealing
        target: rowView
        property: "reveal"
        duration: 160
        easing.type: Easing.InOutQuad
    }
    function followOriginal(animated) {
        revealing.stop()
        if (animated) {
            revealing.to = originalOpen ? 1 : 0
            revealing.start()
        } else {
            reveal = originalOpen ? 1 : 0
        }
    }
    onOriginalOpenChanged: followOriginal(row.animated)
    readonly property string entryId: row.id
    onEntryIdChanged: followOriginal(false)

    // Focus the model asks for (a block closed, a deletion declined) moves to the menu button once.
    readonly property bool wantsMenuFocus: row.menuFocused
    function takeMenuFocus() {
        if (!wantsMenuFocus)
            return
        menuButton.forceActiveFocus()
        page.menuFocusTaken(row.id)
    }
    onWantsMenuFocusChanged: takeMenuFocus()
    Component.onCompleted: takeMenuFocus()

    // The hover fill, inside the card's rounded corners: the first row's fill rounds its top corners, the last row's
    // its bottom ones (a fill of the card's radius reaching past the row's other edge, cut off there).
    Item {
        anchors.fill: parent
        clip: true
        Rectangle {
            objectName: rowView.objectName + "HoverFill"
            y: rowView.isFirst ? 0 : -radius
            width: parent.width
            height: parent.height + (rowView.isFirst ? 0 : radius) + (rowView.isLast ? 0 : radius)
            radius: 12
            color: theme.palette.buttonBackground
            opacity: hover.containsMouse ? 0.55 : 0
        }
    }
    MouseArea {
        id: hover
        anchors.fill: parent
        hoverEnabled: true
        acceptedButtons: Qt.NoButton
    }

    Column {
        id: body
        x: 16
        y: 14
        width: rowView.width - 32

        Item {
            id: header
            width: body.width
            height: Math.max(time.height + 3, transcript.height, actions.height)

            Text {
                id: time
                objectName: rowView.objectName + "Time"
                y: 3
                width: 48
                text: rowView.row.time
                color: theme.palette.textTertiary
                font.family: theme.fontFamily
                font.pixelSize: 12
            }
            TextEdit {
                id: transcript
                objectName: rowView.objectName + "Transcript"
                x: 64
                width: header.width - 64 - 16 - actions.width
                text: rowView.row.transcript
                textFormat: TextEdit.PlainText
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                color: theme.palette.textPrimary
                font.family: theme.fontFamily
                font.pixelSize: 14
                TextLineSpacing {
                    document: transcript.textDocument
                    extra: 2
                }
            }
            Row {
                id: actions
                anchors.right: parent.right
                spacing: 4

                TavrinIconActionButton {
                    objectName: rowView.objectName + "Play"
                    visible: rowView.row.hasPlay
                    anchors.verticalCenter: parent.verticalCenter
                    systemName: rowView.row.hasPlay ? rowView.row.playSymbol : "play"
                    help: rowView.row.playHelp
                    symbolSize: 13
                    onClicked: rowView.page.playToggle(rowView.row.id)
                }
                Item {
                    objectName: rowView.objectName + "Placeholder"
                    visible: !rowView.row.hasPlay
                    width: 24
                    height: 24
                    Accessible.ignored: true
                }
                TavrinIconCopyButton {
                    objectName: rowView.objectName + "Copy"
                    anchors.verticalCenter: parent.verticalCenter
                    text: rowView.row.transcript
                    help: rowView.page.texts.copyHelp
                    Accessible.name: rowView.page.texts.copyFinalLabel
                }
                Item {
                    id: menuButton
                    objectName: rowView.objectName + "MenuButton"
                    width: 28
                    height: 28
                    activeFocusOnTab: true
                    Accessible.role: Accessible.ButtonMenu
                    Accessible.name: rowView.page.texts.rowMenuHelp
                    // Space or Return opens (or closes) the menu, as a click does.
                    Keys.onSpacePressed: rowView.page.toggleRowMenu(rowView.row.id)
                    Keys.onReturnPressed: rowView.page.toggleRowMenu(rowView.row.id)
                    Keys.onEnterPressed: rowView.page.toggleRowMenu(rowView.row.id)
                    Rectangle {
                        objectName: rowView.objectName + "MenuButtonFocusRing"
                        anchors.fill: parent
                        radius: 6
                        color: "transparent"
                        border.width: 2
                        border.color: theme.palette.accent
                        visible: menuButton.activeFocus
                    }
                    Symbol {
                        anchors.centerIn: parent
                        name: "ellipsis"
                        size: 15
                        color: theme.palette.textSecondary
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: rowView.page.toggleRowMenu(rowView.row.id)
                    }
                }
            }
        }
        Text {
            objectName: rowView.objectName + "Caption"
            visible: rowView.row.showsCaption
            text: rowView.page.texts.searchCaption
            color: theme.palette.textSecondary
            font.family: theme.fontFamily
            font.pixelSize: 11
        }
        Item {
            id: originalSlot
            objectName: rowView.row.scrollId
            visible: rowView.reveal > 0
            opacity: rowView.reveal
            clip: rowView.reveal < 1
            width: body.width
            height: (block.height + 12) * rowView.reveal

            // The frame with its insets, in the list's scroll space, reported while the block is open.
            function report() {
                if (!rowView.scrollSpace)
                    return
                const frame = originalSlot.mapToItem(rowView.scrollSpace, 0, 0)
                rowView.page.reportOriginalFrame(rowView.row.id, frame.x, frame.y, width, height, visible)
            }
            onVisibleChanged: report()
            onYChanged: report()
            onHeightChanged: report()
            Connections {
                target: rowView.page
                function onScrollToOriginal(scrollId) {
                    if (scrollId === rowView.row.scrollId && rowView.scrollSpace)
                        rowView.scrollSpace.scrollTo(originalSlot)
                }
            }

            Rectangle {
                id: block
                x: 64
                // Slides in from (and out to) the slot's top edge.
                y: 12 - (1 - rowView.reveal) * (height + 12)
                width: parent.width - 64
                height: blockColumn.height + 24
                radius: 8
                color: theme.palette.rowHoverBackground

                Column {
                    id: blockColumn
                    x: 12
                    y: 12
                    width: block.width - 24
                    spacing: 8

                    Item {
                        width: blockColumn.width
                        height: 28
                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: rowView.page.texts.originalHeading
                            color: theme.palette.textSecondary
                            font.family: theme.fontFamily
                            font.pixelSize: 12
                            font.weight: Font.Medium
                        }
                        Row {
                            anchors.right: parent.right
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8
                            TavrinIconCopyButton {
                                objectName: rowView.objectName + "OriginalCopy"
                                text: rowView.row.original
                                help: rowView.page.texts.copyHelp
                                Accessible.name: rowView.page.texts.copyOriginalLabel
                            }
                            TextLinkButton {
                                objectName: rowView.objectName + "Collapse"
                                anchors.verticalCenter: parent.verticalCenter
                                text: rowView.page.texts.collapse
                                onClicked: rowView.page.collapseOriginal(rowView.row.id)
                            }
                        }
                    }
                    TextEdit {
                        objectName: rowView.objectName + "OriginalText"
                        width: blockColumn.width
                        text: rowView.row.original
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        wrapMode: TextEdit.Wrap
                        color: theme.palette.textSecondary
                        font.family: theme.fontFamily
                        font.pixelSize: 13
                    }
                    TextLinkButton {
                        objectName: rowView.objectName + "CollapseLong"
                        visible: rowView.row.showsLongCollapse
                        text: rowView.page.texts.collapseLong
                        onClicked: rowView.page.collapseOriginal(rowView.row.id)
                    }
                }
            }
        }
    }

    HistoryMenuList {
        id: menu
        objectName: rowView.objectName + "Menu"
        parent: rowView.overlay ? rowView.overlay : rowView
        visible: rowView.row.menuOpen
        items: rowView.row.menuItems
        onChosen: (index) => rowView.page.chooseRowMenuItem(rowView.row.id, index)
        function place() {
            const corner = menuButton.mapToItem(parent, menuButton.width, menuButton.height + 2)
            x = corner.x - width
            y = corner.y
        }
        onVisibleChanged: if (visible) place()
    }
}
