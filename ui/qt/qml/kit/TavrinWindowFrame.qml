import QtQuick
import Orvane

// The onboarding and feedback windows' frame: the titlebar over the content, both on the surface.
Rectangle {
    id: frame
    property string title
    property bool showDot: false
    property string titlebarStyle: "standard"
    property string surfaceToken: "surface"
    property Component leading: null
    property Component trailing: null
    default property alias content: body.data

    color: titlebar.surfaceColor
    TavrinTitlebar {
        id: titlebar
        readonly property color surfaceColor: theme.palette[frame.surfaceToken]
        objectName: frame.objectName + "Titlebar"
        anchors.left: parent.left
        anchors.right: parent.right
        title: frame.title
        showDot: frame.showDot
        titlebarStyle: frame.titlebarStyle
        surfaceToken: frame.surfaceToken
        leading: frame.leading
        trailing: frame.trailing
    }
    Item {
        id: body
        objectName: frame.objectName + "Content"
        anchors.top: titlebar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
    }
}
