#!/usr/bin/env bash
# Installs the Debian packages that Halvane needs to build, run and test.
# Idempotent and quiet when everything is there; only acts when run as root.
set -euo pipefail

PACKAGES=(
  # toolchain
  cmake ninja-build g++ pkg-config
  # Qt 6.4
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-shapes
  qml6-module-qt5compat-graphicaleffects qml6-module-qttest
  # the file dialogs of the data export and import (the dialog drawn by Qt
  # Quick lists a folder with the folder list model)
  qml6-module-qtquick-dialogs qml6-module-qt-labs-folderlistmodel
  qt6-shadertools-dev qt6-shader-baker
  qt6-translations-l10n qt6-qpa-plugins libgl-dev libxcb1-dev
  # libraries
  qcoro-qt6-dev libmpv-dev libsqlite3-dev libcpp-httplib-dev
  # run and test
  xvfb xauth x11-utils xdotool dbus dbus-x11 playerctl mpv imagemagick fonts-noto-cjk sqlite3
  # end-to-end journeys: the accessibility bus and its Python client
  at-spi2-core python3-pyatspi
  # demo content
  espeak-ng ffmpeg
  # content server: codings, the shared PostgreSQL store, nginx in front (tests), load generator (bench)
  zlib1g-dev libbrotli-dev libpq-dev postgresql nginx wrk
  # the request framer's fuzz test (clang with libFuzzer)
  clang libclang-rt-14-dev
  # desktop integration and the Debian package: the icon's sizes, the
  # metadata checks, dpkg-shlibdeps (and file, which CPack uses with it)
  librsvg2-bin desktop-file-utils appstream dpkg-dev file
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "halvane: missing Debian packages (run as root to install them): ${missing[*]}" >&2
  exit 1
fi
echo "halvane: installing ${#missing[@]} Debian packages: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
if ! apt-get install -y -qq --no-install-recommends "${missing[@]}" >/tmp/halvane-apt.log 2>&1; then
  apt-get update -qq >/dev/null 2>&1 || true
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/tmp/halvane-apt.log 2>&1 || {
    echo "halvane: package installation failed, see /tmp/halvane-apt.log" >&2; tail -20 /tmp/halvane-apt.log >&2; exit 1; }
fi
