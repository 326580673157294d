"""A driver for end-to-end journeys: the real halvane against the real
content server, on a private X display, driven through the accessibility
tree (AT-SPI) the way a screen reader would.

Run inside a private D-Bus session (dbus-run-session): the program's media
session and the accessibility bus are then this journey's own.

Environment (set by CTest):
  HALVANE_BIN            the program
  HALVANE_SERVER         halvane-content-server
  HALVANE_DEMO_CONTENT   the demo content folder
  HALVANE_E2E_OUT        where each journey keeps its logs and screenshots
"""

import contextlib
import json
import os
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
import warnings

import pyatspi

# pyatspi calls libatspi's older names; their warnings are not ours.
warnings.filterwarnings("ignore", category=DeprecationWarning)

# How long a condition may take before a check fails. Generous: the machine
# is shared and slow, and a passing check never waits longer than it must.
DEADLINE = float(os.environ.get("HALVANE_E2E_DEADLINE", "20"))
POLL = 0.1


class Timeout(AssertionError):
    pass


def wait_for(condition, what, deadline=DEADLINE):
    """Polls `condition` until it yields something truthy; returns that.
    Fails with `what` (a text, or a function that makes it) and the last
    value seen after `deadline` seconds."""
    end = time.monotonic() + deadline
    last = None
    while True:
        try:
            last = condition()
        except (LookupError, RuntimeError) as error:  # a node went away mid-walk
            last = error
        else:
            if last:
                return last
        if time.monotonic() > end:
            text = what() if callable(what) else what
            raise Timeout(f"after {deadline:.0f} s still not: {text} (last seen: {last!r})")
        time.sleep(POLL)


def free_display():
    """A display number with no X server and no lock file."""
    for n in range(200 + os.getpid() % 300, 1000):
        if not os.path.exists(f"/tmp/.X{n}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{n}"):
            return n
    raise RuntimeError("no free X display")


def run(*args, **kwargs):
    return subprocess.run(args, capture_output=True, text=True, **kwargs)


# --- the accessibility tree -------------------------------------------------

def role_name(node):
    try:
        return node.getRoleName()
    except Exception:
        return "?"


def children(node):
    try:
        count = node.childCount
    except Exception:
        return []
    out = []
    for i in range(count):
        try:
            child = node.getChildAtIndex(i)
        except Exception:
            child = None
        if child is not None:
            out.append(child)
    return out


def showing(node):
    try:
        return node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def walk(node, only_showing=True):
    """Every node under `node` (itself included), depth first, in tree order."""
    stack = [node]
    while stack:
        current = stack.pop()
        if only_showing and current is not node and not showing(current):
            continue
        yield current
        stack.extend(reversed(children(current)))


def describe(node):
    return f"[{role_name(node)}] {node.name!r}"


def dump(node, depth=0, out=None):
    """The tree as indented lines, for logs."""
    out = [] if out is None else out
    out.append("  " * depth + describe(node) + ("" if showing(node) else "  (hidden)"))
    for child in children(node):
        dump(child, depth + 1, out)
    return out


def matches(node, name=None, role=None, name_re=None):
    if role is not None and role_name(node) != role:
        return False
    if name is not None and node.name != name:
        return False
    if name_re is not None and not re.search(name_re, node.name or ""):
        return False
    return True


def actions(node):
    try:
        action = node.queryAction()
    except NotImplementedError:
        return []
    return [action.getName(i) for i in range(action.nActions)]


def do_action(node, name):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) == name:
            action.doAction(i)
            return
    raise AssertionError(f"{describe(node)} has no action {name!r} (it has {actions(node)})")


def checked(node):
    return node.getState().contains(pyatspi.STATE_CHECKED)


def selected(node):
    return node.getState().contains(pyatspi.STATE_SELECTED)


def enabled(node):
    return node.getState().contains(pyatspi.STATE_ENABLED)


# --- a journey's world: display, server, program ------------------------------

class Session:
    """One journey's processes and files. Everything lives under `out`."""

    def __init__(self, name, screen="1024x900x24"):
        self.name = name
        self.screen = screen
        base = os.environ.get("HALVANE_E2E_OUT") or tempfile.mkdtemp(prefix="halvane-e2e-")
        self.out = os.path.join(base, name)
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        self.program = os.environ["HALVANE_BIN"]
        self.server_program = os.environ["HALVANE_SERVER"]
        self.content = os.environ["HALVANE_DEMO_CONTENT"]
        # A fresh home with its own XDG folders: the database, caches and
        # settings of this journey only.
        self.home = os.path.join(self.out, "home")
        for folder in ("Documents", ".config", ".cache", ".local/share", ".local/state", "runtime"):
            os.makedirs(os.path.join(self.home, folder), exist_ok=True)
        os.chmod(os.path.join(self.home, "runtime"), 0o700)
        self.processes = []
        self.app = None
        self.app_log = None
        self.runs = 0
        self.display = None
        self.address = None
        # More arguments for the content server (set before start()).
        self.server_args = []
        self.catalogue = {}
        for source in ("32k", "32ke"):
            with open(os.path.join(self.content, "catalogue", source + ".json"), encoding="utf-8") as f:
                self.catalogue[source] = json.load(f)

    # The environment every child process gets.
    def env(self):
        env = dict(os.environ)
        env.update({
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
            "XDG_STATE_HOME": os.path.join(self.home, ".local/state"),
            "XDG_RUNTIME_DIR": os.path.join(self.home, "runtime"),
            "XDG_DOCUMENTS_DIR": os.path.join(self.home, "Documents"),
            "LANG": "C.UTF-8",
            "HALVANE_AUDIO_OUTPUT": "null",
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "NO_AT_BRIDGE": "0",
        })
        if self.display is not None:
            env["DISPLAY"] = f":{self.display}"
        return env

    def spawn(self, args, log):
        with open(os.path.join(self.out, log), "a") as handle:
            process = subprocess.Popen(args, stdout=handle, stderr=subprocess.STDOUT, env=self.env(),
                                       start_new_session=True)
        self.processes.append(process)
        return process

    def start(self):
        if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            raise RuntimeError("run the journeys inside dbus-run-session")
        self.start_display()
        self.private_accessibility_bus()
        self.start_server()
        return self

    def private_accessibility_bus(self):
        """The accessibility bus of this session gets its socket under this
        journey's own runtime folder. The bus launcher, which the session bus
        starts on first use, otherwise puts it at one path for every session
        of the user (~/.cache/at-spi/bus): another session's bus, starting
        there or going away, then took the program's place in the tree, and
        the window never appeared in it."""
        result = run("dbus-update-activation-environment",
                     f"XDG_RUNTIME_DIR={os.path.join(self.home, 'runtime')}", f"DISPLAY=:{self.display}")
        if result.returncode != 0:
            raise RuntimeError(f"dbus-update-activation-environment: {result.stderr}")

    def start_display(self):
        for _ in range(5):
            n = free_display()
            xvfb = self.spawn(["Xvfb", f":{n}", "-screen", "0", self.screen, "-nolisten", "tcp"], "xvfb.log")
            try:
                wait_for(lambda: xvfb.poll() is not None or run("xdpyinfo", "-display", f":{n}").returncode == 0,
                         f"the X display :{n} answers", deadline=15)
            except Timeout:
                xvfb.kill()
                continue
            if xvfb.poll() is None:
                self.display = n
                os.environ["DISPLAY"] = f":{n}"
                return
        raise RuntimeError("could not start Xvfb")

    def start_server(self):
        log = os.path.join(self.out, "content-server.log")
        self.spawn([self.server_program, "--port", "0", "--content", self.content, *self.server_args],
                   "content-server.log")

        def address():
            with open(log) as f:
                found = re.search(r"^halvane-content-server: listening on (\S+)", f.read(), re.M)
            return found and found.group(1)
        self.address = wait_for(address, "the content server listens", deadline=15)

    # --- the program ---------------------------------------------------------

    @property
    def database(self):
        return os.path.join(self.home, "Documents", "message_db.db")

    def query(self, sql, *params):
        """Reads the program's database (read-only, beside the running program)."""
        if not os.path.exists(self.database):
            return []
        connection = sqlite3.connect(f"file:{self.database}?mode=ro", uri=True, timeout=5)
        try:
            return connection.execute(sql, params).fetchall()
        finally:
            connection.close()

    def write(self, sql, *params):
        """Writes the program's database while the program is stopped."""
        assert self.app is None or self.app.poll() is not None, "stop the program before writing its database"
        connection = sqlite3.connect(self.database, timeout=5)
        try:
            connection.execute(sql, params)
            connection.commit()
        finally:
            connection.close()

    def launch(self):
        """Starts the program and waits for its window in the tree; yields its frame."""
        self.runs += 1
        self.app_log = os.path.join(self.out, f"halvane-{self.runs}.log")
        self.app = self.spawn([self.program, "--content-server", self.address, "--media-host", self.address],
                              os.path.basename(self.app_log))
        self.frame = wait_for(self._frame, "the program's window appears in the accessibility tree", deadline=40)
        self.window = wait_for(self._x_window, "the program's X window is mapped", deadline=20)
        return self.frame

    def _application(self, fresh=False):
        if self.app.poll() is not None:
            raise AssertionError(f"the program exited with {self.app.returncode}; see {self.app_log}")
        desktop = pyatspi.Registry.getDesktop(0)
        if fresh:
            # libatspi keeps the desktop's list of programs up to date from
            # events, which it reads only while a main loop runs; this script
            # runs none, so a program that started later can be missing from
            # the kept list. Read it afresh.
            desktop.clearCache()
        for app in children(desktop):
            try:
                if app.get_process_id() == self.app.pid:
                    return app
            except Exception:
                continue
        return None

    def _frame(self):
        app = self._application(fresh=True)
        if app is None:
            return None
        for child in children(app):
            if role_name(child) in ("frame", "window") and showing(child):
                return child
        return None

    def _x_window(self):
        found = run("xdotool", "search", "--pid", str(self.app.pid), "--onlyvisible", "--name", "Halvane",
                    env=self.env())
        lines = found.stdout.split()
        return lines[0] if lines else None

    def quit(self):
        """Ends the program the way the desktop does (SIGTERM), and waits."""
        if self.app is None or self.app.poll() is not None:
            return
        self.app.terminate()
        try:
            self.app.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.app.kill()
            self.app.wait()

    def console(self):
        with open(self.app_log) as f:
            return f.read()

    # --- finding and acting ------------------------------------------------

    def find_all(self, name=None, role=None, name_re=None, within=None):
        root = within if within is not None else self.frame
        return [n for n in walk(root) if matches(n, name, role, name_re)]

    def find(self, name=None, role=None, name_re=None, within=None, deadline=DEADLINE, last=False):
        """The first (or last) showing node with this name and role; waits for it."""
        what = f"a showing [{role or 'any role'}] named {name if name is not None else name_re!r}"

        def look():
            found = self.find_all(name, role, name_re, within)
            return found and (found[-1] if last else found[0])
        return wait_for(look, what, deadline)

    def gone(self, name=None, role=None, name_re=None, within=None, deadline=DEADLINE):
        what = f"no showing [{role or 'any role'}] named {name if name is not None else name_re!r}"
        wait_for(lambda: not self.find_all(name, role, name_re, within), what, deadline)

    def press(self, node):
        """The accessibility Press action, as a screen reader's user presses."""
        do_action(node, "Press")

    def press_named(self, name, role="push button", **kwargs):
        node = self.find(name, role, **kwargs)
        self.press(node)
        return node

    def click(self, node):
        """A mouse click in the middle of a node, as a sighted user clicks."""
        box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if box.width <= 0 or box.height <= 0:
            raise AssertionError(f"{describe(node)} has no area to click")
        env = self.env()
        x, y = box.x + box.width // 2, box.y + box.height // 2
        result = run("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1", env=env)
        if result.returncode != 0:
            raise AssertionError(f"xdotool click: {result.stderr}")

    def do_action(self, node, name):
        do_action(node, name)

    def set_value(self, node, value):
        node.queryValue().currentValue = value

    def type_text(self, node, text):
        node.queryEditableText().setTextContents(text)

    def names(self, within=None):
        """Every showing node's name, with its role, in tree order."""
        return [(role_name(n), n.name) for n in walk(within if within is not None else self.frame)]

    # --- keyboard and window -------------------------------------------------

    def key(self, *keys):
        """Sends keys to the window as a user types them (XTEST)."""
        env = self.env()
        run("xdotool", "windowfocus", "--sync", self.window, env=env)
        for key in keys:
            result = run("xdotool", "key", "--clearmodifiers", key, env=env)
            if result.returncode != 0:
                raise AssertionError(f"xdotool key {key}: {result.stderr}")

    def window_size(self):
        out = run("xdotool", "getwindowgeometry", self.window, env=self.env()).stdout
        found = re.search(r"Geometry:\s*(\d+)x(\d+)", out)
        return (int(found.group(1)), int(found.group(2))) if found else None

    def resize(self, width, height):
        """Sizes the window as a user drags its edge (no window manager here)."""
        run("xdotool", "windowsize", "--sync", self.window, str(width), str(height), env=self.env())
        wait_for(lambda: self.window_size() == (width, height), f"the window is {width}×{height}")

    def window_title(self):
        return run("xdotool", "getwindowname", self.window, env=self.env()).stdout.strip()

    def screenshot(self, label):
        path = os.path.join(self.out, f"{label}.png")
        target = self.window if self.app is not None and self.app.poll() is None and getattr(self, "window", None) else "root"
        result = run("import", "-display", f":{self.display}", "-window", str(target), path)
        if result.returncode != 0:
            run("import", "-display", f":{self.display}", "-window", "root", path)
        return path

    # --- media session ---------------------------------------------------

    def playerctl(self, *args):
        result = run("playerctl", "-p", "halvane", *args, env=self.env())
        return result.stdout.strip() if result.returncode == 0 else None

    def close(self):
        self.quit()
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


class ExpectedFailure(Exception):
    pass


class Journey(unittest.TestCase):
    """A journey: a fresh session per test; on a failure, a screenshot of the
    window, the tree as the driver saw it and the program's console output
    are kept beside the test's log, and their paths printed."""

    maxDiff = None
    # The X screen: wide enough for a journey's largest window.
    SCREEN = "1024x900x24"

    def setUp(self):
        self.started = time.monotonic()
        self.s = Session(self.id().split(".", 1)[-1], screen=self.SCREEN)
        self.addCleanup(self.s.close)
        self.before_start()
        self.s.start()

    def before_start(self):
        """What a journey sets up before its display and server start."""

    def tearDown(self):
        result = getattr(getattr(self, "_outcome", None), "result", None)
        failed = result is not None and any(test is self for test, _ in result.failures + result.errors)
        if failed:
            self.keep_evidence("failure")
        print(f"\n{self.id()}: {time.monotonic() - self.started:.1f} s; files in {self.s.out}", file=sys.stderr)

    def keep_evidence(self, label):
        shot = self.s.screenshot(label)
        lines = []
        if getattr(self.s, "frame", None) is not None:
            with contextlib.suppress(Exception):
                lines = dump(self.s.frame)
        tree = os.path.join(self.s.out, f"{label}-tree.txt")
        with open(tree, "w") as f:
            f.write("\n".join(lines) + "\n")
        print(f"\n{self.id()}: screenshot {shot}\n  tree {tree}\n  console {self.s.app_log}", file=sys.stderr)
        if self.s.app_log and os.path.exists(self.s.app_log):
            print("---- program console ----\n" + self.s.console()[-4000:] + "---- end ----", file=sys.stderr)

    @contextlib.contextmanager
    def known_fault(self, fault):
        """A check that fails today for a known fault mended elsewhere. It is
        reported and does not fail the journey; once it passes, it does,
        so that the mark is taken off."""
        try:
            yield
        except AssertionError as error:
            self.keep_evidence("known-fault")
            print(f"\nEXPECTED FAILURE ({fault}): {error}", file=sys.stderr)
        else:
            self.fail(f"expected to fail for a known fault, but passed: {fault}. Take off the known_fault mark.")

    # Names of every interactive node in the tree must be non-empty.
    INTERACTIVE = {"push button", "toggle button", "check box", "radio button", "combo box", "page tab",
                   "slider", "menu item", "list item", "text", "entry", "spin button", "scroll bar",
                   "check menu item", "radio menu item"}

    def assert_every_control_named(self, within=None):
        unnamed = [f"{role} at {path}" for role, path in self._unnamed(within)]
        self.assertEqual(unnamed, [], "controls without an accessible name")

    def _unnamed(self, within=None):
        root = within if within is not None else self.s.frame
        out = []

        def visit(node, path):
            if not showing(node) and node is not root:
                return
            role = role_name(node)
            # A page is a "page tab" too; a tab is one inside a tab list.
            is_page = role == "page tab" and role_name(node.parent) != "page tab list"
            if (role in self.INTERACTIVE and role not in ("scroll bar", "text") and not is_page
                    and not (node.name or "").strip()):
                out.append((role, path))
            for i, child in enumerate(children(node)):
                visit(child, f"{path}/{role_name(child)}[{i}]")
        visit(root, role_name(root))
        return out


def main():
    unittest.main(verbosity=2)
