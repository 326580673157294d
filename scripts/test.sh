#!/usr/bin/env bash
# Runs every test of Halvane through CTest (building first), inside a private
# D-Bus session so that the media-session tests have a bus of their own: the
# unit and Qt Quick tests, the end-to-end journeys (label e2e) and the C++
# tests built with sanitizers (the test "sanitizers", from build-asan/).
# Ends with the time each stage took, then CTest's summary.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${HALVANE_BUILD_DIR:-$root/build}"

stages=()
stage_start=$SECONDS
stage_done() {
  stages+=("$(printf '%-22s %4d:%02d' "$1" $(((SECONDS - stage_start) / 60)) $(((SECONDS - stage_start) % 60)))")
  stage_start=$SECONDS
}

bash "$root/scripts/deps.sh"
stage_done "packages"
bash "$root/scripts/build.sh"
stage_done "build"

# The C++ tests once more, built with AddressSanitizer and
# UndefinedBehaviorSanitizer in a second folder: only the tests and what they
# run (the program and the demo content come from the normal build). The
# main build's test "sanitizers" runs them, and any report fails it.
sanitized="${build}-asan"
if ! grep -qs "^HALVANE_UNSANITIZED_BUILD_DIR:PATH=$build\$" "$sanitized/CMakeCache.txt"; then
  cmake -S "$root" -B "$sanitized" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVANE_SANITIZE=ON \
        -DHALVANE_UNSANITIZED_BUILD_DIR="$build" >/dev/null
fi
ninja -C "$sanitized" -j"$(nproc)" | grep -v '^ninja: no work to do' || { echo "halvane: the sanitized build failed" >&2; exit 1; }
stage_done "sanitized build"

cd "$build"
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
status=0
dbus-run-session -- ctest --output-on-failure --parallel "$(nproc)" "$@" 2>&1 | tee "$log" || status=$?
stage_done "tests"

echo
echo "Time of each stage:"
printf '  %s\n' "${stages[@]}"
# CTest's summary once more, so that the run ends with it.
echo
sed -n '/tests passed, /,$p' "$log"
exit "$status"
