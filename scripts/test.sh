#!/usr/bin/env bash
# Runs every test of Halvane through CTest (building first), inside a private
# D-Bus session so that the media-session tests have a bus of their own: the
# unit and Qt Quick tests, the end-to-end journeys (label e2e) and the C++
# tests built with sanitizers (the test "sanitizers", from build-asan/).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${HALVANE_BUILD_DIR:-$root/build}"

bash "$root/scripts/build.sh"

# The C++ tests once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer in a second folder; the main build's test
# "sanitizers" runs them, and any report fails it.
sanitized="${build}-asan"
if [ ! -f "$sanitized/build.ninja" ]; then
  cmake -S "$root" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVANE_SANITIZE=ON >/dev/null
fi
ninja -C "$sanitized" -j"$(nproc)" | grep -v '^ninja: no work to do' || { echo "halvane: the sanitized build failed" >&2; exit 1; }

cd "$build"
exec dbus-run-session -- ctest --output-on-failure --parallel "$(nproc)" "$@"
