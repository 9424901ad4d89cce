import QtQuick

// The microphone choice on its own: the pill at the trailing edge and, while open, its popover under it, closed by a
// pick. The settings window's General page places the same pill and popover in its "Микрофон" row.
Item {
    id: view
    required property var model
    property bool open: false

    Rectangle {
        anchors.fill: parent
        color: theme.palette.windowBackground
    }
    MicrophonePickerPill {
        id: pill
        objectName: "microphonePickerPill"
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: 16
        title: view.model.pillTitle
        onClicked: view.open = !view.open
    }
    MicrophonePickerPopover {
        objectName: "microphonePickerPopover"
        anchors.right: parent.right
        anchors.rightMargin: 16
        y: pill.y + pill.height + 6
        visible: view.open
        picker: view.model
    }
    Connections {
        target: view.model
        function onPicked() { view.open = false }
    }
}
