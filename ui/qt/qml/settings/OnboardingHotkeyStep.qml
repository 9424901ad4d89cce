import QtQuick
import "../kit"

// The shortcut choice: the row with the editable hotkey pill, the recommendation and "Продолжить"; the pill opens the
// preset chooser under it, whose custom row leads to the capture sheet over the page.
Item {
    id: page
    required property QtObject model
    objectName: "onboardingHotkeyStep"

    Column {
        // Above the outside-click catcher, so the open chooser and the pill take their own clicks.
        z: 2
        x: 32
        y: 26
        width: parent.width - 64
        spacing: 0
        Text {
            objectName: "onboardingHotkeyTitle"
            text: page.model.texts.hotkeyTitle
            color: theme.palette.textPrimary
            font.family: theme.fontFamily
            font.pixelSize: 18
            font.weight: Font.DemiBold
        }
        Item { width: 1; height: 4 }
        Text {
            objectName: "onboardingHotkeyModeSentence"
            width: parent.width
            wrapMode: Text.WordWrap
            text: page.model.hotkeyModeSentence
            color: theme.palette.textTertiary
            font.family: theme.fontFamily
            font.pixelSize: 12
        }
        Item { width: 1; height: 20 }
        Rectangle {
            id: hotkeyRow
            objectName: "onboardingHotkeyRow"
            z: 1 // the chooser hangs below the row, over the recommendation
            width: parent.width
            height: pill.height + 24
            radius: 8
            color: theme.palette.surface
            border.width: 0.5
            border.color: theme.palette.controlBorder
            Text {
                x: 14
                anchors.verticalCenter: parent.verticalCenter
                text: page.model.texts.hotkeyRowTitle
                color: theme.palette.textPrimary
                font.family: theme.fontFamily
                font.pixelSize: 13
            }
            HotkeyPill {
                id: pill
                objectName: "onboardingHotkeyPill"
                anchors.right: parent.right
                anchors.rightMargin: 14
                anchors.verticalCenter: parent.verticalCenter
                keyCaps: page.model.pillKeyCaps
                noHotkeyText: page.model.pillNoHotkeyText
                onClicked: page.model.togglePicker()
            }
            HotkeyPresetPopover {
                objectName: "onboardingHotkeyPopover"
                visible: page.model.pickerOpen
                items: page.model.popoverItems
                anchors.top: pill.bottom
                anchors.topMargin: 6
                anchors.right: pill.right
                onItemClicked: (index) => page.model.clickPopoverItem(index)
                onItemHovered: (index, hovering) => page.model.hoverPopoverItem(index, hovering)
            }
        }
        Item { width: 1; height: 10 }
        Text {
            objectName: "onboardingHotkeyRecommendation"
            width: parent.width
            wrapMode: Text.WordWrap
            textFormat: Text.StyledText
            // The model's three parts; only the middle one is bold.
            text: page.model.recommendationLeading
                  + (page.model.recommendationBold !== "" ? "<b>" + page.model.recommendationBold + "</b>" : "")
                  + page.model.recommendationTrailing
            color: theme.palette.textTertiary
            font.family: theme.fontFamily
            font.pixelSize: 11
        }
    }
    TavrinButton {
        objectName: "onboardingHotkeyContinue"
        anchors.right: parent.right
        anchors.rightMargin: 32
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 26
        title: page.model.texts.hotkeyContinue
        kind: "primary"
        disabled: !page.model.hotkeyContinueEnabled
        onClicked: page.model.continueHotkey()
    }

    // A click outside the open chooser closes it.
    MouseArea {
        z: 1
        anchors.fill: parent
        visible: page.model.pickerOpen
        onClicked: page.model.dismissPicker()
    }

    Rectangle {
        objectName: "onboardingCustomSheetScrim"
        z: 3
        anchors.fill: parent
        visible: page.model.sheetOpen
        color: Qt.rgba(0, 0, 0, 0.25)
        MouseArea { anchors.fill: parent }
        CustomHotkeyCaptureSheet {
            objectName: "onboardingCustomSheet"
            anchors.centerIn: parent
            texts: page.model.texts
            explanation: page.model.sheetExplanation
            keyCaps: page.model.sheetKeyCaps
            confirmEnabled: page.model.sheetConfirmEnabled
            onCancelled: page.model.cancelSheet()
            onConfirmed: page.model.confirmSheet()
        }
    }
}
