import QtQuick

// The page a tab shows while its screen is not part of the app yet.
Rectangle {
    property int tabIndex: 0

    objectName: "emptyTab"

    color: "#FF111111"
}
