pragma Singleton
import QtQuick
import Vrel

// Size conversions for QML bindings. Each reads the UIAdapter factors, so a
// binding that uses it follows a resize; the numbers come from UIAdapter.
QtObject {
    function w(v) { UIAdapter.widthFactor; return UIAdapter.accW(v) }
    function h(v) { UIAdapter.heightFactor; return UIAdapter.accH(v) }
    function sp(v) { UIAdapter.isLargeScreen; return UIAdapter.accSp(v) }
    function dialogWidth(v) { UIAdapter.widthFactor; UIAdapter.isLargeScreen; return UIAdapter.dialogWidth(v) }
}
