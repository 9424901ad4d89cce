import QtQuick
import Orvane
import "../kit"

// The settings window's 216-point column: the application's mark and name, the group label "Главное" and one row
// per page, the row of the page shown marked. It keeps no selection of its own: it draws what the model says and
// hands clicks and hovers back.
//
// API:
//   model: a TavrinSettingsSidebarAdapter (texts; rows with identifier, title, symbol, semibold, foreground, fill;
//          click(index); hover(index, hovering))
// Object names: each row is named by its identifier ("settings-sidebar-general", …), its title <identifier>Title;
// <objectName>AppName, <objectName>AppSubtitle, <objectName>GroupLabel.
Rectangle {
    id: sidebar
    required property QtObject model

    // A colour the model names by palette token; none is clear.
    function paint(name) {
        return name ? theme.palette[name] : "transparent"
    }

    implicitWidth: 216
    width: 216
    color: theme.palette.sidebarBackground

    Column {
        width: parent.width

        // Header: the mark, 11 before the name over "Настройки".
        Item {
            width: parent.width
            height: 14 + 36 + 12
            // The application's icon: the product mark, its faint accent shadow 2 below.
            Rectangle {
                x: 16
                y: 14 + 2
                width: 36
                height: 36
                radius: 8.5
                color: Qt.rgba(theme.palette.controlAccent.r, theme.palette.controlAccent.g,
                               theme.palette.controlAccent.b, 0.16)
            }
            TavrinMarkGlyph {
                id: icon
                objectName: sidebar.objectName + "Icon"
                x: 16
                y: 14
                size: 36
                cornerRadius: 8.5
                shadowed: false
                Accessible.ignored: true
            }
            Column {
                anchors.left: icon.right
                anchors.leftMargin: 11
                anchors.verticalCenter: icon.verticalCenter
                spacing: 1
                Text {
                    objectName: sidebar.objectName + "AppName"
                    text: sidebar.model.texts.appName
                    color: theme.palette.textPrimary
                    font.family: theme.fontFamily
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
                Text {
                    objectName: sidebar.objectName + "AppSubtitle"
                    text: sidebar.model.texts.appSubtitle
                    color: theme.palette.captionText
                    font.family: theme.fontFamily
                    font.pixelSize: 11
                }
            }
        }

        // The group label, as written, 4 above the rows.
        Item {
            width: parent.width
            height: groupLabel.implicitHeight + 4
            Text {
                id: groupLabel
                objectName: sidebar.objectName + "GroupLabel"
                x: 19
                width: parent.width - 38
                text: sidebar.model.texts.groupLabel
                color: theme.palette.captionText
                font.family: theme.fontFamily
                font.pixelSize: 11 // 10.75 points, in whole pixels
                font.weight: Font.DemiBold
                font.letterSpacing: 0.12
            }
        }

        Column {
            x: 10
            width: parent.width - 20
            spacing: 2
            Repeater {
                // By count: a change of hover or selection keeps the rows (and the one under the pointer) in place.
                model: sidebar.model.rows.length
                Item {
                    id: row
                    required property int index
                    readonly property var entry: sidebar.model.rows[index] !== undefined ? sidebar.model.rows[index]
                        : ({"identifier": "", "title": "", "symbol": "", "semibold": false,
                            "foreground": "sidebarText", "fill": ""})
                    objectName: row.entry.identifier
                    width: parent.width
                    height: 31
                    Accessible.role: Accessible.Button
                    Accessible.name: row.entry.title

                    Rectangle {
                        objectName: row.entry.identifier + "Fill"
                        anchors.fill: parent
                        radius: 7
                        color: sidebar.paint(row.entry.fill)
                    }
                    Row {
                        x: 9
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 10
                        Item {
                            width: 18
                            height: 18
                            anchors.verticalCenter: parent.verticalCenter
                            Symbol {
                                anchors.centerIn: parent
                                size: 16 // a 13-point symbol: the drawing's grid runs round the glyph
                                name: row.entry.symbol
                                color: sidebar.paint(row.entry.foreground)
                            }
                        }
                        Text {
                            objectName: row.entry.identifier + "Title"
                            anchors.verticalCenter: parent.verticalCenter
                            text: row.entry.title
                            color: sidebar.paint(row.entry.foreground)
                            font.family: theme.fontFamily
                            font.pixelSize: 13
                            font.weight: row.entry.semibold ? Font.DemiBold : Font.Normal
                        }
                    }
                    MouseArea {
                        anchors.fill: parent
                        hoverEnabled: true
                        onEntered: sidebar.model.hover(row.index, true)
                        onExited: sidebar.model.hover(row.index, false)
                        onClicked: sidebar.model.click(row.index)
                    }
                }
            }
        }
    }
}
