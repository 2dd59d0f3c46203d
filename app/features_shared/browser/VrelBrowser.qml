import QtQuick
import QtWebEngine
import Vrel

// The embedded browser: one web page filling its parent, a spinner over it
// while it loads. Every decision is VrelBrowserController's, which the part
// that shows the browser makes with what it opens and hands in; the view only
// reports to it.
Rectangle {
    id: root

    required property VrelBrowserController controller
    readonly property alias view: view

    width: parent ? parent.width : 0
    height: parent ? parent.height : 0
    color: root.controller.darkBackground ? "#FF111111" : "white"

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

    Component.onCompleted: root.controller.start(view)
    // The controller outlives the view with its maker; the page it shows ends here.
    Component.onDestruction: if (root.controller) root.controller.dispose()
}
