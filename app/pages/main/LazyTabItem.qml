import QtQuick
import Vrel

// One tab of the shell: nothing until the tab is first selected, then its page,
// which stays (with its state) while other tabs are shown.
Item {
    id: root

    required property MainController controller
    required property int tabIndex
    readonly property bool built: (root.controller.builtTabs & (1 << root.tabIndex)) !== 0
    readonly property alias page: loader.item

    function load() {
        if (!root.built || loader.source.toString() !== "")
            return
        const content = root.controller.tabContent(root.tabIndex)
        loader.setSource(content.source, content.properties)
    }

    onBuiltChanged: root.load()
    Component.onCompleted: root.load()

    Loader {
        id: loader

        anchors.fill: parent
    }
}
