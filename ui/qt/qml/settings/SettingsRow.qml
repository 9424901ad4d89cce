import QtQuick
import Orvane
import "../kit"

// One line of a settings card: the label (and the description under it, wrapping as needed) on the left, the
// trailing control on the right, vertically centred on the whole row. At least 46 high; no background of its own.
//
// API:
//   label:       the row's label
//   description: the text under the label; empty: none
//   isSoon:      the feature is coming: the label in the caption colour with the "Скоро" badge after it (the
//                trailing control stays, enabled or not as the page decides)
//   children:    the trailing control (one item; its implicit size is used)
// Its width follows its parent's (a section's card). Object names: <objectName>Label, <objectName>Description,
// <objectName>Soon, <objectName>Trailing.
Item {
    id: row
    property string label
    property string description
    property bool isSoon: false
    default property alias trailing: trailingBox.data

    width: parent ? parent.width : implicitWidth
    implicitWidth: 16 + texts.implicitWidth + 12 + trailingBox.width + 16
    implicitHeight: Math.max(46, 10 + Math.max(texts.height, trailingBox.height) + 10)
    height: implicitHeight

    SettingsRowBehavior {
        id: behavior
        isSoon: row.isSoon
    }

    Column {
        id: texts
        x: 16
        anchors.verticalCenter: parent.verticalCenter
        width: Math.max(0, row.width - 16 - 12 - trailingBox.width - 16)
        spacing: 2

        Row {
            spacing: 7
            Text {
                objectName: row.objectName + "Label"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, texts.width - (soon.visible ? soon.width + 7 : 0))
                text: row.label
                color: theme.palette[behavior.labelColor]
                font.family: theme.fontFamily
                font.pixelSize: 13 // 13.25 points, in whole pixels
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            SoonTag {
                id: soon
                objectName: row.objectName + "Soon"
                anchors.verticalCenter: parent.verticalCenter
                visible: behavior.showsSoonTag
            }
        }
        Text {
            objectName: row.objectName + "Description"
            visible: row.description !== ""
            width: texts.width
            text: row.description
            color: theme.palette.captionText
            font.family: theme.fontFamily
            font.pixelSize: 12
            wrapMode: Text.Wrap
        }
    }
    Item {
        id: trailingBox
        objectName: row.objectName + "Trailing"
        anchors.right: parent.right
        anchors.rightMargin: 16
        anchors.verticalCenter: parent.verticalCenter
        width: childrenRect.width
        height: childrenRect.height
    }
}
