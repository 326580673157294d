#!/usr/bin/env bash
# Builds Halvane (scripts/build.sh) and makes its Debian package with CPack:
# build/halvane_<version>_<arch>.deb (or in $HALVANE_BUILD_DIR), its library
# dependencies computed from the binaries. Install it with
#   apt install ./build/halvane_*.deb
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${HALVANE_BUILD_DIR:-$root/build}"

bash "$root/scripts/build.sh"
cd "$build"
cpack --config CPackConfig.cmake -B "$build" >"$build/cpack.log" 2>&1 || {
  echo "halvane: making the package failed, see $build/cpack.log" >&2; tail -20 "$build/cpack.log" >&2; exit 1; }
package=$(sed -n 's/^CPack: - package: \(.*\.deb\) generated\.$/\1/p' "$build/cpack.log" | tail -n1)
echo "halvane: package ${package:-in $build}"
