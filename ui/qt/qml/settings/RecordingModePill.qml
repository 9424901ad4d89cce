import QtQuick
import Orvane

// The recording-mode pill of the General page: the mode's pill title (11.5 semibold, textSecondary) and a chevron on
// the raised pill look.
//
// API:
//   title:     the pill title of the mode ("Нажатием клавиши", …)
//   clicked(): the pill was clicked
// Object names: <objectName>Title, <objectName>Symbol.
SettingsPill {
    id: pill
    property string title

    SettingsPickerLooks {
        id: looks
    }
    look: looks.recordingModePill
    accessibleName: pill.title

    Text {
        objectName: pill.objectName + "Title"
        anchors.verticalCenter: parent.verticalCenter
        text: pill.title
        color: theme.palette.textSecondary
        font.family: theme.fontFamily
        font.pixelSize: 12 // 11.5 points, in whole pixels
        font.weight: Font.DemiBold
    }
}
