import QtQuick
import "../kit"

// The comment box, 100 points tall: a multi-line plain-text editor over its placeholder, and the hint row (the
// pulsing dot and "Слушаю…" while recording, the microphone otherwise). Every edit goes to the model; a text the model
// changes itself (a dictated comment) replaces the editor's, the caret at its end.
Item {
    id: box
    required property QtObject model
    readonly property bool recording: model.recording
    height: 100

    // The ring behind the box while recording.
    Rectangle {
        objectName: box.objectName + "Ring"
        anchors.fill: parent
        anchors.margins: -2.5
        radius: 12
        color: box.recording ? theme.palette.accentTint : "transparent"
    }
    Rectangle {
        objectName: box.objectName + "Frame"
        anchors.fill: parent
        radius: 10
        color: theme.palette.surface
        border.width: 0.6
        border.color: theme.palette[box.model.borderToken]
        clip: true

        Text {
            objectName: box.objectName + "Placeholder"
            x: 14
            y: 12
            visible: box.model.showsPlaceholder
            text: box.model.texts.placeholder
            color: theme.palette.textDisabled
            font.family: theme.fontFamily
            font.pixelSize: 13
        }
        Flickable {
            id: scroller
            x: 10
            y: 10
            width: parent.width - 20
            height: hintRow.y - 10
            contentHeight: editor.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            TextEdit {
                id: editor
                objectName: "feedbackComposerEditor"
                width: scroller.width
                leftPadding: 4
                rightPadding: 4
                topPadding: 2
                bottomPadding: 2
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                selectByMouse: true
                persistentSelection: true
                color: theme.palette.textPrimary
                selectionColor: theme.palette.accentTint
                selectedTextColor: theme.palette.textPrimary
                font.family: theme.fontFamily
                font.pixelSize: 13
                Component.onCompleted: {
                    text = box.model.text
                    cursorPosition = length
                    forceActiveFocus()
                }
                onTextChanged: box.model.editText(text)
                onCursorRectangleChanged: {
                    if (cursorRectangle.y < scroller.contentY)
                        scroller.contentY = cursorRectangle.y
                    else if (cursorRectangle.y + cursorRectangle.height > scroller.contentY + scroller.height)
                        scroller.contentY = cursorRectangle.y + cursorRectangle.height - scroller.height
                }
                Connections {
                    target: box.model
                    function onChanged() {
                        if (editor.text !== box.model.text) {
                            editor.text = box.model.text
                            editor.cursorPosition = editor.length
                        }
                    }
                }
            }
        }
        Row {
            id: hintRow
            objectName: box.objectName + "Hint"
            x: 14
            y: parent.height - 10 - height
            spacing: 7
            Rectangle {
                objectName: box.objectName + "PulsingDot"
                visible: box.recording
                anchors.verticalCenter: parent.verticalCenter
                width: 8
                height: 8
                radius: 4
                color: theme.palette.danger
                SequentialAnimation on opacity {
                    running: box.recording
                    loops: Animation.Infinite
                    NumberAnimation { from: 1.0; to: 0.4; duration: 700; easing.type: Easing.InOutQuad }
                    NumberAnimation { from: 0.4; to: 1.0; duration: 700; easing.type: Easing.InOutQuad }
                }
            }
            Symbol {
                visible: !box.recording
                anchors.verticalCenter: parent.verticalCenter
                size: 10
                name: "mic.fill"
                color: theme.palette[box.model.hintToken]
            }
            Text {
                objectName: box.objectName + "HintText"
                anchors.verticalCenter: parent.verticalCenter
                text: box.model.hint
                color: theme.palette[box.model.hintToken]
                font.family: theme.fontFamily
                font.pixelSize: 12 // 11.5 points, in whole pixels
                font.weight: Font.Medium
            }
        }
    }
}
