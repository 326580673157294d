#!/usr/bin/env python3
"""What the whole program holds in memory while it plays one message after another.

    dbus-run-session -- python3 bench/program/bench_memory.py [--tracks N] [--seconds S] [--minutes M]

Starts the content server with the demo content and halvane under Xvfb,
like bench_program.py (HALVANE_BIN, HALVANE_SERVER, HALVANE_DEMO_CONTENT).
The recordings are served by a local HTTP server of this script, with every
recording of the standard source replaced by one long recording (M minutes,
default 50, 32 kbps mono like the catalogue's: a message of real length, so
that the player's read-ahead fills as it does with real messages). The
program plays from the Play tab's button; every S seconds (default 10) it
prints the program's resident memory (VmRSS) and goes on to the next message
through the media controls, N times (default 20). At the end: the first
message's figure, the last one's, the highest, and the growth from the end of
the first message to the end of the last one.
"""

import argparse
import functools
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from halvane_e2e import wait_for  # noqa: E402
from bench_program import PLAY_BUTTON, QuietSession  # noqa: E402


def rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return float("nan")


def long_recording(path, minutes):
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi",
                    "-i", f"anoisesrc=d={minutes * 60}:c=pink:r=22050:a=0.05",
                    "-ac", "1", "-codec:a", "libmp3lame", "-b:a", "32k", path], check=True)


def mirror(content, folder, recording):
    """The demo content, with every recording of the standard source the long one."""
    for name in os.listdir(content):
        if name != "pool":
            os.symlink(os.path.join(content, name), os.path.join(folder, name))
    os.makedirs(os.path.join(folder, "pool", "32k"))
    for name in os.listdir(os.path.join(content, "pool")):
        if name != "32k":
            os.symlink(os.path.join(content, "pool", name), os.path.join(folder, "pool", name))
    for name in os.listdir(os.path.join(content, "pool", "32k")):
        os.symlink(recording, os.path.join(folder, "pool", "32k", name))


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class MemorySession(QuietSession):
    media_host = None

    def launch(self):
        self.runs += 1
        self.app_log = os.path.join(self.out, f"halvane-{self.runs}.log")
        self.app = self.spawn([self.program, "--content-server", self.address, "--media-host", self.media_host],
                              os.path.basename(self.app_log))
        self.window = wait_for(self._x_window, "the program's X window is mapped", deadline=40)
        from halvane_e2e import run
        run("xdotool", "windowmove", "--sync", self.window, "0", "0", env=self.env())
        return self.window


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tracks", type=int, default=20)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--minutes", type=int, default=50)
    args = parser.parse_args()

    scratch = tempfile.TemporaryDirectory(prefix="halvane-bench-memory-")
    recording = os.path.join(scratch.name, "long.mp3")
    long_recording(recording, args.minutes)
    served = os.path.join(scratch.name, "served")
    os.makedirs(served)
    mirror(os.environ["HALVANE_DEMO_CONTENT"], served, recording)
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(QuietHandler, directory=served))
    threading.Thread(target=httpd.serve_forever, daemon=True).start()

    s = MemorySession("bench-memory").start()
    s.media_host = f"http://127.0.0.1:{httpd.server_address[1]}"
    figures = []
    try:
        s.launch()
        expected = len(s.catalogue["32k"]["entries"])
        wait_for(lambda: s.query("SELECT count(*) FROM message") == [(expected,)], "the catalogue is stored", deadline=60)
        time.sleep(2)
        print(f"before playing: {rss_mib(s.app.pid):.1f} MiB", flush=True)
        s.click_at(*PLAY_BUTTON)
        wait_for(lambda: s.playerctl("status") == "Playing", "playerctl says Playing", deadline=30)
        for track in range(1, args.tracks + 1):
            title = s.playerctl("metadata", "xesam:title")
            time.sleep(args.seconds)
            figures.append(rss_mib(s.app.pid))
            print(f"message {track:2}: {figures[-1]:6.1f} MiB  {title}", flush=True)
            if track < args.tracks:
                s.playerctl("next")
                wait_for(lambda: s.playerctl("metadata", "xesam:title") != title
                         and s.playerctl("status") == "Playing", "the next message plays", deadline=30)
        print(f"first {figures[0]:.1f} MiB, last {figures[-1]:.1f} MiB, highest {max(figures):.1f} MiB, "
              f"growth after the first {figures[-1] - figures[0]:+.1f} MiB; "
              f"{args.minutes}-minute recordings, {args.seconds:.0f} s each")
    finally:
        s.close()
        httpd.shutdown()
        scratch.cleanup()


if __name__ == "__main__":
    main()
