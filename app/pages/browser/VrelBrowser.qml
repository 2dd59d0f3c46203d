import QtQuick
import QtWebEngine
import Vrel

// The embedded browser: one web page in a box of browserWidth × browserHeight
// (Infinity fills the parent in that direction), a spinner over it while it
// loads. Every decision is VrelBrowserController's.
Rectangle {
    id: root

    property string title
    property string url
    property real browserWidth: Infinity
    property real browserHeight: Infinity
    property bool centerContent: false
    readonly property alias controller: controller
    readonly property alias view: view

    signal titlePicked(string title)
    signal closeRequested(string url)
    signal webContentVisible()

    width: isFinite(browserWidth) ? browserWidth : (parent ? parent.width : 0)
    height: isFinite(browserHeight) ? browserHeight : (parent ? parent.height : 0)
    color: controller.darkBackground ? "#FF111111" : "white"

    VrelBrowserController {
        id: controller
        onTitlePicked: (title) => root.titlePicked(title)
        onCloseRequested: (url) => root.closeRequested(url)
        onWebContentVisible: root.webContentVisible()
    }

    WebEngineView {
        id: view
        objectName: "browserView"
        anchors.fill: parent
        profile: controller.profile
        backgroundColor: root.color
        settings.javascriptCanOpenWindows: false
        settings.playbackRequiresUserGesture: false
        settings.localStorageEnabled: true
        settings.defaultTextEncoding: "UTF-8"

        onLoadingChanged: (info) => controller.loadingChanged(info.status, info.url, info.errorDomain,
                                                              info.errorCode, info.errorString)
        onTitleChanged: controller.pageTitleChanged(title, url)
        onUrlChanged: controller.visitedUrlChanged(url)
        onNavigationRequested: (request) => controller.navigationRequested(request.url)
        onLoadProgressChanged: controller.progressChanged(loadProgress)
        onCertificateError: (error) => controller.certificateError(error)
        // No separate windows: a page's request for one is left unanswered.
        onNewWindowRequested: (request) => {}
    }

    Spinner {
        objectName: "browserSpinner"
        anchors.centerIn: parent
        width: 32
        height: 32
        color: "#FF30D876"
        visible: controller.isLoading
    }

    // Starts once an address is given: at creation, or when an owner (a
    // Loader's onLoaded) sets it afterwards.
    property bool started: false
    function begin() {
        if (started || url === "")
            return
        started = true
        controller.start(view, root.title, root.url, root.centerContent)
    }
    onUrlChanged: begin()
    Component.onCompleted: begin()
    Component.onDestruction: controller.dispose()
}
