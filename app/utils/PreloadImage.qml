import QtQuick

// A picture loaded only to fill the shared picture cache; it is never shown.
Image {
    asynchronous: true
    cache: true
}
