#!/usr/bin/env bash
# Installs every Debian 12 package the project builds, runs and tests with.
# Idempotent: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build ccache mold pkg-config git clang-format
  g++-mingw-w64-x86-64-posix
  # Qt 6 and its QML modules
  qt6-base-dev qt6-base-private-dev qt6-declarative-dev qt6-declarative-private-dev
  qt6-tools-dev qt6-svg-dev qt6-multimedia-dev qt6-webengine-dev qt6-webchannel-dev
  qt6-websockets-dev qt6-httpserver-dev qt6-lottie-dev qt6-charts-dev qt6-5compat-dev
  qt6-shadertools-dev
  qt6-image-formats-plugins qt6-qpa-plugins qt6-translations-l10n
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-window qml6-module-qtquick-templates qml6-module-qtquick-dialogs
  qml6-module-qtquick-shapes qml6-module-qtqml qml6-module-qtqml-models
  qml6-module-qtqml-workerscript qml6-module-qtwebengine qml6-module-qtwebchannel
  qml6-module-qtmultimedia qml6-module-qt-labs-lottieqt qml6-module-qt5compat-graphicaleffects
  qml6-module-qtcharts qml6-module-qt-labs-platform qml6-module-qtcore
  qml6-module-qt-labs-folderlistmodel
  # libraries
  qcoro-qt6-dev libssl-dev liblmdb-dev nlohmann-json3-dev libqrencode-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # the desktop's proxy settings: GIO and the GNOME proxy schemas; KDE's
  # KConfig tools (their tests fall back to a stand-in without them)
  libglib2.0-dev gsettings-desktop-schemas libkf5config-bin
  # videos (feedback form, refund evidence): QtMultimedia plays them through
  # GStreamer, whose player crashes without its base elements
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav
  # run time: the proxy core, fonts, a virtual display for headless runs
  # (fonts-nafees: the Urdu texts of the developer tools)
  v2ray fonts-noto-cjk fonts-nafees xvfb xauth dbus-x11
  # the tray test: a window manager with a system tray, the pointer, X queries
  icewm xdotool libxcb1-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
