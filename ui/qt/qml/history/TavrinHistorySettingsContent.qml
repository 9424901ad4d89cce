import QtQuick
import "../kit"

// The history page of the settings: the title row with its actions menu, the storage section, the store's notices,
// the unsaved results, the search field (pinned to the top once it reaches it), the page's day cards or the empty
// state, the loading and failure lines, the paging buttons and the storage footer, scrolling on the window background.
// Texts, states and every decision come from the page's model.
//
// Object names: history (the page), historyFlickable, historyTitle, historyActionsButton, historyActionsMenu,
// historyDayHeader<c>, historyDayCard<c>, historyLoading, historyPageFailure, historyNewer, historyOlder,
// history-storage-summary (with historyFooterText); the parts' own names in their files.
Rectangle {
    id: history
    required property QtObject model
    objectName: "history"
    color: theme.palette.windowBackground
    clip: true

    readonly property bool onScreen: Window.window !== null && Window.window.visible
    // The page loads when it first comes on screen; it is let go with its view.
    onOnScreenChanged: if (onScreen) model.appeared()
    Component.onCompleted: if (onScreen) model.appeared()

    Flickable {
        id: flick
        objectName: "historyFlickable"
        anchors.fill: parent
        contentWidth: width
        contentHeight: content.height
        boundsBehavior: Flickable.StopAtBounds
        onHeightChanged: history.model.setViewportHeight(height)
        onContentYChanged: history.model.closeMenus()

        // Scrolls so that `target` starts at the top of the visible area, under the pinned search field.
        function scrollTo(target) {
            const top = target.mapToItem(content, 0, 0).y - pinned.height
            contentY = Math.max(0, Math.min(top, contentHeight - height))
        }

        Column {
            id: content
            width: flick.width
            spacing: 14
            bottomPadding: 14

            Item {
                id: titleRow
                width: content.width
                height: 18 + Math.max(title.height, actionsButton.height)
                Text {
                    id: title
                    objectName: "historyTitle"
                    x: 24
                    y: 18
                    text: history.model.texts.title
                    color: theme.palette.textPrimary
                    font.family: theme.fontFamily
                    font.pixelSize: 24
                    font.weight: Font.DemiBold
                }
                Item {
                    id: actionsButton
                    objectName: "historyActionsButton"
                    x: titleRow.width - 24 - width
                    anchors.verticalCenter: title.verticalCenter
                    width: 24
                    height: 24
                    Accessible.role: Accessible.ButtonMenu
                    Accessible.name: history.model.texts.actionsLabel
                    Symbol {
                        anchors.centerIn: parent
                        name: "ellipsis.circle"
                        size: 14
                        color: theme.palette.textSecondary
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: history.model.toggleActionsMenu()
                    }
                }
            }
            Item {
                width: content.width
                height: storage.height
                HistoryStorageSection {
                    id: storage
                    x: 24
                    width: parent.width - 48
                    page: history.model
                    overlay: menuLayer
                }
            }
            Repeater {
                model: history.model.notices
                delegate: HistoryNotice {
                    required property var modelData
                    required property int index
                    objectName: modelData.writePause ? "history-low-disk-notice" : "historyNotice" + index
                    page: history.model
                    notice: modelData
                    noticeIndex: index
                }
            }
            HistoryUnsavedBox {
                visible: history.model.unsavedRows.length > 0
                page: history.model
            }
            // Where the search field lies while it scrolls with the content.
            Item {
                id: searchSlot
                width: content.width
                height: pinned.height
            }
            // By count, as the rows of a card are: a day's card stays the same item while the page changes.
            Repeater {
                model: history.model.cards.length
                delegate: Column {
                    id: day
                    required property int index
                    readonly property var modelData: history.model.cards[index]
                    width: content.width
                    Rectangle {
                        width: day.width
                        height: 16 + header.height + 7
                        color: theme.palette.canvas
                        Text {
                            id: header
                            objectName: "historyDayHeader" + day.index
                            x: 20
                            y: 16
                            text: day.modelData.header
                            color: theme.palette.textTertiary
                            font.family: theme.fontFamily
                            font.pixelSize: 11 // 10.5 points, in whole pixels
                            font.weight: Font.DemiBold
                            font.letterSpacing: 0.7
                        }
                    }
                    HistoryDayCard {
                        x: 24
                        width: day.width - 48
                        page: history.model
                        card: day.modelData
                        cardIndex: day.index
                        overlay: menuLayer
                        scrollSpace: flick
                    }
                }
            }
            HistoryEmptyState {
                visible: history.model.showsEmptyState
                width: content.width
                page: history.model
            }
            Text {
                objectName: "historyLoading"
                visible: history.model.pageIsLoading
                x: 24
                text: "…"
                color: theme.palette.textTertiary
                font.family: theme.fontFamily
                font.pixelSize: 16
                Accessible.role: Accessible.ProgressBar
            }
            Text {
                objectName: "historyPageFailure"
                visible: history.model.pageFailureText !== ""
                x: 24
                width: content.width - 48
                text: history.model.pageFailureText
                color: theme.palette.textSecondary
                wrapMode: Text.Wrap
                font.family: theme.fontFamily
                font.pixelSize: 11
            }
            Item {
                width: content.width
                height: newer.height
                TavrinButton {
                    id: newer
                    objectName: "historyNewer"
                    x: 24
                    title: history.model.texts.newer
                    disabled: !history.model.newerEnabled
                    onClicked: history.model.showNewer()
                }
                TavrinButton {
                    objectName: "historyOlder"
                    x: parent.width - 24 - width
                    title: history.model.texts.older
                    disabled: !history.model.olderEnabled
                    onClicked: history.model.showOlder()
                }
            }
            Rectangle {
                objectName: "history-storage-summary"
                width: content.width
                height: 12 + footer.height + 14
                color: theme.palette.canvas
                Row {
                    x: 20
                    y: 12
                    spacing: 6
                    Symbol {
                        anchors.verticalCenter: parent.verticalCenter
                        name: "lock"
                        size: 11
                        color: theme.palette.textTertiary
                    }
                    Text {
                        id: footer
                        objectName: "historyFooterText"
                        width: content.width - 40 - 17
                        text: history.model.footerText
                        color: theme.palette.textTertiary
                        wrapMode: Text.Wrap
                        font.family: theme.fontFamily
                        font.pixelSize: 11
                        font.weight: Font.Medium
                    }
                }
            }
        }
    }

    // The search field: in its slot while that is in view, pinned to the top once the slot scrolls past it.
    HistorySearchBar {
        id: pinned
        width: history.width
        y: Math.max(0, searchSlot.y - flick.contentY)
        page: history.model
    }

    // Open menus draw here, above the page.
    Item {
        id: menuLayer
        anchors.fill: parent
        z: 50
        HistoryMenuList {
            id: actionsMenu
            objectName: "historyActionsMenu"
            visible: history.model.actionsMenuOpen
            x: history.width - 24 - width
            y: titleRow.y + titleRow.height + 4 - flick.contentY
            items: history.model.actionsMenu
            onChosen: (index) => history.model.chooseAction(index)
        }
    }
}
