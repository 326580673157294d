#!/usr/bin/python3
"""What the whole program costs while it plays and while its list scrolls.

    dbus-run-session -- /usr/bin/python3 bench/program/bench_program.py [--seconds S] [--flings N]
        [--renderer R] [--resume on|off]

It drives the program through the accessibility tree (pyatspi), which only
the system's Python 3 has (Debian's python3-pyatspi): started with another
interpreter it starts itself again with /usr/bin/python3.

Starts the content server with the demo content and halvane under Xvfb (as a
user without a screen reader: the accessibility bridge is off, so the
program is driven by clicks and keys at known places of its 420 x 860
window). It plays a message from the Play tab's button and measures, for S
seconds each (default 60):

  - the program on the home page, with the mini player;
  - the program with the full player's AudioBook tab open;
  - `mpv --no-video --ao=null` playing the same address alone;

and prints each one's processor time (user + system, all threads) with its
ratio to mpv's, and the frames drawn per second. Then it flings the All list
N times (default 5) with playback on and N times paused, and prints the
frames per second while the list moves, the longest frame interval and the
longest time spent drawing one frame (Qt's render-loop timing). Xvfb has
no vertical sync: the frame rate is not capped at the screen's.

`--resume off` turns the resume bookkeeping off (our own setting) before the
measured start, to compare its cost with the default `on`.

`--renderer` is handed to the program: under Xvfb (OpenGL rasterised on
the CPU) auto chooses Qt Quick's CPU renderer; gpu measures the OpenGL
path for comparison.

The environment names the binaries like the journeys do (HALVANE_BIN,
HALVANE_SERVER, HALVANE_DEMO_CONTENT; HALVANE_E2E_OUT for the files); each
one not named is taken from the build folder, HALVANE_BUILD_DIR or else
build/ at the top of the checkout, where scripts/build.sh builds them.
"""

import argparse
import glob
import importlib.util
import os
import re
import sqlite3
import statistics
import subprocess
import sys
import time

SYSTEM_PYTHON = "/usr/bin/python3"
if importlib.util.find_spec("pyatspi") is None:
    if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) and os.path.exists(SYSTEM_PYTHON):
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON, os.path.abspath(__file__)] + sys.argv[1:])
    sys.exit("halvane: pyatspi is missing: install python3-pyatspi (scripts/deps.sh) and run with "
             + SYSTEM_PYTHON)

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
BUILD = os.environ.get("HALVANE_BUILD_DIR") or os.path.join(ROOT, "build")
for name, path in (("HALVANE_BIN", "bin/halvane"), ("HALVANE_SERVER", "server/halvane-content-server"),
                   ("HALVANE_DEMO_CONTENT", "demo-content")):
    os.environ.setdefault(name, os.path.normpath(os.path.join(BUILD, path)))

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from halvane_e2e import Session, run, wait_for  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")

# Places in the window (420 x 860, at the top left of the screen).
PLAY_BUTTON = (210, 193)      # the Play tab's star
ALL_TAB = (74, 71)
MINI_PLAYER = (170, 775)      # the mini player's title: opens the full player
LIST_MIDDLE_X = 150


def cpu_seconds(pid):
    """User + system time of a process and all its threads."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


class QuietSession(Session):
    """A session whose program runs without the accessibility bridge and
    prints its render loop's timing."""

    def env(self):
        env = super().env()
        env.update({
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "0",
            "QT_ACCESSIBILITY": "0",
            "NO_AT_BRIDGE": "1",
            "QSG_RENDER_TIMING": "1",
            # The CPU renderer's loop reports its frames under this category only.
            "QT_LOGGING_RULES": "qt.scenegraph.time.renderloop.debug=true",
        })
        return env

    def launch(self):
        self.runs += 1
        self.app_log = os.path.join(self.out, f"halvane-{self.runs}.log")
        self.app = self.spawn([self.program, "--content-server", self.address, "--media-host", self.address,
                               "--renderer", self.renderer], os.path.basename(self.app_log))
        self.window = wait_for(self._x_window, "the program's X window is mapped", deadline=40)
        run("xdotool", "windowmove", "--sync", self.window, "0", "0", env=self.env())
        return self.window

    def click_at(self, x, y):
        env = self.env()
        result = run("xdotool", "mousemove", "--window", self.window, "--sync", str(x), str(y), "click", "1", env=env)
        if result.returncode != 0:
            raise AssertionError(f"xdotool click: {result.stderr}")

    def log_size(self):
        return os.path.getsize(self.app_log)

    def log_since(self, offset):
        with open(self.app_log, encoding="utf-8", errors="replace") as f:
            f.seek(offset)
            return f.read()


# One line per frame drawn: the threaded loop (OpenGL) reports from its
# render thread, the CPU renderer's loop from the GUI thread.
FRAME_DONE = r"(?:syncAndRender: frame rendered|Frame rendered with '\w+' renderloop) in (\d+)ms"
FRAME_START = r"(?:syncAndRender: start, elapsed since last call: (\d+) ms|frameDelta=(\d+))"


def frames_in(text):
    return len(re.findall(FRAME_DONE, text))


def frame_intervals(text):
    return [int(a or b) for a, b in re.findall(FRAME_START, text)]


def measure_program(s, seconds, label):
    pid = s.app.pid
    offset = s.log_size()
    start_cpu, start = cpu_seconds(pid), time.monotonic()
    time.sleep(seconds)
    used, elapsed = cpu_seconds(pid) - start_cpu, time.monotonic() - start
    frames = frames_in(s.log_since(offset))
    s.screenshot(label.replace(" ", "-"))
    return {"label": label, "cpu": used, "seconds": elapsed, "frames": frames}


def measure_mpv(s, url, seconds):
    args = ["mpv", "--no-video", "--ao=null", "--really-quiet", url]
    process = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=s.env())
    try:
        time.sleep(1)   # the file opened and playing
        start_cpu, start = cpu_seconds(process.pid), time.monotonic()
        time.sleep(seconds)
        used, elapsed = cpu_seconds(process.pid) - start_cpu, time.monotonic() - start
    finally:
        process.terminate()
        process.wait(timeout=10)
    return {"label": "mpv alone", "cpu": used, "seconds": elapsed, "frames": 0}


def fling(s):
    """A quick upward drag on the All list, let go while moving: the list
    flicks on by itself and slows to a stop. One xdotool process for the
    whole drag, so its moves come at an even pace."""
    x = LIST_MIDDLE_X
    command = ["xdotool", "mousemove", "--window", s.window, "--sync", str(x), "640", "mousedown", "1"]
    for i in range(1, 12):
        command += ["sleep", "0.012", "mousemove", "--window", s.window, str(x), str(640 - 40 * i)]
    command += ["mouseup", "1"]
    run(*command, env=s.env())


def measure_flings(s, count, label):
    """Frames per second while the list flicks on by itself after the drag,
    the longest frame interval meanwhile, and the longest time the render
    thread spent on one frame. The flick counts as over at the first pause
    of more than 100 ms: later frames belong to what follows it (the
    scroll bar fading, the position line moving)."""
    rates, longest, slowest = [], [], []
    for _ in range(count):
        fling(s)
        offset = s.log_size()   # from the release on
        time.sleep(3)   # the flick runs out
        text = s.log_since(offset)
        intervals = frame_intervals(text)
        renders = [int(v) for v in re.findall(FRAME_DONE, text)]
        moving = []
        for value in intervals:
            if value > 100:
                break
            moving.append(value)
        if len(moving) >= 5:
            rates.append(1000 * len(moving) / sum(moving))
            longest.append(max(moving))
            slowest.append(max(renders[:len(moving) + 1]))
        # Back to the top for the next fling.
        run("xdotool", "key", "--window", s.window, "Home", env=s.env())
        time.sleep(0.5)
    return label, rates, longest, slowest


def set_resume(s, on):
    """Writes the resume switch into our own database, as its screen does."""
    found = glob.glob(os.path.join(s.home, ".local", "share", "**", "halvane.db"), recursive=True)
    if not found:
        raise RuntimeError("our own database was not made by the first start")
    connection = sqlite3.connect(found[0], timeout=5)
    try:
        with connection:
            connection.execute("INSERT OR REPLACE INTO user_setting (key, value) VALUES ('resumePlayback', ?)",
                               ("open" if on else "close",))
    finally:
        connection.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--flings", type=int, default=5)
    parser.add_argument("--renderer", choices=["auto", "cpu", "gpu"], default="auto",
                        help="the program's --renderer (default auto: the CPU renderer under Xvfb)")
    parser.add_argument("--resume", choices=["on", "off"], default="on",
                        help="keep the places where listening stopped (default on, as shipped)")
    args = parser.parse_args()
    for name in ("HALVANE_BIN", "HALVANE_SERVER", "HALVANE_DEMO_CONTENT"):
        if not os.path.exists(os.environ[name]):
            sys.exit(f"halvane: {os.environ[name]} is missing ({name}): build first (scripts/build.sh)")

    s = QuietSession("bench-program").start()
    s.renderer = args.renderer
    try:
        s.launch()
        expected = len(s.catalogue["32k"]["entries"])
        wait_for(lambda: s.query("SELECT count(*) FROM message") == [(expected,)], "the catalogue is stored", deadline=60)
        # A start with the catalogue in place: the Play tab counts it.
        s.quit()
        set_resume(s, args.resume == "on")
        s.launch()
        time.sleep(2)
        s.click_at(*PLAY_BUTTON)
        wait_for(lambda: s.playerctl("status") == "Playing", "playerctl says Playing", deadline=30)
        url = s.playerctl("metadata", "xesam:url")
        time.sleep(3)

        results = [measure_program(s, args.seconds, "home page")]
        s.click_at(*MINI_PLAYER)
        time.sleep(2)
        audiobook_tab = os.environ.get("HALVANE_BENCH_AUDIOBOOK_TAB", "146,24").split(",")
        s.click_at(int(audiobook_tab[0]), int(audiobook_tab[1]))
        time.sleep(3)
        results.append(measure_program(s, args.seconds, "AudioBook tab"))
        s.key("Escape")
        time.sleep(1)
        mpv = measure_mpv(s, url, args.seconds)

        print(f"playing {url}, {args.seconds:.0f} s each, --renderer {args.renderer}, resume {args.resume}, "
              f"load average {os.getloadavg()[0]:.2f}")
        print(f"{'':16} {'cpu s':>8} {'cpu %':>7} {'frames/s':>9} {'× mpv':>7}")
        for r in results + [mpv]:
            ratio = r["cpu"] / mpv["cpu"] if mpv["cpu"] > 0 else float("nan")
            print(f"{r['label']:16} {r['cpu']:8.2f} {100 * r['cpu'] / r['seconds']:6.1f}% "
                  f"{r['frames'] / r['seconds']:9.1f} {ratio:7.2f}")

        s.click_at(*ALL_TAB)
        time.sleep(2)
        flings = [measure_flings(s, args.flings, "scrolling, playing")]
        s.playerctl("pause")
        time.sleep(1)
        flings.append(measure_flings(s, args.flings, "scrolling, paused"))
        for label, rates, longest, slowest in flings:
            if not rates:
                print(f"{label}: no flick seen")
                continue
            print(f"{label:20} frames/s median {statistics.median(rates):5.1f} (min {min(rates):5.1f}); "
                  f"longest frame interval median {statistics.median(longest)} ms (max {max(longest)} ms); "
                  f"longest render median {statistics.median(slowest)} ms (max {max(slowest)} ms); "
                  f"{len(rates)} flings")
        s.screenshot("all-tab")
        print(f"files in {s.out}")
    finally:
        s.close()


if __name__ == "__main__":
    main()
