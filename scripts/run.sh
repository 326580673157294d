#!/usr/bin/env bash
# Builds Halvane, starts the local content server with the demo content and
# opens the window. Without a display it runs under a virtual one (Xvfb),
# saves a screenshot, prints its path and stops (unless --keep is given).
#
#   scripts/run.sh [--keep] [halvane options…]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${HALVANE_BUILD_DIR:-$root/build}"

keep=0
if [ "${1:-}" = "--keep" ]; then keep=1; shift; fi

bash "$root/scripts/build.sh"

pids=()
cleanup() {
  # Newest first: the window before its display, the display before the server.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT INT TERM

# The content server: on 8731 when free, else on a port the system picks.
log="$build/content-server.log"
port=8731
if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then port=0; fi
"$build/server/halvane-content-server" --port "$port" --content "$build/demo-content" >"$log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  address=$(sed -n 's/^halvane-content-server: listening on //p' "$log" | head -n1)
  [ -n "$address" ] && break
  sleep 0.1
done
if [ -z "${address:-}" ]; then
  echo "halvane: the content server did not start; see $log" >&2
  exit 1
fi
echo "halvane: content server at $address (log: $log)"

args=(--content-server "$address" --media-host "$address" "$@")
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$build/bin/halvane" "${args[@]}"
  exit $?
fi

# No display: a virtual one, and a screenshot to look at.
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x960x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
"$build/bin/halvane" "${args[@]}" &
app=$!
pids+=($app)
sleep "${HALVANE_SCREENSHOT_DELAY:-6}"
shot="$build/screenshots/halvane-$(date +%Y%m%d-%H%M%S).png"
mkdir -p "$(dirname "$shot")"
window=$(xwininfo -root -tree 2>/dev/null | awk '/\("halvane" "halvane"\)/ {print $1; exit}')
import -window "${window:-root}" "$shot"
echo "halvane: running on the virtual display $display; screenshot: $shot"
if [ "$keep" = 1 ]; then
  echo "halvane: press Ctrl-C to stop"
  wait "$app"
fi
