import QtQuick

// A single-line field in the rounded-border style: the typed text, or the placeholder while it is empty. The text
// belongs to the model; typing reports each edit.
Rectangle {
    id: field
    property string text
    property string placeholder
    signal edited(string text)

    implicitHeight: 28
    radius: 6
    color: theme.palette.controlBackground
    border.width: input.activeFocus ? 1 : 0.5
    border.color: input.activeFocus ? theme.palette.accent : theme.palette.controlBorder
    Accessible.role: Accessible.EditableText
    Accessible.name: placeholder
    // The model's value wins: typing breaks a plain binding, so the field follows every change by hand.
    onTextChanged: if (input.text !== text) input.text = text
    Component.onCompleted: input.text = text

    TextInput {
        id: input
        objectName: field.objectName + "Input"
        anchors.fill: parent
        anchors.leftMargin: 8
        anchors.rightMargin: 8
        verticalAlignment: TextInput.AlignVCenter
        clip: true
        color: theme.palette.textPrimary
        selectionColor: theme.palette.accent
        font.family: theme.fontFamily
        font.pixelSize: 13
        onTextEdited: field.edited(text)
    }
    Text {
        objectName: field.objectName + "Placeholder"
        anchors.fill: input
        verticalAlignment: Text.AlignVCenter
        visible: input.text.length === 0
        text: field.placeholder
        color: theme.palette.textTertiary
        font.family: theme.fontFamily
        font.pixelSize: 13
    }
}
