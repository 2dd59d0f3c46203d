import QtQuick
import QtWebEngine
import Vrel

// The embedded browser: one web page in a box of browserWidth × browserHeight
// (Infinity fills the parent in that direction), a spinner over it while it
// loads. Every decision is VrelBrowserController's, which the part that shows
// the browser makes with the browser's parts and hands in.
Rectangle {
    id: root

    required property VrelBrowserController controller
    property string title
    property string url
    property real browserWidth: Infinity
    property real browserHeight: Infinity
    property bool centerContent: false
    readonly property alias view: view

    signal titlePicked(string title)
    signal closeRequested(string url)
    signal webContentVisible()

    width: isFinite(browserWidth) ? browserWidth : (parent ? parent.width : 0)
    height: isFinite(browserHeight) ? browserHeight : (parent ? parent.height : 0)
    color: root.controller.darkBackground ? "#FF111111" : "white"

    Connections {
        target: root.controller
        function onTitlePicked(title) { root.titlePicked(title) }
        function onCloseRequested(url) { root.closeRequested(url) }
        function onWebContentVisible() { root.webContentVisible() }
    }

    WebEngineView {
        id: view
        objectName: "browserView"
        anchors.fill: parent
        profile: root.controller.profile
        backgroundColor: root.color
        settings.javascriptCanOpenWindows: false
        settings.playbackRequiresUserGesture: false
        settings.localStorageEnabled: true
        settings.defaultTextEncoding: "UTF-8"

        onLoadingChanged: (info) => root.controller.loadingChanged(info.status, info.url, info.errorDomain,
                                                                   info.errorCode, info.errorString)
        onTitleChanged: root.controller.pageTitleChanged(title, url)
        onUrlChanged: root.controller.visitedUrlChanged(url)
        onNavigationRequested: (request) => root.controller.navigationRequested(request.url)
        onLoadProgressChanged: root.controller.progressChanged(loadProgress)
        onCertificateError: (error) => root.controller.certificateError(error)
        // No separate windows: a page's request for one is left unanswered.
        onNewWindowRequested: (request) => {}
    }

    Spinner {
        objectName: "browserSpinner"
        anchors.centerIn: parent
        width: 32
        height: 32
        color: "#FF30D876"
        visible: root.controller.isLoading
    }

    // Starts once an address is given: at creation, or when an owner (a
    // Loader's onLoaded) sets it afterwards.
    property bool started: false
    function begin() {
        if (started || url === "")
            return
        started = true
        root.controller.start(view, root.title, root.url, root.centerContent)
    }
    onUrlChanged: begin()
    Component.onCompleted: begin()
    // The controller outlives the view with its maker; the page it shows ends here.
    Component.onDestruction: if (root.controller) root.controller.dispose()
}
