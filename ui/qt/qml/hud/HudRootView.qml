import QtQuick
import "../kit"

// The views after recording, stacked: the processing pill, the slow-processing notice, the auto-stop pill, the error
// pill and the manual-paste toast. The model decides which one shows; this only places and draws them.
Item {
    id: view
    required property QtObject model
    objectName: "hudRootView"
    opacity: model.stackOpacity

    HudCapsule {
        objectName: "hudProcessingPill"
        opacity: view.model.processingOpacity
        width: view.model.processingWidth
        height: 28
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: view.model.processingBottomPadding
        Row {
            anchors.centerIn: parent
            spacing: 4
            visible: view.model.processingActivityVisible
            Repeater {
                model: 3
                Rectangle {
                    required property int index
                    width: 5
                    height: 5
                    radius: 2.5
                    color: "white"
                    SequentialAnimation on opacity {
                        running: view.model.processingOpacity > 0
                        loops: Animation.Infinite
                        PauseAnimation { duration: index * 150 }
                        NumberAnimation { from: 1.0; to: 0.55; duration: 600; easing.type: Easing.InOutQuad }
                        NumberAnimation { from: 0.55; to: 1.0; duration: 600; easing.type: Easing.InOutQuad }
                    }
                }
            }
        }
    }

    HudCapsule {
        objectName: "hudSlowProcessingNotice"
        opacity: view.model.slowNoticeOpacity
        width: 360
        height: 34
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: view.model.slowNoticeBottomPadding
        HudIcon {
            objectName: "hudSlowNoticeIcon"
            x: 14
            anchors.verticalCenter: parent.verticalCenter
            symbol: view.model.warnSymbol
        }
        HudPillText {
            objectName: "hudSlowNoticeText"
            x: 42
            width: 274
            anchors.verticalCenter: parent.verticalCenter
            text: view.model.slowNoticeText
        }
        Item {
            objectName: "hudSlowProcessingClose"
            x: 324
            y: 3
            width: 22
            height: 28
            Accessible.name: view.model.slowNoticeCloseLabel
            Symbol {
                anchors.centerIn: parent
                name: "xmark"
                color: Qt.rgba(1, 1, 1, 0.7)
                size: 10
            }
            MouseArea {
                anchors.fill: parent
                enabled: view.model.slowNoticeTakesClicks
                onClicked: view.model.closeSlowNotice()
            }
        }
    }

    HudCapsule {
        objectName: "hudAutoStopPill"
        opacity: view.model.autoStopOpacity
        width: autoStopRow.implicitWidth + 28
        height: 34
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: view.model.tallPillBottomPadding
        Row {
            id: autoStopRow
            anchors.centerIn: parent
            spacing: 10
            HudIcon {
                objectName: "hudAutoStopIcon"
                symbol: view.model.autoStopSymbol
                anchors.verticalCenter: parent.verticalCenter
            }
            HudPillText {
                objectName: "hudAutoStopTitle"
                text: view.model.autoStopTitle
                anchors.verticalCenter: parent.verticalCenter
            }
            HudSeparator { anchors.verticalCenter: parent.verticalCenter }
            HudPillText {
                objectName: "hudAutoStopSubtitle"
                secondary: true
                text: view.model.autoStopSubtitle
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    HudCapsule {
        objectName: "hudErrorPill"
        opacity: view.model.errorOpacity
        width: Math.min(errorRow.implicitWidth + 28, view.width)
        height: 34
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        anchors.bottomMargin: view.model.tallPillBottomPadding
        Row {
            id: errorRow
            anchors.centerIn: parent
            spacing: 10
            HudIcon {
                objectName: "hudErrorIcon"
                symbol: view.model.warnSymbol
                anchors.verticalCenter: parent.verticalCenter
            }
            HudPillText {
                objectName: "hudErrorTitle"
                text: view.model.errorTitle
                anchors.verticalCenter: parent.verticalCenter
            }
            HudSeparator { visible: view.model.errorShowsSubtitle; anchors.verticalCenter: parent.verticalCenter }
            HudPillText {
                objectName: "hudErrorSubtitle"
                visible: view.model.errorShowsSubtitle
                secondary: true
                text: view.model.errorSubtitle
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }

    // Each toast gets a view of its own, made from its file: the toast's types are compiled when the first toast
    // shows, not with the HUD at launch.
    Loader {
        id: toastView
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        readonly property QtObject toast: view.model.toast
        onToastChanged: toast !== null ? setSource("ManualPasteToast.qml", { model: toast }) : setSource("")
        Component.onCompleted: if (toast !== null) setSource("ManualPasteToast.qml", { model: toast })
        // The panel grows to the card where its texts need more height than the panel has.
        onLoaded: view.model.setToastCardHeight(item.cardHeight)
        Connections {
            target: toastView.item
            function onCardHeightChanged() { view.model.setToastCardHeight(toastView.item.cardHeight) }
        }
    }
}
