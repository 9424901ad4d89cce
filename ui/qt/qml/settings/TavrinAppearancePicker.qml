import QtQuick

// The three-cell segmented control of the appearance: a track on controlBackground outlined in borderStrong, the
// selected cell filled with controlAccent and its title in white; a change of the selection fades the fills and
// titles over the model's animation time.
//
// API:
//   cells:   one map per cell (title, identifier, accessibilityLabel, selected, titleColor, fill)
//   texts:   the picker's sizes (pickerWidth, pickerInset, pickerSpacing, pickerCellHeight, pickerAnimationMs)
//   signal clicked(int index)
// Object names: each cell is named by its identifier ("settings-appearance-system", …), its title <identifier>Title.
Rectangle {
    id: picker
    property var cells: []
    property var texts: ({})
    signal clicked(int index)

    width: texts.pickerWidth
    height: texts.pickerCellHeight + 2 * texts.pickerInset
    radius: 7
    color: theme.palette.controlBackground
    border.width: 0.5
    border.color: theme.palette.borderStrong

    Row {
        x: picker.texts.pickerInset
        y: picker.texts.pickerInset
        spacing: picker.texts.pickerSpacing
        Repeater {
            model: picker.cells
            Rectangle {
                id: cell
                required property var modelData
                required property int index
                objectName: modelData.identifier
                width: (picker.width - 2 * picker.texts.pickerInset - 2 * picker.texts.pickerSpacing) / 3
                height: picker.texts.pickerCellHeight
                radius: 5
                color: modelData.fill === "clear" ? "transparent" : theme.palette[modelData.fill]
                Behavior on color { ColorAnimation { duration: picker.texts.pickerAnimationMs; easing.type: Easing.OutQuad } }
                Accessible.role: Accessible.Button
                Accessible.name: modelData.accessibilityLabel
                Accessible.selected: modelData.selected
                Text {
                    objectName: cell.modelData.identifier + "Title"
                    anchors.centerIn: parent
                    text: cell.modelData.title
                    color: cell.modelData.titleColor === "white" ? "white" : theme.palette[cell.modelData.titleColor]
                    Behavior on color { ColorAnimation { duration: picker.texts.pickerAnimationMs; easing.type: Easing.OutQuad } }
                    font.family: theme.fontFamily
                    font.pixelSize: 11 // 10.75 points, in whole pixels
                    font.weight: Font.DemiBold
                }
                MouseArea {
                    anchors.fill: parent
                    onClicked: picker.clicked(cell.index)
                }
            }
        }
    }
}
