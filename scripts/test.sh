#!/usr/bin/env bash
# Runs every test of Halvane through CTest (building first), inside a private
# D-Bus session so that the media-session tests have a bus of their own.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${HALVANE_BUILD_DIR:-$root/build}"

bash "$root/scripts/build.sh"
cd "$build"
exec dbus-run-session -- ctest --output-on-failure --parallel "$(nproc)" "$@"
