#!/usr/bin/env bash
# Installs missing Debian packages (as root) and builds Halvane incrementally
# into build/ (or $HALVANE_BUILD_DIR).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${HALVANE_BUILD_DIR:-$root/build}"

bash "$root/scripts/deps.sh"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
ninja -C "$build" -j"$(nproc)" | grep -v '^ninja: no work to do' || { echo "halvane: the build failed" >&2; exit 1; }
