import QtQuick
import Orvane

// The transcription-model pill: the model's title (11.5 semibold, textPrimary) directly followed by a chevron, on
// the raised pill look. It shows any model, also one the list does not offer.
//
// API:
//   title:     the model's title ("Tavrin", "Ultra", …)
//   clicked(): the pill was clicked
// Object names: <objectName>Title, <objectName>Symbol.
SettingsPill {
    id: pill
    property string title

    SettingsPickerLooks {
        id: looks
    }
    look: looks.transcriptionModelPill
    accessibleName: pill.title

    Text {
        objectName: pill.objectName + "Title"
        anchors.verticalCenter: parent.verticalCenter
        text: pill.title
        color: theme.palette.textPrimary
        font.family: theme.fontFamily
        font.pixelSize: 12 // 11.5 points, in whole pixels
        font.weight: Font.DemiBold
    }
}
