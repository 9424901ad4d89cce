import QtQuick
import QtQuick.Dialogs
import QtQuick.Window

// The save panel: Qt Quick's file dialog for saving, in its window. Where the desktop's platform theme offers a file
// dialog of its own Qt shows that one; otherwise Qt draws its own inside this window. Escape or Cancel ends it with
// no file.
//
// API:
//   model: a SavePanelAdapter (folder, proposedFile, proposedName, nameFilters, saveTitle; choose, cancel)
// Object names: savePanelView, savePanelDialog (the FileDialog, opened by the host once the window shows).
Item {
    id: panel
    required property QtObject model
    objectName: "savePanelView"

    FileDialog {
        objectName: "savePanelDialog"
        // The panel Qt draws is a popup of the window the view is in, which it gets after it is made.
        parentWindow: panel.Window.window
        fileMode: FileDialog.SaveFile
        currentFolder: panel.model.folder
        // A dialog of the desktop takes the proposed name from here; the one Qt draws gets it from the host, as it
        // only selects files that exist.
        selectedFile: panel.model.proposedFile
        nameFilters: panel.model.nameFilters
        acceptLabel: panel.model.saveTitle
        onAccepted: panel.model.choose(selectedFile)
        onRejected: panel.model.cancel()
    }
}
