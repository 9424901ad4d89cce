import QtQuick
import "../kit"

// The reported dictation: its transcript (clipped to three lines when long, or scrolling when expanded), and either
// the play button and the audio switch or the note that the audio cannot be attached.
Rectangle {
    id: card
    required property QtObject model
    implicitHeight: items.implicitHeight + 24
    radius: 10
    color: theme.palette.buttonBackground
    border.width: 0.5
    border.color: theme.palette.hairline

    Column {
        id: items
        x: 12
        y: 12
        width: parent.width - 24
        spacing: 8

        // Collapsed, a long transcript shows its first three lines.
        Text {
            objectName: card.objectName + "TranscriptClipped"
            visible: card.model.showsTranscript && card.model.transcriptLineLimit > 0
            width: parent.width
            wrapMode: Text.Wrap
            maximumLineCount: Math.max(1, card.model.transcriptLineLimit)
            elide: Text.ElideRight
            textFormat: Text.PlainText
            text: card.model.transcript
            color: theme.palette.textPrimary
            font.family: theme.fontFamily
            font.pixelSize: 13
        }
        // Otherwise in full, selectable; expanded, it scrolls in at most 190 points.
        Flickable {
            objectName: card.objectName + "TranscriptArea"
            visible: card.model.showsTranscript && card.model.transcriptLineLimit === 0
            width: parent.width
            height: card.model.transcriptScrolls ? Math.min(190, transcript.implicitHeight) : transcript.implicitHeight
            contentHeight: transcript.implicitHeight
            clip: card.model.transcriptScrolls
            interactive: card.model.transcriptScrolls
            TextEdit {
                id: transcript
                objectName: card.objectName + "Transcript"
                width: parent.width
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                textFormat: TextEdit.PlainText
                text: card.model.transcript
                color: theme.palette.textPrimary
                font.family: theme.fontFamily
                font.pixelSize: 13
            }
        }
        TextLinkButton {
            objectName: card.objectName + "ExpandToggle"
            visible: card.model.expandToggleTitle !== ""
            text: card.model.expandToggleTitle
            onClicked: card.model.toggleTranscript()
        }
        Text {
            objectName: card.objectName + "AudioUnavailable"
            visible: card.model.audioUnavailableNote !== ""
            text: card.model.audioUnavailableNote
            color: theme.palette.textTertiary
            font.family: theme.fontFamily
            font.pixelSize: 11 // 10.5 points, in whole pixels
        }
        Rectangle {
            objectName: card.objectName + "Play"
            visible: card.model.showsAudioControls
            width: 30
            height: 30
            radius: 15
            color: theme.palette.accentTint
            border.width: 0.5
            border.color: theme.palette.accentBorder
            opacity: card.model.audioControlsEnabled ? 1 : 0.45
            Accessible.role: Accessible.Button
            Accessible.name: card.model.playHelp
            Symbol {
                anchors.centerIn: parent
                size: 10
                name: card.model.playSymbol
                color: theme.palette.accent
            }
            MouseArea {
                anchors.fill: parent
                enabled: card.model.audioControlsEnabled
                onClicked: card.model.togglePlayback()
            }
        }
        Rectangle {
            visible: card.model.showsAudioControls
            width: parent.width
            height: 1
            color: theme.palette.hairline
        }
        Item {
            visible: card.model.showsAudioControls
            width: parent.width
            height: audioSwitch.implicitHeight
            Text {
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: card.model.texts.audioSwitchLabel
                color: theme.palette.textPrimary
                font.family: theme.fontFamily
                font.pixelSize: 12
                font.weight: Font.Medium
            }
            TavrinToggleSwitch {
                id: audioSwitch
                objectName: card.objectName + "AudioSwitch"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                checked: card.model.includeOriginalAudio
                disabled: !card.model.audioControlsEnabled
                accessibilityLabel: card.model.texts.audioSwitchAccessibility
                onToggled: function(value) { card.model.setIncludeOriginalAudio(value) }
            }
        }
    }
}
