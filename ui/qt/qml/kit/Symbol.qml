import QtQuick

// A symbol of the host's symbol table by its system symbol name, in one colour.
Image {
    id: symbol
    property string name
    property color color: "black"
    property real size: 16

    width: size
    height: size
    sourceSize: Qt.size(Math.ceil(size * 2), Math.ceil(size * 2))
    source: name.length > 0 ? "image://symbol/" + name + "/" + color : ""
    fillMode: Image.PreserveAspectFit
    smooth: true
}
