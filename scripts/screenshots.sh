#!/usr/bin/env bash
# Screenshots of the home page with the mini player and of the full player,
# in light and dark, Chinese and English. Starts the local content server and
# Halvane under Xvfb with a private home folder, taps a message row, waits
# and saves each window. Prints the paths.
#
#   scripts/screenshots.sh            (after a build into build/)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${HALVANE_BUILD_DIR:-$root/build}"
out="$build/screenshots/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$out"
home="$(mktemp -d)"

pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[$i]}" 2>/dev/null || true
    wait "${pids[$i]}" 2>/dev/null || true
  done
  rm -rf "$home"
}
trap cleanup EXIT INT TERM

log="$out/content-server.log"
"$build/server/halvane-content-server" --port 0 --content "$build/demo-content" >"$log" 2>&1 &
pids+=($!)
address=""
for _ in $(seq 100); do
  address=$(sed -n 's/^halvane-content-server: listening on //p' "$log" | head -n1)
  [ -n "$address" ] && break
  sleep 0.1
done
[ -n "$address" ] || { echo "screenshots: the content server did not start; see $log" >&2; exit 1; }

display=":$((190 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x960x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

db="$home/Documents/message_db.db"

# One run: theme, language, then the two screenshots.
shoot() {
  local theme=$1 language=$2
  if [ -f "$db" ]; then
    sqlite3 "$db" "INSERT OR REPLACE INTO settings(id,project,setup) VALUES(2,'themeMode','$theme');
                   INSERT OR REPLACE INTO settings(id,project,setup) VALUES(3,'language','$language');"
  fi
  HOME="$home" "$build/bin/halvane" --content-server "$address" --media-host "$address" >"$out/halvane-$theme-$language.log" 2>&1 &
  local app=$!
  pids+=($app)
  local window=""
  for _ in $(seq 100); do
    window=$(xdotool search --pid "$app" --onlyvisible --name Halvane 2>/dev/null | head -n1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "screenshots: no window for $theme/$language" >&2; return 1; }
  sleep "${HALVANE_SCREENSHOT_DELAY:-6}"          # catalogue load
  # The third row of the All tab: it opens the full player and starts playing.
  xdotool mousemove --window "$window" 200 300 click 1
  sleep 4
  import -window "$window" "$out/player-$theme-$language.png"
  xdotool key --window "$window" Escape
  sleep 1.5
  import -window "$window" "$out/home-$theme-$language.png"
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  echo "$out/home-$theme-$language.png"
  echo "$out/player-$theme-$language.png"
}

# A first start creates the database and loads the catalogue into it; the
# lists show it from the next start on.
HOME="$home" timeout 15 "$build/bin/halvane" --content-server "$address" --media-host "$address" \
  >"$out/halvane-first-start.log" 2>&1 || true

shoot light zh
shoot dark zh
shoot light en
shoot dark en
