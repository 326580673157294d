#!/usr/bin/python3
"""The interface thread's processor time while two downloads run, in the whole program.

    dbus-run-session -- /usr/bin/python3 bench/program/bench_downloads_program.py [--asked N] [--seconds S] [--rate B]

Starts the content server with the demo content and halvane under Xvfb, as
the journeys do (HALVANE_BIN, HALVANE_SERVER, HALVANE_DEMO_CONTENT). The
catalogue's media addresses point at a front of this script that sends each
recording slowly (B bytes a second, default 20480, in pieces ten times a
second), so that two transfers run for the whole measure. N messages
(default 8) are asked from their row menus on the All tab; the interface
thread's processor time is then measured for S seconds (default 6) with the
All tab showing the rows (the waiting ones among them), and again with the
Downloads page open, each as a share of one core.
"""

import argparse
import os
import re
import sys
import time
import urllib.request

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from halvane_e2e import Session, selected, checked, wait_for  # noqa: E402
from journeys import HeldMediaFront, zh  # noqa: E402


class SlowFront(HeldMediaFront):
    """Sends every recording at `rate` bytes a second."""

    def __init__(self, rate):
        self.rate = rate
        super().__init__()

    def pass_on(self, handler):
        if not handler.path.startswith("/media/"):
            return super().pass_on(handler)
        headers = {k: v for k, v in handler.headers.items() if k.lower() in ("range", "if-range")}
        with urllib.request.urlopen(urllib.request.Request(self.upstream + handler.path, headers=headers),
                                    timeout=30) as answer:
            data = answer.read()
            handler.send_response(answer.status)
            for name, value in answer.headers.items():
                if name.lower() not in ("connection", "transfer-encoding", "content-length", "date", "server"):
                    handler.send_header(name, value)
        handler.send_header("Content-Length", str(len(data)))
        handler.end_headers()
        piece = max(1, self.rate // 10)
        try:
            for start in range(0, len(data), piece):
                handler.wfile.write(data[start:start + piece])
                handler.wfile.flush()
                time.sleep(0.1)
                if self.closed:
                    return
        except OSError:
            pass


def thread_seconds(pid):
    """The processor time of the process's first thread (the interface's)."""
    with open(f"/proc/{pid}/task/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--asked", type=int, default=8)
    parser.add_argument("--seconds", type=float, default=6)
    parser.add_argument("--rate", type=int, default=20480)
    args = parser.parse_args()

    front = SlowFront(args.rate)
    s = Session("bench-downloads-program")
    s.server_args = ["--public-url", front.url]
    try:
        s.start()
        front.upstream = s.address
        s.launch()
        entries = sorted(s.catalogue["32k"]["entries"], key=lambda e: -e["id"])[:args.asked]
        expected = len(s.catalogue["32k"]["entries"])
        wait_for(lambda: s.query("SELECT count(*) FROM message") == [(expected,)], "the catalogue is stored",
                 deadline=40)
        for name in (zh("play"), zh("all")):            # the All tab reads what was stored
            tab = s.find(name, "page tab")
            s.press(tab)
            wait_for(lambda: selected(tab) or checked(tab), f"the tab {name!r} is selected")
        for entry in entries:
            row = s.find(name_re="^" + re.escape(entry["title"]) + ", " + re.escape(entry["number"]), role="list item")
            s.press(s.find(zh("menu"), "push button", within=row))
            s.press(s.find(zh("download"), "menu item"))
            s.gone(role="menu item")

        def measure(what):
            time.sleep(1)                                 # the screen settles
            before, start = thread_seconds(s.app.pid), time.monotonic()
            time.sleep(args.seconds)
            share = 100 * (thread_seconds(s.app.pid) - before) / (time.monotonic() - start)
            print(f"{what}: interface thread {share:.1f} % of a core", flush=True)

        print(f"{len(entries)} downloads asked, each sent at {args.rate / 1024:.0f} KB/s", flush=True)
        measure(f"All tab, 2 transfers running, {max(0, len(entries) - 2)} waiting rows in view")
        s.press(s.find(zh("home_my"), "page tab"))
        s.press(s.find(zh("downloads"), "list item"))
        measure("Downloads page open, 2 transfers running")
    finally:
        s.close()
        front.close()


if __name__ == "__main__":
    main()
