import QtQuick
import Orvane

// One settings page: a vertically scrolling page on windowBackground with a column of the title (22 bold) over the
// content, at the page's top left, as wide as the page up to 680 (regular) or 760 (compact), insets included.
//
// API:
//   title:    the page's title (scrolls with the content)
//   compact:  false for the regular layout, true for the tighter one (the Text page)
//   spacing:  space between the content's children (the page's sections), 0 by default
//   children: the content, stacked top to bottom and as wide as the column inside its insets
// Object names: <objectName>Title, <objectName>Column (the column with its insets), <objectName>Flickable,
// <objectName>ScrollIndicator.
Rectangle {
    id: page
    property string title
    property bool compact: false
    property alias spacing: body.spacing
    default property alias content: body.data

    color: theme.palette.windowBackground
    clip: true

    TavrinSettingsPageBehavior {
        id: layout
        compact: page.compact
        pageWidth: flickable.width
    }

    Flickable {
        id: flickable
        objectName: page.objectName + "Flickable"
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.height
        boundsBehavior: Flickable.StopAtBounds

        Item {
            id: column
            objectName: page.objectName + "Column"
            width: layout.columnWidth
            height: layout.topInset + heading.implicitHeight + layout.titleToContent + body.height + layout.bottomInset

            Text {
                id: heading
                objectName: page.objectName + "Title"
                x: layout.horizontalInset
                y: layout.topInset
                width: column.width - 2 * layout.horizontalInset
                text: page.title
                color: theme.palette.textPrimary
                font.family: theme.fontFamily
                font.pixelSize: layout.titleSize
                font.weight: Font.Bold
                wrapMode: Text.Wrap
            }
            Column {
                id: body
                objectName: page.objectName + "Content"
                x: layout.horizontalInset
                y: heading.y + heading.height + layout.titleToContent
                width: column.width - 2 * layout.horizontalInset
            }
        }
    }

    // The scroll indicator, shown while the content is taller than the page.
    Rectangle {
        objectName: page.objectName + "ScrollIndicator"
        visible: flickable.contentHeight > flickable.height
        anchors.right: parent.right
        anchors.rightMargin: 2
        y: flickable.visibleArea.yPosition * flickable.height
        width: 5
        height: flickable.visibleArea.heightRatio * flickable.height
        radius: 2.5
        color: theme.palette.captionText
        opacity: 0.5
    }
}
