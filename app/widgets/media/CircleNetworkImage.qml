import QtQuick
import Vrel

// A network picture fitted whole inside its box, clipped to a circle.
RoundedNetworkImage {
    radius: Math.min(width, height) / 2
    fitWhole: true
}
