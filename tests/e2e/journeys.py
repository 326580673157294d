#!/usr/bin/env python3
"""End-to-end journeys: the real halvane against the real content server and
its demo content, driven through the accessibility tree as a screen reader's
user drives it. Each journey is one test class, run by CTest on its own
(inside its own dbus-run-session):

    dbus-run-session -- python3 journeys.py -v FirstStart
"""

import datetime
import glob
import http.server
import json
import os
import re
import socket
import sqlite3
import subprocess
import sys
import threading
import time
import unittest
import urllib.error
import urllib.request

import pyatspi  # noqa: E402

sys.dont_write_bytecode = True          # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from halvane_e2e import Journey, Timeout, wait_for, checked, selected, enabled, describe, role_name, walk, matches  # noqa: E402

CJK = re.compile(r"[\u3000-\u303f\u3400-\u9fff\uff00-\uffef]")


def repo_file(*parts):
    return os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", *parts)


def text_tables():
    """The localized texts, key → (English, Chinese), from the program's tables."""
    source = open(repo_file("src", "generated", "messages_tables.inc"), encoding="utf-8").read()
    english, chinese = source.split("chineseTable()")[0], source.split("chineseTable()")[1]
    pair = re.compile(r'\{u"([^"]+)"_s, u"((?:[^"\\]|\\.)*)"_s\}')
    en = dict(pair.findall(english))
    zh = dict(pair.findall(chinese))
    return {key: (en[key], zh.get(key)) for key in en}


TEXTS = text_tables()


def zh(key):
    return TEXTS[key][1]


def en(key):
    return TEXTS[key][0]


def free_port():
    with socket.socket() as sock:
        sock.bind(("127.0.0.1", 0))
        return sock.getsockname()[1]


def port_answers(port):
    with socket.socket() as sock:
        sock.settimeout(1)
        return sock.connect_ex(("127.0.0.1", port)) == 0


class HalvaneJourney(Journey):
    """Steps that several journeys share."""

    def entries(self, source="32k"):
        """The catalogue as the All tab shows it at first: by id, descending."""
        return sorted(self.s.catalogue[source]["entries"], key=lambda e: -e["id"])

    def row_name(self, entry):
        """A message row's name: its title line, then its number and place."""
        return f"{entry['title']}, {entry['number']} {entry.get('address') or 'error'}"

    def catalogue_stored(self, source="32k"):
        """Waits until the catalogue of this start is in the database."""
        titles = {e["title"] for e in self.s.catalogue[source]["entries"][:3]}
        expected = len(self.s.catalogue[source]["entries"])

        def stored():
            count = self.s.query("SELECT count(*) FROM message")
            some = {row[0] for row in self.s.query("SELECT title FROM message WHERE id <= 3")}
            return count and count[0][0] == expected and titles <= some
        wait_for(stored, f"the {source} catalogue ({expected} messages) is in the database", deadline=40)

    def show_tab(self, name):
        tab = self.s.find(name, "page tab")
        self.s.press(tab)
        wait_for(lambda: selected(tab) or checked(tab), f"the tab {name!r} is selected")
        return tab

    def reopen_all_tab(self, play_tab, all_tab):
        """The All tab reads the database when it is made: leaving it and
        coming back shows what the catalogue load stored."""
        self.show_tab(play_tab)
        self.show_tab(all_tab)

    def play_from_list(self, index, source="32k"):
        """Presses the row at `index` of the All tab; waits until it plays."""
        entry = self.entries(source)[index]
        row = self.s.find(self.row_name(entry), "list item")
        self.s.press(row)
        self.wait_playing(entry)
        return entry

    def wait_playing(self, entry):
        wait_for(lambda: self.s.playerctl("status") == "Playing", "playerctl says Playing", deadline=30)
        wait_for(lambda: self.s.playerctl("metadata", "xesam:title") == entry["title"],
                 f"the media session names {entry['title']!r}")

    def player_screen(self):
        """The full player: the page that holds the close button."""
        close = self.s.find(role="push button", name_re=r"^(Close|关闭)$", last=True)
        page = close
        for _ in range(3):
            page = page.parent
        return page

    def position(self):
        value = self.s.playerctl("position")
        return float(value) if value else None

    def jumps(self, act, seconds, what, tolerance=1.5):
        """Does `act` and waits until the position has jumped by `seconds`
        beyond what playing moves it meanwhile (the clock is read after the
        position, so a slow answer only makes the jump look smaller)."""
        before, start = self.position(), time.monotonic()
        act()

        seen = []

        def jump():
            now = self.position()
            seen.append(now - before - (time.monotonic() - start if self.s.playerctl("status") == "Playing" else 0))
            return seen[-1]
        wait_for(lambda: abs(jump() - seconds) <= tolerance,
                 lambda: f"{what}: the position jumps by {seconds:+.1f} s (from {before:.1f} s; jumps seen: "
                         f"{sorted(set(round(j, 1) for j in seen))})")


class FirstStart(HalvaneJourney):
    def test_first_start(self):
        s = self.s
        s.launch()

        # The home page, in Chinese: the bottom bar, the three tabs (Play
        # first), the search button; the All tab has the sort menu.
        home_tab = s.find(zh("home_message"), "page tab")
        s.find(zh("home_my"), "page tab")
        self.assertTrue(selected(home_tab) or checked(home_tab))
        play_tab = s.find(zh("play"), "page tab")
        wait_for(lambda: selected(play_tab) or checked(play_tab), "the Play tab is selected first")
        s.find(zh("years"), "page tab")
        s.find(zh("search"), "push button")
        s.find(zh("clickToPlay"), "push button")
        self.show_tab(zh("all"))
        s.find(zh("Descending"), "combo box")
        self.assertEqual(s.window_title(), "Halvane")

        # The catalogue arrives in the database; the All tab shows it once made again.
        self.catalogue_stored()
        self.reopen_all_tab(zh("play"), zh("all"))
        first = self.entries()[0]
        s.find(self.row_name(first), "list item")
        self.assert_every_control_named()

        # A row is pressed: the full player opens and the message plays.
        entry = self.play_from_list(2)
        player = self.player_screen()
        s.find(zh("Playing"), "page tab", within=player)
        s.find(zh("AudioBook"), "page tab", within=player)
        s.find(entry["title"], within=player)
        # The artist: the message's number and the preacher's name.
        s.find(f"{entry['number']} 托比亚.阿维尔.昆斯", within=player)
        if entry.get("address"):
            s.find(entry["address"], within=player)
        self.assertEqual(s.playerctl("status"), "Playing")
        self.assertEqual(s.playerctl("metadata", "xesam:artist"), f"{entry['number']} 托比亚.阿维尔.昆斯")

        # The window title names the message, on the X window and in the tree.
        wait_for(lambda: s.window_title() == f"{entry['title']} – Halvane", "the window title names the message")
        wait_for(lambda: s.frame.name == f"{entry['title']} – Halvane", "the frame's name names the message")

        # Every control of the player has a name, in Chinese.
        self.assert_every_control_named()
        english = [describe(n) for n in s.find_all(within=player)
                   if n.getRoleName() in ("push button", "page tab", "check box", "slider", "toggle button")
                   and n.name and not CJK.search(n.name)]
        self.assertEqual(english, [], "controls named in English on a Chinese screen")


class Layout(HalvaneJourney):
    """The window at its smallest, phone and desktop sizes while a message
    plays, as a user drags its edge: every control of the full player shows
    whole; wide, the list and the player lie side by side, both live."""

    SCREEN = "1400x1100x24"
    CONTROLS = ("push button", "check box", "toggle button", "slider", "page tab")

    def box(self, node):
        """A node's place in the window: x, y, width, height."""
        frame = self.s.frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        e = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (e.x - frame.x, e.y - frame.y, e.width, e.height)

    def controls_whole(self, within, size):
        """Every control shown in `within` lies inside the window, has a size
        and covers no other."""
        width, height = size
        # A page is a "page tab" too; a tab is one inside a tab list.
        boxes = [(describe(n), self.box(n)) for n in walk(within) if role_name(n) in self.CONTROLS
                 and not (role_name(n) == "page tab" and role_name(n.parent) != "page tab list")]
        self.assertGreaterEqual(len(boxes), 10, f"the player's controls: {boxes}")
        outside = [(name, b) for name, b in boxes
                   if b[2] <= 0 or b[3] <= 0 or b[0] < 0 or b[1] < 0 or b[0] + b[2] > width or b[1] + b[3] > height]
        self.assertEqual(outside, [], f"controls not whole inside the {width}×{height} window")
        covering = [(a[0], b[0]) for i, a in enumerate(boxes) for b in boxes[i + 1:]
                    if a[1][0] < b[1][0] + b[1][2] and b[1][0] < a[1][0] + a[1][2]
                    and a[1][1] < b[1][1] + b[1][3] and b[1][1] < a[1][1] + a[1][3]]
        self.assertEqual(covering, [], "controls covering each other")

    def docked_player(self):
        """The full player beside the list: the page that holds the AudioBook
        tab (the Playing tab shares its name with the Play tab's) and the
        progress slider."""
        node = self.s.find(zh("AudioBook"), "page tab")
        while node is not None and not any(role_name(n) == "slider" for n in walk(node)):
            node = node.parent
        self.assertIsNotNone(node, "the player beside the list")
        return node

    def test_smallest_phone_and_desktop_windows(self):
        s = self.s
        s.launch()
        self.catalogue_stored()
        self.reopen_all_tab(zh("play"), zh("all"))

        # The smallest window and the phone: the full player over the list.
        s.resize(320, 560)
        entry = self.play_from_list(2)
        player = self.player_screen()
        self.controls_whole(player, (320, 560))
        s.resize(420, 860)
        self.controls_whole(self.player_screen(), (420, 860))

        # The desktop: the full player screen gives way to the list, with the
        # player beside it, still playing the same message.
        s.resize(1280, 1024)
        s.gone(zh("close"), "push button")
        row = s.find(self.row_name(entry), "list item")
        player = self.docked_player()
        s.find(entry["title"], within=player)
        self.assertEqual(s.playerctl("status"), "Playing")
        self.controls_whole(player, (1280, 1024))
        row_box, player_box = self.box(row), self.box(player)
        self.assertLessEqual(row_box[0] + row_box[2], player_box[0], "the list lies left of the player")

        # Both live: another row plays beside the list, which stays; the
        # player's own buttons act.
        other = self.play_from_list(3)
        s.find(self.row_name(other), "list item")
        wait_for(lambda: s.find_all(other["title"], within=player), "the player beside the list names the new message")
        s.gone(zh("close"), "push button", deadline=2)
        s.press(s.find(zh("pause"), "push button", within=player))
        wait_for(lambda: s.playerctl("status") == "Paused", "playerctl says Paused")

        # Back to the phone: the list with the mini player, the message kept
        # where it was, paused.
        position = self.position()
        s.resize(420, 860)
        s.find(zh("miniPlayer"))
        s.find(self.row_name(other), "list item")
        self.assertEqual(s.playerctl("status"), "Paused")
        self.assertEqual(s.playerctl("metadata", "xesam:title"), other["title"])
        self.assertAlmostEqual(self.position(), position, delta=0.5)


class UnusableCatalogue(HalvaneJourney):
    def test_a_damaged_catalogue_database_is_told_and_the_program_still_ends(self):
        s = self.s
        with open(s.database, "wb") as f:
            f.write(b"not a database, " * 256)
        before = open(s.database, "rb").read()
        s.launch()

        # Said above the home page, in Chinese, in place of a silent 0/0;
        # still said on another screen.
        s.find(zh("catalogueUnusable"))
        s.press(s.find(zh("home_my"), "page tab"))
        s.find(zh("catalogueUnusable"))
        s.screenshot("unusable-catalogue")

        # Ended as the desktop ends it (SIGTERM): it goes, promptly, and the
        # file is as it was.
        started = time.monotonic()
        s.app.terminate()
        try:
            s.app.wait(timeout=15)
        except subprocess.TimeoutExpired:
            self.fail("the program was still running 15 s after SIGTERM")
        print(f"ended {time.monotonic() - started:.1f} s after SIGTERM", file=sys.stderr)
        self.assertEqual(s.app.returncode, 0)
        self.assertEqual(open(s.database, "rb").read(), before)


class Controls(HalvaneJourney):
    def test_controls_from_screen_and_media_session(self):
        s = self.s
        s.launch()
        self.catalogue_stored()
        self.reopen_all_tab(zh("play"), zh("all"))
        entries = self.entries()
        self.play_from_list(3)
        player = self.player_screen()

        def button(*names):
            pattern = "^(" + "|".join(re.escape(n) for n in names) + ")$"
            return s.find(role="push button", name_re=pattern, within=player)

        def playing_button_says(name):
            wait_for(lambda: button(zh("pause"), zh("play")).name == name, f"the play button reads {name!r}")

        # Pause and play from the screen.
        s.press(button(zh("pause")))
        wait_for(lambda: s.playerctl("status") == "Paused", "playerctl says Paused")
        playing_button_says(zh("play"))
        s.press(button(zh("play")))
        wait_for(lambda: s.playerctl("status") == "Playing", "playerctl says Playing")
        playing_button_says(zh("pause"))

        # … and from the media session.
        s.playerctl("pause")
        playing_button_says(zh("play"))
        s.playerctl("play")
        playing_button_says(zh("pause"))
        s.playerctl("play-pause")
        playing_button_says(zh("play"))
        s.press(button(zh("play")))
        wait_for(lambda: s.playerctl("status") == "Playing", "playerctl says Playing")

        # Next and previous from the screen: the list's next row is older.
        def now_showing(e):
            s.find(e["title"], within=player)
            wait_for(lambda: s.playerctl("metadata", "xesam:title") == e["title"],
                     f"the media session names {e['title']!r}")
        s.press(button(zh("next")))
        now_showing(entries[4])
        s.press(button(zh("previous")))
        now_showing(entries[3])
        # … and from the media session.
        s.playerctl("next")
        now_showing(entries[4])
        s.playerctl("previous")
        now_showing(entries[3])

        # Repeat from the screen: off → one → all → off, each seen by playerctl.
        def repeat_button():
            return button(zh("repeatOff"), zh("repeatAll"), zh("repeatOne"))
        self.assertEqual(repeat_button().name, zh("repeatOff"))
        self.assertEqual(s.playerctl("loop"), "None")
        cycle = []
        for _ in range(3):
            before = repeat_button().name
            s.press(repeat_button())
            wait_for(lambda: repeat_button().name != before, "the repeat button changes")
            wait_for(lambda: s.playerctl("loop") in ("None", "Track", "Playlist"), "playerctl reads the loop")
            cycle.append((repeat_button().name, s.playerctl("loop")))
        self.assertEqual(cycle, [(zh("repeatOne"), "Track"), (zh("repeatAll"), "Playlist"), (zh("repeatOff"), "None")])

        # Shuffle from the screen.
        def shuffle_button():
            return button(zh("shuffleOn"), zh("shuffleOff"))
        self.assertEqual(shuffle_button().name, zh("shuffleOff"))
        self.assertEqual(s.playerctl("shuffle"), "Off")
        s.press(shuffle_button())
        wait_for(lambda: shuffle_button().name == zh("shuffleOn"), "the shuffle button reads on")
        wait_for(lambda: s.playerctl("shuffle") == "On", "playerctl says shuffle On")
        s.press(shuffle_button())
        wait_for(lambda: s.playerctl("shuffle") == "Off", "playerctl says shuffle Off")
        wait_for(lambda: shuffle_button().name == zh("shuffleOff"), "the shuffle button reads off")

        # The progress bar's accessibility steps: 5 % of the total (75 s here) each way.
        def steps(slider):
            # From the middle of the message, so that neither end is near.
            s.playerctl("position", "30")
            wait_for(lambda: 29 <= self.position() <= 33, "playerctl moves to 30 s")
            step = float(s.playerctl("metadata", "mpris:length")) / 1e6 * 0.05

            def shown():
                # The full bar tells "m:ss / m:ss"; the mini player's line is a value in seconds.
                found = re.match(r"^(\d+):(\d\d) /", slider.description or "")
                if found:
                    return int(found.group(1)) * 60 + int(found.group(2))
                return slider.queryValue().currentValue

            def shows_position():
                wait_for(lambda: abs(shown() - self.position()) <= 1.5, "the slider shows the position")
            shows_position()
            self.jumps(lambda: s.do_action(slider, "Increase"), step, "a step forward")
            shows_position()
            self.jumps(lambda: s.do_action(slider, "Decrease"), -step, "a step back")
        steps(s.find(zh("progress"), "slider", within=player))

        # Listened and favourite marks, seen in the database.
        number = entries[3]["number"]
        s.press(s.find(zh("unListen"), "push button", within=player))
        s.find(zh("listened"), "push button", within=player)
        wait_for(lambda: s.query("SELECT number FROM listened WHERE number = ?", number) == [(number,)],
                 "the message is listened in the database")
        s.press(s.find(zh("listened"), "push button", within=player))
        s.find(zh("unListen"), "push button", within=player)
        wait_for(lambda: s.query("SELECT number FROM listened WHERE number = ?", number) == [],
                 "the message is no longer listened in the database")
        favourite = s.find(zh("favouriteOff"), "push button", within=player)
        s.press(favourite)
        wait_for(lambda: s.query("SELECT number FROM collect WHERE number = ?", number) == [(number,)],
                 "the message is a favourite in the database")

        # Repeat and shuffle from the media session show on the buttons.
        s.playerctl("loop", "Track")
        wait_for(lambda: s.playerctl("loop") == "Track", "playerctl says Track")
        wait_for(lambda: repeat_button().name == zh("repeatOne"), "the repeat button reads repeat one", deadline=5)
        s.playerctl("shuffle", "On")
        wait_for(lambda: s.playerctl("shuffle") == "On", "playerctl says shuffle On")
        wait_for(lambda: shuffle_button().name == zh("shuffleOn"), "the shuffle button reads on", deadline=5)

        s.playerctl("loop", "None")
        s.playerctl("shuffle", "Off")
        wait_for(lambda: s.playerctl("loop") == "None" and s.playerctl("shuffle") == "Off",
                 "playerctl reads loop None and shuffle Off")

        # The mini player: its progress line steps, its Next and Play/Pause act.
        s.press(button(zh("close")))
        s.gone(zh("close"), "push button")
        mini = s.find(zh("miniPlayer"), "panel")
        steps(s.find(zh("progress"), "slider", within=mini))
        s.press(s.find(zh("next"), "push button", within=mini))
        wait_for(lambda: s.playerctl("metadata", "xesam:title") == entries[4]["title"], "the mini player's Next")
        s.find(entries[4]["title"], "push button", within=mini)
        s.press(s.find(zh("pause"), "push button", within=mini))
        wait_for(lambda: s.playerctl("status") == "Paused", "the mini player pauses")
        # Pressing the bar opens the full player again.
        s.press(s.find(entries[4]["title"], "push button", within=mini))
        s.find(zh("close"), "push button")


class Keyboard(HalvaneJourney):
    def test_keys_act_once(self):
        s = self.s
        s.launch()
        self.catalogue_stored()
        self.reopen_all_tab(zh("play"), zh("all"))
        entry = self.play_from_list(5)
        player = self.player_screen()
        # Pause through the screen, so that positions stand still.
        s.press(s.find(zh("pause"), "push button", within=player))
        wait_for(lambda: s.playerctl("status") == "Paused", "playerctl says Paused")

        def close_player():
            s.key("Escape")
            s.gone(role="push button", name_re=r"^(Close|关闭)$")

        close_player()
        # The sort menu, used as a mouse user uses it: it opens, an entry is chosen.
        menu = s.find(zh("Descending"), "combo box")
        s.click(menu)
        ascending = s.find(zh("Ascend"), role="menu item")
        s.click(ascending)
        wait_for(lambda: s.find(zh("Ascend"), "combo box"), "the menu shows its choice")
        s.gone(zh("Ascend"), role="menu item")
        oldest = sorted(self.s.catalogue["32k"]["entries"], key=lambda e: e["id"])[0]
        s.find(self.row_name(oldest), "list item")

        self.keys_act_once(entry, menu_name=zh("Ascend"))

        # Escape and Alt+Left each close one screen: the player over the home
        # page, and the add-to-list screen over the player.
        s.press(s.find(entry["title"], "push button"))          # the mini player opens the player
        player = self.player_screen()
        s.press(s.find(role="push button", name_re=r"^(Menu|菜单)$", within=player))
        s.press(s.find(zh("APlist"), "menu item"))
        s.find(role="push button", name_re=r"^(Back|返回)$")
        s.gone(role="menu item")
        s.key("Escape")
        s.gone(role="push button", name_re=r"^(Back|返回)$")
        s.find(role="push button", name_re=r"^(Close|关闭)$")        # still on the player
        s.press(s.find(role="push button", name_re=r"^(Menu|菜单)$", within=self.player_screen()))
        s.press(s.find(zh("APlist"), "menu item"))
        s.find(role="push button", name_re=r"^(Back|返回)$")
        s.gone(role="menu item")
        s.key("alt+Left")
        s.gone(role="push button", name_re=r"^(Back|返回)$")
        s.find(role="push button", name_re=r"^(Close|关闭)$")
        s.key("alt+Left")
        s.gone(role="push button", name_re=r"^(Close|关闭)$")
        s.find(zh("home_message"), "page tab")
        # With only the home page left, Escape changes nothing.
        s.key("Escape")
        s.find(zh("Ascend"), "combo box")

    def keys_act_once(self, entry, menu_name):
        """Space toggles playback once and opens no menu; Left and Right
        move 10 s once each (while playing: a paused player's shown place
        is not yet kept up to date after a seek). Each key is checked again
        after the next key's effect, so a second action would show."""
        s = self.s

        def menu_open():
            return bool(s.find_all(role="menu item"))

        s.key("space")
        wait_for(lambda: s.playerctl("status") == "Playing", "Space plays")
        line = s.find(zh("progress"), "slider", within=s.find(zh("miniPlayer"), "panel"))

        def shows_position():
            wait_for(lambda: abs(line.queryValue().currentValue - self.position()) <= 1.5,
                     "the mini player's line shows the position")
        shows_position()
        self.jumps(lambda: s.key("Right"), 10, "Right")
        shows_position()
        self.jumps(lambda: s.key("Left"), -10, "Left")
        self.assertEqual(s.playerctl("status"), "Playing", "Space acted twice")
        s.key("space")
        wait_for(lambda: s.playerctl("status") == "Paused", "Space pauses")
        paused_at = self.position()
        s.key("Escape")                        # nothing to close on the home page: a sync point
        s.find(menu_name, "combo box")
        self.assertEqual(s.playerctl("status"), "Paused", "Space acted twice")
        self.assertLess(abs(self.position() - paused_at), 0.5)
        self.assertFalse(menu_open(), "a key opened the menu")


class KeyboardOnly(HalvaneJourney):
    """Steps of the journeys with the keyboard alone: Tab and Shift+Tab
    between controls, a list as one stop moved with the arrow keys, Return
    or Space to act, Escape to go back."""

    def focused(self):
        """The showing node with the keyboard focus, or None: the innermost
        one (the focus scopes around it say they are focused as well).
        The states are read afresh: libatspi keeps them up to date from
        events, which it reads only now and then in a script with no main
        loop, so a kept state can lag behind a focus move."""
        self.s.frame.clearCache()
        found = None
        for node in walk(self.s.frame):
            try:
                if node.getState().contains(pyatspi.STATE_FOCUSED):
                    found = node
            except Exception:
                continue
        return found

    def where(self):
        node = self.focused()
        try:
            return None if node is None else (describe(node), tuple(node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)))
        except Exception:           # the node went away meanwhile
            return None

    def key_moves(self, key):
        """Presses `key` and waits until the focus has moved."""
        before = self.where()
        self.s.key(key)
        wait_for(lambda: self.where() is not None and self.where() != before,
                 f"{key} moves the focus from {before}", deadline=10)

    def tab_to(self, name=None, role=None, name_re=None, back=False, limit=40):
        """Tab (or Shift+Tab) until the focus is on a node of this name and role."""
        seen = []
        for _ in range(limit):
            node = self.focused()
            if node is not None and matches(node, name, role, name_re):
                return node
            seen.append(describe(node) if node is not None else None)
            self.key_moves("shift+Tab" if back else "Tab")
        raise AssertionError(f"Tab never reached [{role}] {name or name_re!r}; it went through {seen}")

    def on(self, name=None, role=None, name_re=None):
        return wait_for(lambda: (lambda n: n if n is not None and matches(n, name, role, name_re) else None)(self.focused()),
                        lambda: f"the focus is on [{role}] {name or name_re!r} (it is on {self.where()})", deadline=10)

    def close(self, title, role="label"):
        """Escape closes the screen of this title (or of this list)."""
        self.s.key("Escape")
        self.s.gone(title, role)

    def back_home(self):
        self.s.key("Escape")
        self.s.gone(role="push button", name_re=r"^(Back|返回|Close|关闭)$")


class KeyboardPlay(KeyboardOnly):
    def test_play_from_the_all_tab_and_use_the_player(self):
        s = self.s
        s.launch()
        self.catalogue_stored()
        # The All tab, its list, a row played with Return.
        self.tab_to(zh("all"), "page tab")
        s.key("space")
        wait_for(lambda: selected(s.find(zh("all"), "page tab")) or checked(s.find(zh("all"), "page tab")), "the All tab is chosen")
        entries = self.entries()
        first = self.tab_to(role="list item")
        self.assertEqual(first.name, self.row_name(entries[0]))
        s.screenshot("focus-ring-light")
        self.key_moves("Down")
        self.key_moves("Down")
        self.on(self.row_name(entries[2]), "list item")
        s.key("Return")
        self.wait_playing(entries[2])
        close = s.find(role="push button", name_re=r"^(Close|关闭)$")

        # The full player: its menu by Tab and Space, closed by Escape with
        # the focus back on its button; the AudioBook tab.
        menu_button = self.tab_to(role="push button", name_re=r"^(Menu|菜单)$")
        s.key("space")
        s.find(zh("sleepTimer"), "menu item")
        self.on(role="popup menu")
        self.key_moves("Down")
        self.on(role="menu item")
        s.key("Escape")
        s.gone(role="menu item")
        self.on(role="push button", name_re=r"^(Menu|菜单)$")
        self.tab_to(zh("AudioBook"), "page tab")
        s.key("space")
        wait_for(lambda: selected(s.find(zh("AudioBook"), "page tab")) or checked(s.find(zh("AudioBook"), "page tab")),
                 "the AudioBook tab is chosen")
        # Over the transcript, Ctrl+F finds in it: its find field takes the
        # focus; Escape closes it.
        s.key("ctrl+f")
        field = self.on(zh("findInTranscript"))
        self.assertIn(field.getRoleName(), ("text", "entry"))
        s.key("Escape")
        wait_for(lambda: not [n for n in s.find_all(name=zh("findInTranscript")) if n.getRoleName() in ("text", "entry")],
                 "the find field is closed")

        # The sleep timer from the menu: the dialog takes the focus, a choice
        # is made with the keys.
        self.tab_to(role="push button", name_re=r"^(Menu|菜单)$", back=True)
        s.key("space")
        self.on(role="popup menu")
        for _ in range(8):
            if matches(self.focused(), zh("sleepTimer"), "menu item"):
                break
            self.key_moves("Down")
        s.key("Return")
        self.on(role="radio button")
        self.tab_to("5 " + zh("minutes"), "radio button")
        s.key("space")
        s.gone("5 " + zh("minutes"), "radio button")
        # The focus is back on the menu's button; the Playing tab shows the timer.
        self.on(role="push button", name_re=r"^(Menu|菜单)$")
        self.tab_to(zh("Playing"), "page tab", back=True)
        s.key("space")
        s.find(name_re="^" + re.escape(zh("sleepTimer")) + " ", role="push button")

        # Back home; the mini player is a Tab stop that opens the player.
        self.back_home()
        self.tab_to(entries[2]["title"], "push button")
        s.key("Return")
        s.find(role="push button", name_re=r"^(Close|关闭)$")
        self.back_home()

        # A year, by the Years tab's list.
        self.tab_to(zh("years"), "page tab", back=True)
        s.key("space")
        self.tab_to(role="list item")
        s.key("Return")
        s.find(role="push button", name_re=r"^(Back|返回)$")
        self.tab_to(role="list item")
        self.back_home()
        # Back on the Years tab, the focus is on the year it left.
        self.on(role="list item")

        # Ctrl+Right and Ctrl+Left: the next message and back.
        s.key("ctrl+Right")
        self.wait_playing(entries[3])
        s.key("ctrl+Left")
        self.wait_playing(entries[2])

        # Ctrl+Q ends the program.
        s.key("ctrl+q")
        wait_for(lambda: s.app.poll() is not None, "Ctrl+Q ends the program")


class KeyboardScreens(KeyboardOnly):
    def test_playlists_settings_and_shortcuts(self):
        s = self.s
        s.launch()
        self.catalogue_stored()
        # The My page's entries, each opened with Return.
        self.tab_to(zh("home_my"), "page tab", back=True)
        s.key("space")
        s.find(zh("home_my"), "label")

        def open_entry(name, back=False):
            self.tab_to(name, back=back)
            s.key("Return")
            s.find(role="push button", name_re=r"^(Back|返回)$")

        # A playlist made and opened with keys.
        open_entry(zh("myPlaylists"))
        self.tab_to(zh("AList"))
        s.key("space")
        self.on(zh("EName"), "text")
        for character in "kb":
            s.key(character)
        s.key("Return")
        s.gone(zh("Confirm"), "push button")
        # The dialog gave the focus back to "Create a New List"; the new list
        # is the next Tab stop.
        self.on(zh("AList"))
        self.key_moves("Tab")
        self.on(role="list item", name_re=r"^kb, ")
        s.key("Return")
        s.find("kb", "list")
        self.close("kb", "list")
        self.on(role="list item")
        self.back_home()
        self.on(zh("myPlaylists"))

        # Every settings screen, each opened and closed with keys; the focus
        # comes back to its entry.
        for key in ("MyFavorites", "listenedRecord", "downloads", "source", "audiobook", "aboutApp"):
            open_entry(zh(key), back=key == "MyFavorites")
            self.back_home()
            self.on(zh(key))
        open_entry(zh("appSetting"))
        for key in ("languageSetting", "version"):
            open_entry(zh(key))
            s.key("Escape")
            self.on(zh(key))
        open_entry(zh("themeModeSetting"))
        self.tab_to(zh("DMode"), "radio button")
        s.key("space")
        wait_for(lambda: checked(s.find(zh("DMode"), "radio button")), "dark is chosen")
        self.tab_to(zh("LMode"), "radio button", back=True)
        s.screenshot("focus-ring-dark")
        s.key("Escape")
        self.on(zh("themeModeSetting"))
        self.back_home()

        # The shortcuts screen: from the My page, F1 and Ctrl+?.
        open_entry(zh("keyboardShortcuts"))
        shortcuts = s.find(zh("keyboardShortcuts"), "list")
        rows = s.find_all(role="list item", within=shortcuts)
        self.assertIn(f"{zh('playPause')}: Space", [r.name for r in rows])
        s.screenshot("shortcuts")
        self.back_home()
        s.key("F1")
        s.find(zh("keyboardShortcuts"), "list")
        self.on(role="list item")
        s.key("Escape")
        s.gone(zh("keyboardShortcuts"), "list")
        s.key("ctrl+question")
        s.find(zh("keyboardShortcuts"), "list")
        # Ctrl+F closes the screens over the home page and opens the search,
        # under which nothing of the home page is showing.
        s.key("ctrl+f")
        self.on(zh("search"), "text")
        s.gone(zh("keyboardShortcuts"), "list")
        s.gone(zh("home_my"), "page tab")
        s.key("Escape")
        s.find(zh("home_my"), "page tab")


class Transcript(HalvaneJourney):
    def transcript(self, number):
        """The transcript lines (start in seconds, text) as the server gives them."""
        request = urllib.request.Request(
            self.s.address + "/?s=Message.Audiobook.Get", method="POST",
            data=json.dumps({"number": number}).encode(), headers={"Content-Type": "application/json"})
        answer = json.load(urllib.request.urlopen(request, timeout=10))
        text = urllib.request.urlopen(answer["data"]["url1"], timeout=10).read().decode("utf-8")
        lines = []
        for line in text.splitlines():
            found = re.match(r"^\[(\d+):(\d+(?:\.\d+)?)\](.*)$", line.strip())
            if found and found.group(3).strip():
                lines.append((int(found.group(1)) * 60 + float(found.group(2)), found.group(3).strip()))
        return sorted(lines)

    def test_transcript_follows_and_plays_from_a_line(self):
        s = self.s
        s.launch()
        self.catalogue_stored()
        self.reopen_all_tab(zh("play"), zh("all"))
        entry = self.play_from_list(0)
        lines = self.transcript(entry["number"])
        self.assertGreaterEqual(len(lines), 4, "a transcript of a few lines")
        self.show_tab(zh("AudioBook"))
        # Every line is in the tree under its text.
        for _, text in lines[:3]:
            s.find(text, "list item")

        def playing_line():
            found = [n for n in s.find_all(role="list item") if selected(n)]
            return found[0].name if len(found) == 1 else None

        # The playing line follows the position (while playing: the shown
        # position follows reports): seeks into the third and second lines.
        wait_for(lambda: playing_line() in [text for _, text in lines], "one line is the playing line")
        for k in (2, 1):
            start = lines[k][0]
            s.playerctl("position", f"{start + 0.3:.2f}")
            wait_for(lambda: playing_line() == lines[k][1], f"line {k} ({lines[k][1]!r}) is the playing line")

        # A line is chosen and played from.
        chosen = lines[3]
        s.press(s.find(chosen[1], "list item"))
        play_here = s.find(role="push button", name_re=r"^(Play from here|从这里播放)$")
        pressed = time.monotonic()
        s.press(play_here)
        # Playback goes on from there while we look: the position is the
        # line's start plus at most the time since the press.
        wait_for(lambda: chosen[0] - 0.5 <= self.position() <= chosen[0] + (time.monotonic() - pressed) + 1.0,
                 f"the position is the chosen line's start, {chosen[0]:.2f} s")
        wait_for(lambda: playing_line() == chosen[1], "the chosen line is the playing line")
        self.assert_every_control_named()


class TranscriptSearch(HalvaneJourney):
    """Words said in a message found from the search page, played from their
    moment, then found again in the open transcript."""

    def timed_lines(self, path):
        """The timed lines (start in seconds, text) of a transcript file of the demo content."""
        lines = []
        with open(os.path.join(self.s.content, path), encoding="utf-8") as f:
            for line in f:
                found = re.match(r"^\[(\d+):(\d+(?:\.\d+)?)\](.*)$", line.strip())
                if found and found.group(3).strip():
                    lines.append((int(found.group(1)) * 60 + float(found.group(2)), found.group(3).strip()))
        return sorted(lines)

    @staticmethod
    def words(text):
        return re.findall(r"[a-z0-9]+", text.lower())

    def type_keys(self, text):
        """Types Latin letters and blanks into the focused field, key by key."""
        for character in text:
            self.s.key("space" if character == " " else character)

    def test_find_words_said_play_from_their_moment_and_find_in_the_transcript(self):
        s = self.s
        s.launch()
        self.catalogue_stored()
        # The newest message with an English extension: the indexer takes the
        # catalogue newest first, so its transcript is among the first indexed.
        entry = next(e for e in self.entries() if e.get("extension"))
        extension = self.timed_lines(entry["extension"])
        # A phrase of three words that only one of its lines says (the last
        # word is found as a word start, as the search finds it), a line well
        # after the start, so that playing from its moment shows.
        def says(text, phrase):
            words, wanted = self.words(text), phrase.split()
            return any(words[k:k + 2] == wanted[:2] and words[k + 2].startswith(wanted[2])
                       for k in range(len(words) - 2))
        phrase, said = None, None
        for start, text in extension:
            words = self.words(text) if start >= 20 else []
            for k in range(len(words) - 2):
                candidate = " ".join(words[k:k + 3])
                if sum(says(t, candidate) for _, t in extension) == 1:
                    phrase, said = candidate, (start, text)
                    break
            if phrase:
                break
        self.assertIsNotNone(phrase, "a line of the extension says a phrase no other line says")

        # Typed on the search page: the transcript section finds the line,
        # under the time it is said, once the indexer has stored it.
        s.press(s.find(zh("search"), "push button"))
        wait_for(lambda: s.find(zh("search"), "text").getState().contains(pyatspi.STATE_FOCUSED),
                 "the query field has the keyboard focus")
        self.type_keys(phrase)
        minutes, seconds = divmod(int(said[0]), 60)
        hit_name = f"{minutes:02d}:{seconds:02d}, {said[1]}"
        hits = s.find(zh("inTranscripts"), "list")
        hit = s.find(hit_name, "list item", within=hits, deadline=60)
        s.screenshot("transcript-hits")
        self.assert_every_control_named()

        # Pressed: its message plays under the album "Search" from the line's
        # time (playback goes on while we look), on the AudioBook tab with
        # that line the playing one.
        pressed = time.monotonic()
        s.press(hit)
        wait_for(lambda: s.playerctl("status") == "Playing", "playerctl says Playing", deadline=30)
        artist = wait_for(lambda: s.playerctl("metadata", "xesam:artist"), "the media session names the message")
        number = artist.split(" ", 1)[0]
        played = next(e for e in self.s.catalogue["32k"]["entries"] if e["number"] == number)
        self.assertEqual(played.get("extension"), entry["extension"],
                         f"the message played ({number}) says the phrase where the hit said")
        self.assertEqual(s.playerctl("metadata", "xesam:album"), "Search")
        wait_for(lambda: said[0] - 0.5 <= (self.position() or -1) <= said[0] + (time.monotonic() - pressed) + 1.0,
                 lambda: f"the position ({self.position()}) is the line's start, {said[0]:.2f} s")
        audiobook = s.find(zh("AudioBook"), "page tab")
        wait_for(lambda: selected(audiobook) or checked(audiobook), "the AudioBook tab is shown")

        def playing_line():
            found = [n for n in s.find_all(role="list item") if selected(n)]
            return found[0].description if len(found) == 1 else None
        wait_for(lambda: playing_line() == said[1], f"the line {said[1]!r} is the playing line")

        # Ctrl+F over the transcript: the find field; a word of several lines
        # is counted, next and previous step through its lines, and Enter
        # plays from the one shown.
        counts = {}
        for _, text in extension:
            for word in set(self.words(text)):
                counts[word] = counts.get(word, 0) + 1
        word = next(w for w, n in sorted(counts.items(), key=lambda item: (-item[1], item[0]))
                    if n >= 3 and len(w) >= 3)
        matched = [start for start, text in extension if any(w.startswith(word) for w in self.words(text))]
        s.key("ctrl+f")
        field = s.find(zh("findInTranscript"), "text")
        wait_for(lambda: field.getState().contains(pyatspi.STATE_FOCUSED), "the find field has the keyboard focus")
        self.type_keys(word)

        def shown(at):
            return s.find(zh("findCount").replace("%1", str(at)).replace("%2", str(len(matched))), "label")
        shown(1)
        s.press(s.find(zh("findNext"), "push button"))
        shown(2)
        s.press(s.find(zh("findNext"), "push button"))
        shown(3)
        s.press(s.find(zh("findPrevious"), "push button"))
        shown(2)
        self.assert_every_control_named()
        wait_for(lambda: field.getState().contains(pyatspi.STATE_FOCUSED), "the find field keeps the keyboard focus")
        pressed = time.monotonic()
        s.key("Return")
        wait_for(lambda: matched[1] - 0.5 <= (self.position() or -1) <= matched[1] + (time.monotonic() - pressed) + 1.0,
                 lambda: f"the position ({self.position()}) is the second match's start, {matched[1]:.2f} s")


class Catalogue(HalvaneJourney):
    def test_browse_sort_filter_and_play_from_the_lists(self):
        s = self.s
        # No content server at first: the All tab says the catalogue could
        # not be loaded, and offers to try again once it can be.
        port = free_port()
        s.address = f"http://127.0.0.1:{port}"
        s.launch()
        self.show_tab(zh("all"))
        s.find(zh("catalogueFailed"), deadline=40)
        retry = s.find(zh("tryAgain"), "push button")
        self.assert_every_control_named()
        s.spawn([s.server_program, "--port", str(port), "--content", s.content], "content-server-2.log")
        wait_for(lambda: port_answers(port), "the content server answers")
        s.press(retry)
        newest = self.entries()
        s.find(self.row_name(newest[0]), "list item", deadline=30)
        s.gone(zh("catalogueFailed"))

        # Sorted and filtered through the menu.
        def choose(key):
            s.press(s.find(role="combo box", within=s.frame))
            s.press(s.find(zh(key), "menu item"))
            s.find(zh(key), "combo box")
            s.gone(role="menu item")
        oldest = sorted(newest, key=lambda e: e["id"])
        choose("Ascend")
        s.find(self.row_name(oldest[0]), "list item")
        choose("DisListen")
        s.gone(role="list item")
        choose("DisNListen")
        s.find(self.row_name(oldest[0]), "list item")

        # The row menu: the message among the favourites, stored once.
        favourite = oldest[1]
        for _ in range(2):
            row = s.find(self.row_name(favourite), "list item")
            s.press(s.find(zh("menu"), "push button", within=row))
            s.press(s.find(zh("AMFavorites"), "menu item"))
            s.gone(role="menu item")
        wait_for(lambda: s.query("SELECT number FROM collect") == [(favourite["number"],)],
                 "the message is among the favourites once")

        # Played from the unlistened list: the shown list is the queue, and
        # its row is marked as playing once the player is closed.
        chosen = oldest[2]
        s.press(s.find(self.row_name(chosen), "list item"))
        self.wait_playing(chosen)
        s.key("Escape")
        s.gone(role="push button", name_re=r"^(Close|关闭)$")
        row = s.find(self.row_name(chosen), "list item")
        s.find(zh("Playing"), within=row)
        self.assertEqual(len(s.find_all(zh("Playing"), within=s.find(zh("all"), "list"))), 1,
                         "one row is marked as playing")
        self.assertEqual(s.playerctl("metadata", "xesam:album"), "All")
        self.assert_every_control_named()

        # The Years tab: each year once, latest first. A year's own screen
        # plays its messages under the year as album.
        self.show_tab(zh("years"))
        years = sorted({e["year"] for e in newest}, reverse=True)
        year_list = s.find(zh("years"), "list")
        shown = [n.name for n in s.find_all(role="list item", within=year_list)]
        self.assertGreater(len(shown), 3)
        self.assertEqual(shown, years[:len(shown)])
        self.assertEqual(s.find_all(zh("Playing"), within=year_list), [], "a message from All marks no year")
        year = years[1]
        s.press(s.find(year, "list item", within=year_list))
        detail = s.find(year, "list")
        of_year = sorted((e for e in newest if e["year"] == year), key=lambda e: e["id"])
        s.find(self.row_name(of_year[0]), "list item", within=detail)
        s.press(s.find(self.row_name(of_year[1]), "list item", within=detail))
        self.wait_playing(of_year[1])
        self.assertEqual(s.playerctl("metadata", "xesam:album"), year)
        s.key("Escape")
        s.gone(role="push button", name_re=r"^(Close|关闭)$")
        s.find(zh("Playing"), within=s.find(self.row_name(of_year[1]), "list item", within=detail))
        self.assert_every_control_named()
        s.press(s.find(zh("back"), "push button"))
        s.gone(year, "list")
        year_list = s.find(zh("years"), "list")
        s.find(zh("Playing"), within=s.find(year, "list item", within=year_list))
        self.assertTrue(selected(s.find(zh("years"), "page tab")) or checked(s.find(zh("years"), "page tab")))

        # The Play tab: the counts, and the whole catalogue played from a
        # message drawn at random, under the album "All".
        self.show_tab(zh("play"))
        s.find(name_re=rf"^{zh('listened')} \d+/{len(newest)}$")
        titles = {e["title"] for e in newest}
        s.press(s.find(zh("clickToPlay"), "push button"))
        wait_for(lambda: s.playerctl("metadata", "xesam:album") == "All"
                 and s.playerctl("metadata", "xesam:title") in titles, "a catalogue message plays under All")
        self.assert_every_control_named()

        # Search: suggestions while typing, played under the album "Search"
        # with the Chinese name; back from the player, the query is kept.
        s.press(s.find(zh("search"), "push button"))
        field = s.find(zh("search"), "text")
        target = oldest[3]
        # Typed on the keyboard: the field has the focus once the page opens
        # (Qt gives text fields no editable-text interface to set).
        wait_for(lambda: s.find(zh("search"), "text").getState().contains(pyatspi.STATE_FOCUSED),
                 "the query field has the keyboard focus")
        for character in target["number"]:
            s.key({"-": "minus"}.get(character, character))
        results = s.find(zh("search"), "list")
        hit_name = f"{target['title']}, {target['number']} {target.get('address') or 'null'}"
        s.press(s.find(hit_name, "list item", within=results))
        self.wait_playing(target)
        self.assertEqual(s.playerctl("metadata", "xesam:album"), "Search")
        self.assertEqual(s.playerctl("metadata", "xesam:artist"), f"{target['number']} 托比亚.阿维尔.昆斯")
        s.key("Escape")
        s.gone(role="push button", name_re=r"^(Close|关闭)$")
        s.find(hit_name, "list item")
        self.assertEqual(s.find(zh("search"), "text").queryText().getText(0, -1), target["number"])
        self.assert_every_control_named()
        s.key("Escape")
        s.gone(zh("search"), "text")
        s.find(zh("clickToPlay"), "push button")


class Language(HalvaneJourney):
    def test_english_after_restart(self):
        s = self.s
        s.launch()
        self.catalogue_stored()
        s.quit()

        # The stored language, and the English audio source, so that every
        # name, the catalogue's included, is English.
        s.write("INSERT OR REPLACE INTO settings(id, project, setup) VALUES(3, 'language', 'en')")
        s.write("UPDATE settings SET setup = '32ke' WHERE project = 'source'")
        self.assertEqual(s.query("SELECT setup FROM settings WHERE project = 'source'"), [("32ke",)])
        s.launch()
        s.find(en("home_message"), "page tab")
        self.catalogue_stored("32ke")
        self.reopen_all_tab(en("play"), en("all"))
        entry = self.play_from_list(1, "32ke")
        player = self.player_screen()
        for name in ("Close", "Menu", "Previous", "Pause", "Next", "Repeat off", "Shuffle off"):
            s.find(name, "push button", within=player)
        s.find("Progress", "slider", within=player)
        s.find(entry["title"], within=player)
        self.assert_english()
        self.show_tab(en("AudioBook"))
        # The English recordings have no transcript: "Nothing", and no text
        # size buttons over it.
        s.find("Nothing", within=player)
        s.gone(role="push button", name_re=r"^(Larger text|放大文字)$")
        self.assert_english()
        s.key("Escape")
        s.gone(role="push button", name_re=r"^(Close|关闭)$")
        # The sort menu through the accessibility tree: opened, an entry pressed.
        s.press(s.find(en("Descending"), "combo box"))
        s.press(s.find(en("Ascend"), "menu item"))
        s.find(en("Ascend"), "combo box")
        s.gone(role="menu item")
        oldest = sorted(s.catalogue["32ke"]["entries"], key=lambda e: e["id"])[0]
        s.find(self.row_name(oldest), "list item")
        s.find(en("all"), "list")
        s.press(s.find(en("home_my"), "page tab"))
        s.find(en("home_my"), "label")
        self.assert_english()
        self.assertEqual(s.playerctl("metadata", "xesam:artist"), f"{entry['number']} Tobiah Arvel Quense")

    def assert_english(self):
        keys = {key for key, (english, _) in TEXTS.items() if key != english}
        names = self.s.names()
        chinese = [f"[{role}] {name!r}" for role, name in names if name and CJK.search(name)]
        self.assertEqual(chinese, [], "Chinese names in an English window")
        as_keys = [f"[{role}] {name!r}" for role, name in names if name in keys]
        self.assertEqual(as_keys, [], "text keys shown instead of texts")
        self.assert_every_control_named()


class Settings(HalvaneJourney):
    """Language, theme, audio source and transcript settings changed through
    their screens, each seen at once, then kept across a restart."""

    def back(self):
        self.s.press(self.s.find(role="push button", name_re=r"^(Back|返回)$", last=True))

    def open_entry(self, name):
        self.s.press(self.s.find(name, "list item"))

    def choice(self, name, role="radio button"):
        return self.s.find(name, role)

    def setting(self, project):
        rows = self.s.query("SELECT setup FROM settings WHERE project = ? ORDER BY id", project)
        return rows[-1][0] if rows else None

    def wait_setting(self, project, value):
        wait_for(lambda: self.setting(project) == value, f"the setting {project} is {value!r}")

    def choose(self, name, role="radio button"):
        node = self.choice(name, role)
        self.s.press(node)
        wait_for(lambda: checked(self.choice(name, role)), f"{name!r} is checked")

    def test_settings_kept_across_a_restart(self):
        s = self.s
        s.launch()
        self.catalogue_stored()
        # The All tab stays open under the settings: it must follow the new source.
        self.show_tab(zh("all"))
        s.find(self.row_name(self.entries()[0]), "list item")
        s.press(s.find(zh("home_my"), "page tab"))

        # Language: the screen's own title is the same in both; English at once.
        self.open_entry(zh("appSetting"))
        self.open_entry(zh("languageSetting"))
        s.find("语言Language", "label")
        self.assertTrue(checked(self.choice("中文")))
        self.assertFalse(checked(self.choice("English")))
        self.choose("English")
        self.assertFalse(checked(self.choice("中文")))
        self.wait_setting("language", "en")
        s.find("语言Language", "label")
        s.find("Back", "push button")
        self.assert_every_control_named()
        self.back()
        s.find(en("appSetting"), "label")

        # Theme: follow the system at first; dark chosen by hand turns it off.
        self.open_entry(en("themeModeSetting"))
        follow = self.choice(en("FSystem"), "check box")
        self.assertTrue(checked(follow))
        self.assertFalse(checked(self.choice(en("DMode"))))
        self.choose(en("DMode"))
        wait_for(lambda: not checked(self.choice(en("FSystem"), "check box")), "Follow System is off")
        self.assertFalse(checked(self.choice(en("LMode"))))
        self.wait_setting("themeMode", "dark")
        self.assert_every_control_named()
        self.back()

        # The version: the local server answers 1.0.0.
        self.open_entry(en("version"))
        s.find("Version 1.0.0", "label")
        self.open_entry(en("CUpdates"))
        s.find(en("YDate"))
        self.back()
        self.back()

        # The audio source: the English original; the open All tab follows.
        self.open_entry(en("source"))
        wait_for(lambda: checked(self.choice(en("CStandard"))), "Chinese - Standard is marked")
        s.find(en("TOnly"), "label")
        self.choose(en("EOriginal"))
        self.assertFalse(checked(self.choice(en("CStandard"))))
        self.wait_setting("source", "32ke")
        self.catalogue_stored("32ke")
        self.assert_every_control_named()
        self.back()

        # The transcript settings: highlight on, lines to the right.
        self.open_entry(en("audiobook"))
        highlight = self.choice(en("SHighlight"), "check box")
        wait_for(lambda: checked(self.choice("left")), "left is marked")
        self.assertFalse(checked(highlight))
        self.choose(en("SHighlight"), "check box")
        self.choose("right")
        self.assertFalse(checked(self.choice("left")))
        self.wait_setting("isHighlight", "open")
        self.wait_setting("lyricAlign", "3.right")
        self.assert_every_control_named()
        self.back()

        # About: the maker's site as text.
        self.open_entry(en("aboutApp"))
        s.find("https://halvane.org", "label")
        self.back()
        s.gone("https://halvane.org")

        # Back on the catalogue: the All tab shows the English catalogue.
        s.press(s.find(en("home_message"), "page tab"))
        s.find(self.row_name(self.entries("32ke")[0]), "list item")
        s.screenshot("before-restart")

        # Restart: every choice is kept.
        s.quit()
        s.launch()
        s.find(en("home_message"), "page tab")
        s.press(s.find(en("home_my"), "page tab"))
        self.open_entry(en("appSetting"))
        self.open_entry(en("themeModeSetting"))
        wait_for(lambda: checked(self.choice(en("DMode"))), "Dark Mode is still chosen")
        self.assertFalse(checked(self.choice(en("FSystem"), "check box")))
        self.back()
        self.open_entry(en("languageSetting"))
        wait_for(lambda: checked(self.choice("English")), "English is still chosen")
        self.back()
        self.back()
        self.open_entry(en("source"))
        wait_for(lambda: checked(self.choice(en("EOriginal"))), "English Original is still chosen")
        self.back()
        self.open_entry(en("audiobook"))
        wait_for(lambda: checked(self.choice("right")), "right is still chosen")
        wait_for(lambda: checked(self.choice(en("SHighlight"), "check box")), "highlight is still on")


class PlaylistJourney(HalvaneJourney):
    """What the two playlist journeys share."""

    # Typed through the keyboard: a slash and the other reserved characters.
    # (Chinese letters cannot be typed through XTEST into Qt 6.4 here: Qt
    # misses the keymap that xdotool changes for them; the Chinese name is
    # stored before the start instead, in the second journey.)
    TYPED = "a/b ?#%"
    STORED = "主日/晚上 ?#%"

    def playlist_row(self, name, count, texts=zh):
        return self.s.find(f"{name}, {count} {texts('MRecords')}", "list item")

    def type_into(self, field, text):
        """Types into the focused field as a user does (Qt 6.4 offers no
        editable-text interface for a text field), and waits until it shows
        the text."""
        env = self.s.env()
        subprocess.run(["xdotool", "windowfocus", "--sync", self.s.window], env=env, capture_output=True)
        # One key at a time, by its key name.
        names = {"/": "slash", "?": "question", "#": "numbersign", "%": "percent", " ": "space", "-": "minus"}
        for character in text:
            self.s.key(names.get(character, character))
        wait_for(lambda: self.field_text(field) == text,
                 lambda: f"the field shows {text!r} (it shows {self.field_text(field)!r})")

    def field_text(self, field):
        text = field.queryText()
        return text.getText(0, text.characterCount)


class Playlists(PlaylistJourney):
    """A playlist made from a row's menu, filled, played and deleted."""

    def test_make_play_and_delete_a_playlist(self):
        s = self.s
        name = self.TYPED
        s.launch()
        self.catalogue_stored()
        self.reopen_all_tab(zh("play"), zh("all"))
        entry = self.entries()[1]

        # From the row's menu to the playlists for that message.
        row = s.find(self.row_name(entry), "list item")
        s.press(s.find(zh("menu"), "push button", within=row))
        s.press(s.find(zh("APlist"), "menu item"))
        s.gone(role="menu item")
        s.find(zh("myPlaylists"), "page tab")
        self.assert_every_control_named()

        # A new playlist, named with a slash, reserved characters and Chinese
        # letters: created empty.
        s.press(s.find(zh("AList"), "list item"))
        self.type_into(s.find(zh("EName"), "text"), name)
        s.screenshot("create-dialog-zh-light")
        self.assert_every_control_named()
        s.press(s.find(zh("Confirm"), "push button"))
        s.gone(zh("Confirm"), "push button")
        self.playlist_row(name, 0)
        self.assertEqual(s.query("SELECT playlist FROM playlist"), [(name,)])

        # Tapped twice: the message is in it once.
        s.press(self.playlist_row(name, 0))
        s.press(self.playlist_row(name, 1))
        # The dialog again shows the name typed before; cancelled, it creates nothing.
        s.press(s.find(zh("AList"), "list item"))
        self.assertEqual(self.field_text(s.find(zh("EName"), "text")), name)
        s.press(s.find(zh("Cancel"), "push button"))
        s.gone(zh("Cancel"), "push button")
        self.playlist_row(name, 1)
        self.assertEqual(s.query("SELECT category, number FROM plDetail"), [(name, entry["number"])])
        s.screenshot("add-to-list-zh-light")
        s.press(s.find(zh("back"), "push button"))
        s.gone(zh("myPlaylists"), "page tab")

        # From the "My" page to the playlists, and into this one.
        s.press(s.find(zh("home_my"), "page tab"))
        s.press(s.find(zh("myPlaylists"), "list item"))
        self.assert_every_control_named()
        s.screenshot("playlists-zh-light")
        s.press(self.playlist_row(name, 1))
        s.find(name, "page tab")
        message = s.find(self.row_name(entry), "list item")
        self.assert_every_control_named()

        # Played from the playlist: the media session names the message and
        # the playlist is its album; the row is marked, and the user stays here.
        s.press(message)
        self.wait_playing(entry)
        self.assertEqual(s.playerctl("metadata", "xesam:album"), name)
        s.find(zh("Playing"), within=s.find(self.row_name(entry), "list item"))
        s.find(name, "page tab")
        s.screenshot("playlist-detail-zh-light")

        # Back on the playlists, deleted with its entries.
        s.press(s.find(zh("back"), "push button"))
        s.gone(name, "page tab")
        row = self.playlist_row(name, 1)
        s.press(s.find(f"删除, {name}", "push button", within=row))
        s.gone(role="list item", name_re="^" + re.escape(name + ","))
        wait_for(lambda: s.query("SELECT count(*) FROM playlist")[0][0] == 0
                 and s.query("SELECT count(*) FROM plDetail")[0][0] == 0,
                 "the playlist and its entries are gone")
        # Stopped before the program ends: a program ended while it plays
        # slows the accessibility registry for the next journey's start.
        s.playerctl("stop")
        wait_for(lambda: s.playerctl("status") in ("Stopped", None), "playback stops")



class PlaylistsEnglishDark(PlaylistJourney):
    """The playlist screens in English and the dark theme (a journey of its
    own, in its own D-Bus session: a program started after a long journey in
    the same session did not reach the accessibility registry in time)."""

    def test_a_chinese_named_playlist_in_english_and_dark(self):
        """A playlist named with Chinese letters and reserved characters,
        reached through its escaped location, played, cleared and deleted;
        the screens in English and the dark theme."""
        s = self.s
        name = self.STORED
        s.launch()
        self.catalogue_stored()
        s.quit()
        entries = sorted(self.entries()[:3], key=lambda e: e["id"])
        s.write("INSERT OR REPLACE INTO settings(id, project, setup) VALUES(2, 'themeMode', 'dark')")
        s.write("INSERT OR REPLACE INTO settings(id, project, setup) VALUES(3, 'language', 'en')")
        s.write("INSERT INTO playlist(playlist) VALUES(?)", name)
        for e in reversed(entries):
            s.write("INSERT INTO plDetail(category, number) VALUES(?, ?)", name, e["number"])
        s.launch()
        s.press(s.find(en("home_my"), "page tab"))
        s.press(s.find(en("myPlaylists"), "list item"))
        self.playlist_row(name, 3, en)
        self.assert_every_control_named()
        s.screenshot("playlists-en-dark")
        s.press(s.find(en("AList"), "list item"))
        s.find(en("EName"), "text")
        s.screenshot("create-dialog-en-dark")
        s.press(s.find(en("Cancel"), "push button"))
        s.gone(en("Cancel"), "push button")

        # Its own screen, by ascending id, played under its name.
        s.press(self.playlist_row(name, 3, en))
        s.find(name, "page tab")
        rows = [s.find(self.row_name(e), "list item") for e in entries]
        s.press(rows[1])
        self.wait_playing(entries[1])
        self.assertEqual(s.playerctl("metadata", "xesam:album"), name)
        s.find(en("Playing"), within=s.find(self.row_name(entries[1]), "list item"))
        # One message removed: the one playing, which keeps playing.
        row = s.find(self.row_name(entries[1]), "list item")
        s.press(s.find(name_re="^Delete, ", role="push button", within=row))
        s.gone(self.row_name(entries[1]), "list item")
        self.assertEqual(s.playerctl("metadata", "xesam:title"), entries[1]["title"])
        s.press(s.find(en("menu"), "push button"))
        s.find(en("CList"), "menu item")
        s.screenshot("playlist-detail-en-dark")
        self.assert_every_control_named()
        # "Clear List" empties it; the playlists then show it with the count 0.
        s.press(s.find(en("CList"), "menu item"))
        s.gone(self.row_name(entries[0]), "list item")
        s.press(s.find(en("back"), "push button"))
        self.playlist_row(name, 0, en)
        self.assertEqual(s.query("SELECT count(*) FROM plDetail")[0][0], 0)

        # The add-to-list screen for a row of the All tab.
        s.press(s.find(en("back"), "push button"))
        s.press(s.find(en("home_message"), "page tab"))
        self.reopen_all_tab(en("play"), en("all"))
        row = s.find(self.row_name(self.entries()[0]), "list item")
        s.press(s.find(en("menu"), "push button", within=row))
        s.press(s.find(en("APlist"), "menu item"))
        s.press(self.playlist_row(name, 0, en))
        self.playlist_row(name, 1, en)
        s.screenshot("add-to-list-en-dark")
        self.assert_every_control_named()
        wait_for(lambda: s.query("SELECT category, number FROM plDetail") == [(name, self.entries()[0]["number"])],
                 "the message is in the playlist")

class Transfer(HalvaneJourney):
    """The listening record moves from one fresh home folder to another
    through the content server: uploaded under a code on the first, typed in
    and downloaded on the second, whose record it replaces."""

    def open_transfer(self, session):
        """Starts the program on the listening-history screen."""
        session.runs += 1
        session.app_log = os.path.join(session.out, f"halvane-{session.runs}.log")
        session.app = session.spawn([session.program, "--content-server", session.address, "--media-host",
                                     session.address, "--open", "/listenedTransfer"],
                                    os.path.basename(session.app_log))
        session.frame = wait_for(session._frame, "the program's window appears in the accessibility tree", deadline=40)
        session.window = wait_for(session._x_window, "the program's X window is mapped", deadline=20)
        return session.find(zh("UploadData"), "push button", within=session.frame, deadline=20)

    def named(self, session, name, roles):
        """The first showing node named `name` in one of `roles`."""
        def look():
            return next((n for n in session.find_all(name) if n.getRoleName() in roles), None)
        return wait_for(look, f"a showing {roles} named {name!r}")

    def auto_mark_switch(self, session):
        return self.named(session, zh("AutoMark"), ("toggle button", "check box", "switch"))

    def code_entry(self, session):
        return self.named(session, zh("VCode"), ("text", "entry"))

    def type_code(self, session, entry, code):
        """Types a code into the entry as a user does, over what it held."""
        # A click on a window that has only just opened may come before it
        # takes input: click again until the entry has the keyboard focus.
        def focused():
            if entry.getState().contains(pyatspi.STATE_FOCUSED):
                return True
            session.click(entry)
            return False
        wait_for(focused, "the entry has the keyboard focus")
        session.key("ctrl+a", "BackSpace", *code)
        wait_for(lambda: entry.queryText().getText(0, -1) == code, f"the entry holds {code!r}")

    def press_until_notice(self, session, button, notice):
        """Presses `button` until the notice `notice` is seen: a notice goes
        by itself after a few seconds, and under load one walk of the tree
        can take longer than that. Pressing again does the same again."""
        node = session.find(zh(button), "push button")

        def seen():
            session.press(node)
            return session.find_all(zh(notice))
        wait_for(seen, f"the notice {zh(notice)!r} after pressing {zh(button)!r}")

    def seed(self, session):
        """A first start: the database with its ten settings."""
        session.launch()
        wait_for(lambda: session.query("SELECT count(*) FROM settings") == [(10,)], "the settings are seeded")
        session.quit()

    def listened(self, session):
        return [row[0] for row in session.query("SELECT number FROM listened ORDER BY id")]

    def test_upload_on_one_home_and_download_on_another(self):
        first = self.s
        numbers = [e["number"] for e in self.entries()[:3]]
        record = [numbers[0], numbers[1], numbers[1], numbers[2]]

        # The first home: a first start seeds the settings; the record is
        # written while the program is stopped.
        self.seed(first)
        for number in record:
            first.write("INSERT INTO listened(number) VALUES(?)", number)

        # Before any upload: the seeded code, and the switch on.
        upload = self.open_transfer(first)
        first.find("nothing", within=first.frame)
        switch = self.auto_mark_switch(first)
        self.assertTrue(checked(switch))
        self.assert_every_control_named()
        first.press(upload)
        wait_for(lambda: first.query("SELECT setup FROM settings WHERE project='listenTransfer'") != [("nothing",)],
                 "the upload's code is stored")
        code = first.query("SELECT setup FROM settings WHERE project='listenTransfer'")[0][0]
        self.assertRegex(code, r"^[2-9A-HJ-NP-Z]{8}$")
        first.find(code, within=first.frame)
        # Held back for ten minutes: a second tap sends nothing.
        stored_time = first.query("SELECT setup FROM settings WHERE project='listenTransferDate'")
        first.press(upload)
        first.find(code, within=first.frame)
        self.assertEqual(first.query("SELECT setup FROM settings WHERE project='listenTransferDate'"), stored_time)

        # Copy: the notice, and the code on the clipboard, pasted into the entry.
        self.press_until_notice(first, "CopyCode", "CopySuccess")
        entry = self.code_entry(first)
        first.click(entry)
        first.key("ctrl+v")
        wait_for(lambda: entry.queryText().getText(0, -1) == code, "the pasted code is in the entry")
        first.screenshot("transfer-uploaded")
        first.quit()

        # The second home, with a record of its own.
        second = type(first)(first.name + "-second")
        self.addCleanup(second.close)
        second.display, second.address = first.display, first.address
        self.seed(second)
        second.write("INSERT INTO listened(number) VALUES(?)", numbers[2])
        second.write("INSERT INTO listened(number) VALUES(?)", "99-0001")

        self.open_transfer(second)
        # An unknown code fails and leaves the record as it was.
        entry = self.code_entry(second)
        self.type_code(second, entry, "zzzz2222")
        self.press_until_notice(second, "DData", "DFailed")
        self.assertEqual(self.listened(second), [numbers[2], "99-0001"])
        # The right code, typed in lower case: the record is replaced.
        self.type_code(second, entry, code.lower())
        self.press_until_notice(second, "DData", "DCompleted")
        wait_for(lambda: self.listened(second) == record, "the downloaded record replaces the old one")
        second.screenshot("transfer-downloaded")

        # The reset asks first: Cancel keeps the record, Confirm empties it.
        second.press(second.find(zh("ResetRecord"), "list item"))
        second.find(zh("AreReset"))
        self.assert_every_control_named()
        second.press(second.find(zh("Cancel"), "push button"))
        second.gone(zh("AreReset"))
        self.assertEqual(self.listened(second), record)
        second.press(second.find(zh("ResetRecord"), "list item"))
        second.press(second.find(zh("Confirm"), "push button"))
        wait_for(lambda: self.listened(second) == [], "the reset empties the record")

        # The switch turns the auto-mark off for good.
        switch = self.auto_mark_switch(second)
        second.press(second.find(zh("AutoMark"), "list item"))
        wait_for(lambda: not checked(switch), "the switch is off")
        wait_for(lambda: second.query("SELECT setup FROM settings WHERE id=5") == [("close",)],
                 "the auto-mark is stored off")

        # Back: the screen closes to the home page.
        second.press(second.find(zh("back"), "push button"))
        second.find(zh("home_message"), "page tab")
        second.gone(zh("UploadData"), "push button")
class Favourites(HalvaneJourney):
    def favourites_rows(self):
        return [n.name for n in self.s.find_all(role="list item", within=self.s.find(zh("MyFavorites"), "list"))]

    def test_favourite_from_the_player_play_it_remove_it_and_see_the_statistics(self):
        s = self.s
        s.launch()
        self.catalogue_stored()
        self.reopen_all_tab(zh("play"), zh("all"))

        # Two messages made favourites from the full player; the first is
        # also marked listened there.
        first = self.play_from_list(1)
        player = self.player_screen()
        s.press(s.find(zh("favouriteOff"), "push button", within=player))
        s.press(s.find(zh("unListen"), "push button", within=player))
        wait_for(lambda: s.query("SELECT number FROM collect") == [(first["number"],)],
                 "the first message is a favourite")
        wait_for(lambda: s.query("SELECT number FROM listened") == [(first["number"],)],
                 "the first message is listened")
        s.key("Escape")
        s.gone(role="push button", name_re=r"^(Close|关闭)$")
        second = self.play_from_list(2)
        player = self.player_screen()
        s.press(s.find(zh("favouriteOff"), "push button", within=player))
        wait_for(lambda: sorted(s.query("SELECT number FROM collect")) == sorted([(first["number"],), (second["number"],)]),
                 "both messages are favourites")
        s.key("Escape")
        s.gone(role="push button", name_re=r"^(Close|关闭)$")

        # The "My" page: every entry, in order; the favourites by ascending id.
        s.press(s.find(zh("home_my"), "page tab"))
        s.find(zh("home_my"), "label")
        entries = [n.name for n in s.find_all(role="list item")
                   if n.name in {zh(k) for k in ("MyFavorites", "myPlaylists", "listenedRecord", "source",
                                                 "audiobook", "aboutApp", "appSetting")}]
        self.assertEqual(entries, [zh(k) for k in ("MyFavorites", "myPlaylists", "listenedRecord", "source",
                                                   "audiobook", "aboutApp", "appSetting")])
        self.assert_every_control_named()
        s.press_named(zh("MyFavorites"), "list item")
        s.find(self.row_name(first), "list item")
        oldest_first = sorted([first, second], key=lambda e: e["id"])
        self.assertEqual(self.favourites_rows(), [self.row_name(e) for e in oldest_first])
        self.assert_every_control_named()
        s.screenshot("favourites")

        # Played from the favourites: the first message plays, its row is
        # marked as playing once the player is closed.
        s.press(s.find(self.row_name(first), "list item"))
        self.wait_playing(first)
        if first.get("address"):
            s.gone(first["address"], within=self.player_screen())
        s.key("Escape")
        s.gone(role="push button", name_re=r"^(Close|关闭)$")
        row = s.find(self.row_name(first), "list item")
        s.find(zh("Playing"), within=row)

        # The heart removes it at once; playback goes on.
        s.press(s.find(zh("favouriteOn"), "push button", within=row))
        s.gone(self.row_name(first), "list item")
        self.assertEqual(self.favourites_rows(), [self.row_name(second)])
        wait_for(lambda: s.query("SELECT number FROM collect") == [(second["number"],)],
                 "only the second message is a favourite")
        self.assertEqual(s.playerctl("status"), "Playing")

        # "Delete all favorites" asks first: cancelled, nothing changes;
        # confirmed, the list and the table are empty.
        for answer in ("Cancel", "Confirm"):
            s.press(s.find(zh("menu"), "push button"))
            s.press(s.find(zh("DFavorites"), "menu item"))
            s.press(s.find(zh(answer), "push button"))
            s.gone(zh(answer), "push button")
            if answer == "Cancel":
                s.find(self.row_name(second), "list item")
                self.assertEqual(s.query("SELECT number FROM collect"), [(second["number"],)])
        s.gone(role="list item", within=s.find(zh("MyFavorites"), "list"))
        wait_for(lambda: s.query("SELECT count(*) FROM collect") == [(0,)], "no favourite is left")
        self.assertEqual(s.query("SELECT number FROM listened"), [(first["number"],)])
        s.press_named(zh("back"))
        s.gone(zh("MyFavorites"), "list")

        # The statistics: one listened message overall and in its year.
        catalogue = self.s.catalogue["32k"]["entries"]
        in_year = sum(1 for e in catalogue if e["year"] == first["year"])
        s.press_named(zh("listenedRecord"), "list item")
        overall = f"{zh('listened')} 1/{len(catalogue)}"
        year = f"{first['year']} {zh('listened')} 1/{in_year}"
        s.find(overall, "label")
        s.find(year, "label")
        s.find(year, "progress bar")
        self.assert_every_control_named()
        s.screenshot("statistics")
        # Back from the screen over it, the figures are read again.
        s.press_named(zh("LSettings"), "list item")
        s.gone(overall, "label")
        s.key("Escape")
        s.find(overall, "label")
        s.find(year, "label")


class ListeningJourney(HalvaneJourney):
    """Steps of the listener's aids: our own database, the player's menu and
    the media session's rate."""

    def own(self, sql, *params):
        """Reads our own database (read-only, beside the running program)."""
        found = glob.glob(os.path.join(self.s.home, ".local", "share", "**", "halvane.db"), recursive=True)
        if not found:
            return []
        connection = sqlite3.connect(f"file:{found[0]}?mode=ro", uri=True, timeout=5)
        try:
            return connection.execute(sql, params).fetchall()
        except sqlite3.OperationalError:
            return []
        finally:
            connection.close()

    def own_setting(self, key):
        rows = self.own("SELECT value FROM user_setting WHERE key = ?", key)
        return rows[0][0] if rows else None

    def play_long(self, index=3):
        """Plays the All tab's row `index`, a message longer than a minute."""
        self.show_tab(zh("all"))
        entry = self.play_from_list(index)
        # The length is published once the recording is open.
        length = wait_for(lambda: float(self.s.playerctl("metadata", "mpris:length") or 0) / 1e6,
                          "the media session tells the message's length")
        self.assertGreater(length, 65, "the message is long enough for the journey")
        return entry, length

    def from_menu(self, key):
        """Opens the player's menu and presses its entry `key`."""
        s = self.s
        s.press(s.find(zh("menu"), "push button", within=self.player_screen()))
        s.press(s.find(zh(key), "menu item"))
        s.gone(role="menu item")

    def dialog_button(self, name):
        """A button of the dialog over the player (it comes after the screen in the tree)."""
        return self.s.find(name, "push button", last=True)

    def rate(self):
        """The media session's Rate."""
        out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.halvane",
                              "--object-path", "/org/mpris/MediaPlayer2", "--method",
                              "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.Player", "Rate"],
                             capture_output=True, text=True, env=self.s.env()).stdout
        found = re.search(r"<([0-9.]+)>", out)
        return float(found.group(1)) if found else None

    def seek_to(self, seconds):
        self.s.playerctl("position", str(seconds))
        wait_for(lambda: seconds - 0.5 <= (self.position() or 0) <= seconds + 3, f"playerctl moves to {seconds} s")


class Resume(ListeningJourney):
    def test_leave_part_way_and_come_back_after_a_restart(self):
        s = self.s
        s.launch()
        self.catalogue_stored()
        self.reopen_all_tab(zh("play"), zh("all"))
        entry, _ = self.play_long()
        number = entry["number"]
        player = self.player_screen()

        # Left part-way: 40 s in, paused from the screen; the place is kept.
        self.seek_to(40)
        s.press(s.find(zh("pause"), "push button", within=player))
        wait_for(lambda: s.playerctl("status") == "Paused", "playerctl says Paused")

        def kept():
            rows = self.own("SELECT position_ms FROM resume_position WHERE number = ?", number)
            return rows[0][0] if rows else None
        wait_for(lambda: (kept() or 0) >= 40000, "the place is kept in our own database")
        place = kept() / 1000

        # The program ends and starts again; the message starts at its place,
        # and a notice offers its beginning.
        s.quit()
        s.launch()
        self.play_long()
        wait_for(lambda: place - 0.5 <= (self.position() or 0) <= place + 4, f"playing from {place:.1f} s")
        s.find(name_re="^" + re.escape(zh("resumedAt")))
        self.assert_every_control_named()
        s.screenshot("resumed")
        s.press(s.find(zh("fromBeginning"), "push button"))
        wait_for(lambda: (self.position() or 99) < 5, "playing from the beginning")
        s.gone(zh("fromBeginning"), "push button")
        wait_for(lambda: kept() is None, "the place is forgotten")
        self.assertEqual(s.playerctl("status"), "Playing")

        # The setting turns it off, kept in our own database only.
        s.key("Escape")
        s.gone(role="push button", name_re=r"^(Close|关闭)$")
        s.press(s.find(zh("home_my"), "page tab"))
        s.press(s.find(zh("audiobook"), "list item"))
        switch = s.find(zh("resumePlayback"), "check box")
        wait_for(lambda: checked(switch), "resume is on at first")
        self.assert_every_control_named()
        s.press(switch)
        wait_for(lambda: not checked(s.find(zh("resumePlayback"), "check box")), "resume is off")
        wait_for(lambda: self.own_setting("resumePlayback") == "close", "the setting is stored in our own database")
        self.assertEqual(s.query("SELECT count(*) FROM settings WHERE project = 'resumePlayback'"), [(0,)])


class Speed(ListeningJourney):
    def test_listen_faster_across_messages_and_a_restart(self):
        s = self.s
        s.launch()
        self.catalogue_stored()
        self.reopen_all_tab(zh("play"), zh("all"))
        entries = self.entries()
        self.play_long()
        player = self.player_screen()
        indicator = "^" + re.escape(zh("playbackSpeed")) + " "
        self.assertEqual(s.find_all(role="push button", name_re=indicator, within=player), [])

        # 1.5× from the menu: five steps up; shown on the player, told to the desktop.
        self.from_menu("playbackSpeed")
        s.find("1.0×")
        self.assert_every_control_named()
        for _ in range(5):
            s.press(self.dialog_button(zh("faster")))
        s.find("1.5×")
        s.press(self.dialog_button(zh("close")))
        s.gone(zh("faster"), "push button")
        s.find(f"{zh('playbackSpeed')} 1.5×", "push button", within=player)
        wait_for(lambda: self.rate() == 1.5, "the media session's rate is 1.5")
        wait_for(lambda: self.own_setting("playbackSpeed") == "1.5", "the speed is kept in our own database")

        # The next message plays at it too, faster than the clock.
        s.press(s.find(zh("next"), "push button", within=player))
        wait_for(lambda: s.playerctl("metadata", "xesam:title") == entries[4]["title"], "the next message plays")
        s.find(f"{zh('playbackSpeed')} 1.5×", "push button", within=player)
        wait_for(lambda: s.playerctl("status") == "Playing" and (self.position() or 0) > 0.5, "it plays")
        before, start = self.position(), time.monotonic()
        time.sleep(3)
        ratio = (self.position() - before) / (time.monotonic() - start)
        self.assertGreater(ratio, 1.2, "the position runs faster than the clock")

        # After a restart the player still plays at 1.5×.
        s.quit()
        s.launch()
        self.play_long()
        player = self.player_screen()
        s.find(f"{zh('playbackSpeed')} 1.5×", "push button", within=player)
        wait_for(lambda: self.rate() == 1.5, "the media session's rate is 1.5 after the restart")

        # Back to normal: the indicator goes.
        s.press(s.find(f"{zh('playbackSpeed')} 1.5×", "push button", within=player))
        s.press(self.dialog_button(zh("normalSpeed")))
        s.find("1.0×")
        s.press(self.dialog_button(zh("close")))
        s.gone(role="push button", name_re=indicator, within=player)
        wait_for(lambda: self.rate() == 1.0, "the media session's rate is 1.0")


class SleepTimer(ListeningJourney):
    def test_fall_asleep_at_the_end_of_the_message(self):
        s = self.s
        s.launch()
        self.catalogue_stored()
        self.reopen_all_tab(zh("play"), zh("all"))
        _, length = self.play_long()
        player = self.player_screen()
        indicator = "^" + re.escape(zh("sleepTimer")) + " "

        # 15 minutes, shown counting down; then changed to off: nothing runs.
        self.from_menu("sleepTimer")
        self.assert_every_control_named()
        s.press(s.find(f"15 {zh('minutes')}", "radio button"))
        s.gone(f"15 {zh('minutes')}", "radio button")
        s.find(role="push button", name_re=indicator + r"1[45]:\d\d$", within=player)
        self.from_menu("sleepTimer")
        wait_for(lambda: checked(s.find(f"15 {zh('minutes')}", "radio button")), "15 minutes is marked")
        s.press(s.find(zh("sleepOff"), "radio button"))
        s.gone(role="push button", name_re=indicator, within=player)

        # The end of the message: the time left is the message's; near its
        # end it fades and pauses.
        self.from_menu("sleepTimer")
        s.press(s.find(zh("endOfMessage"), "radio button"))
        s.find(role="push button", name_re=indicator + r"\d+:\d\d$", within=player)
        self.seek_to(int(length) - 12)
        s.screenshot("sleep-timer")
        wait_for(lambda: s.playerctl("status") == "Paused", "the timer pauses at the end of the message", deadline=30)
        s.gone(role="push button", name_re=indicator, within=player)
        self.assertEqual(s.playerctl("status"), "Paused")

        # A manual play plays on.
        s.press(s.find(zh("play"), "push button", within=player))
        wait_for(lambda: s.playerctl("status") == "Playing", "a manual play plays")


class UpNext(ListeningJourney):
    def queue(self):
        """The queue as the desktop's media controls see it: the catalogue ids
        of its tracks (the last part of each track's path), in play order."""
        out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.mpris.MediaPlayer2.halvane",
                              "--object-path", "/org/mpris/MediaPlayer2", "--method",
                              "org.freedesktop.DBus.Properties.Get", "org.mpris.MediaPlayer2.TrackList", "Tracks"],
                             capture_output=True, text=True, env=self.s.env()).stdout
        paths = re.findall(r"'(/org/halvane/track/[^']*)'", out)
        self.assertEqual(len(paths), len(set(paths)), "every entry has its own track id")
        return [int(path.rsplit("/", 1)[1]) for path in paths]

    def rows_shown(self):
        """The catalogue ids of the Up next rows on the screen, from the top
        (a moved row keeps its place in the tree: the screen is what counts)."""
        listing = self.s.find(zh("upNext"), "list")
        items = self.s.find_all(role="list item", within=listing)
        items.sort(key=lambda item: item.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).y)
        ids = []
        for item in items:
            found = [e["id"] for e in self.entries() if item.name.startswith(f"{e['title']}, {e['number']}")]
            ids.append(found[0] if found else item.name)
        return ids

    def queue_is(self, expected, what):
        """Waits until the queue starts with `expected` and the rows on the
        screen show a stretch of it."""
        def agrees():
            queue, shown = self.queue(), self.rows_shown()
            return queue[:len(expected)] == expected and shown and any(
                queue[i:i + len(shown)] == shown for i in range(len(queue)))
        wait_for(agrees, lambda: f"{what}: the queue starts {expected}, it is {self.queue()[:10]}; "
                                 f"the screen shows {self.rows_shown()}")

    def open_up_next(self):
        """Ctrl+U; pressed again if a menu that was just closed still took it."""
        for _ in range(3):
            self.s.key("ctrl+u")
            try:
                return self.s.find(zh("upNext"), "list", deadline=5)
            except Timeout:
                continue
        return self.s.find(zh("upNext"), "list")

    def test_shape_the_queue_and_find_it_after_a_restart(self):
        s = self.s
        s.launch()
        self.catalogue_stored()
        self.reopen_all_tab(zh("play"), zh("all"))
        entries = self.entries()
        e = [entry["id"] for entry in entries]
        playing, _ = self.play_long(3)

        # Up next with Ctrl+U: the whole list, in its order.
        self.open_up_next()
        self.queue_is(e[:6], "Up next")
        self.assert_every_control_named()

        # The second row one down with the keyboard; the fifth removed from its menu.
        s.key("Down", "ctrl+Down")
        self.queue_is([e[0], e[2], e[1], e[3], e[4], e[5]], "the second row moved one down")
        s.press(s.find(f"{zh('entryActions')} {entries[4]['title']}", "push button"))
        s.press(s.find(zh("removeFromQueue"), "menu item"))
        s.gone(role="menu item")
        self.queue_is([e[0], e[2], e[1], e[3], e[5], e[6]], "the fifth row removed")
        s.screenshot("up-next")

        # "Play next" from a row of the All tab: a second copy of a queued
        # message comes right after the playing one.
        s.key("Escape")
        s.gone(zh("upNext"), "list")
        s.key("Escape")
        s.gone(role="push button", name_re=r"^(Close|关闭)$")
        row = s.find(self.row_name(entries[6]), "list item")
        s.press(s.find(zh("menu"), "push button", within=row))
        s.press(s.find(zh("playNext"), "menu item"))
        s.gone(role="menu item")
        shaped = [e[0], e[2], e[1], e[3], e[6], e[5], e[6]]
        self.open_up_next()
        self.queue_is(shaped, "played next")

        # Paused 40 s in; the program ends.
        self.seek_to(40)
        s.playerctl("pause")
        wait_for(lambda: s.playerctl("status") == "Paused", "playerctl says Paused")

        def kept():
            rows = self.own("SELECT length(document) FROM play_session")
            return rows[0][0] if rows else 0
        wait_for(lambda: kept() > 0, "the session is kept in our own database")
        s.quit()

        # Started again: the same queue, paused at the same message and place,
        # on the mini player and the media controls; nothing plays by itself.
        s.launch()
        wait_for(lambda: s.playerctl("status") == "Paused", "playerctl says Paused after the restart", deadline=30)
        self.assertEqual(s.playerctl("metadata", "xesam:title"), playing["title"])
        self.assertGreater(float(s.playerctl("metadata", "mpris:length") or 0) / 1e6, 65)
        self.assertTrue(39 <= (self.position() or 0) <= 44, self.position())
        mini = s.find(zh("miniPlayer"))
        s.find(playing["title"], within=mini)
        s.screenshot("restored")
        self.open_up_next()
        self.queue_is(shaped, "after the restart")
        self.assertEqual(s.playerctl("status"), "Paused")

        # Play goes on from there.
        s.playerctl("play")
        wait_for(lambda: s.playerctl("status") == "Playing", "playerctl says Playing", deadline=30)
        wait_for(lambda: 40 <= (self.position() or 0) <= 50, "it plays on from 40 s")


class ExportImport(HalvaneJourney):
    """Everything the user made moves through one file: a favourite is
    exported through the file chooser (Qt's dialog in a window of its own,
    with no desktop portal in the journey's session), every favourite is deleted, and the
    import through the dialog brings it back and tells what it added."""

    def open_app_setting(self):
        s = self.s
        s.press(s.find(zh("home_my"), "page tab"))
        s.press(s.find(zh("appSetting"), "list item"))
        s.find(zh("exportData"), "list item")

    def back(self):
        self.s.press(self.s.find(role="push button", name_re=r"^(Back|返回)$", last=True))

    def click_dialog_button(self, name_re):
        """A button of the file chooser's window (Qt's dialog, not ours),
        clicked with the mouse as a user would."""
        self.s.click(self.s.find(role="push button", name_re=name_re, last=True, within=self.chooser()))

    def chooser(self):
        """The chooser's window is the program's own second window: looked
        for from the program's node, not inside the main window."""
        return self.s._application()

    def text_field_holding(self, text):
        def look():
            for node in self.s.find_all(within=self.chooser()):
                if node.getRoleName() in ("text", "entry"):
                    try:
                        if node.queryText().getText(0, -1) == text:
                            return node
                    except NotImplementedError:
                        continue
            return None
        return wait_for(look, f"a text field holds {text!r}")

    def test_export_a_favourite_and_import_it_back(self):
        s = self.s
        s.launch()
        self.catalogue_stored()
        self.reopen_all_tab(zh("play"), zh("all"))
        entry = self.entries()[0]
        row = s.find(self.row_name(entry), "list item")
        s.press(s.find(zh("menu"), "push button", within=row))
        s.press(s.find(zh("AMFavorites"), "menu item"))
        wait_for(lambda: s.query("SELECT number FROM collect") == [(entry["number"],)], "the message is a favourite")

        # Export: the two entries follow the application settings; the
        # dialog offers today's file name in the documents folder.
        self.open_app_setting()
        names = [n.name for n in s.find_all(role="list item")]
        self.assertEqual(names[-2:], [zh("exportData"), zh("importData")])
        self.assert_every_control_named()
        s.press(s.find(zh("exportData"), "list item"))
        name = f"halvane-data-{datetime.date.today().isoformat()}.json"
        self.text_field_holding(name)
        s.screenshot("export-dialog")
        self.click_dialog_button("^" + re.escape(zh("exportButton")) + "$")
        s.find(zh("exportDone").replace("%1", name))
        path = os.path.join(s.home, "Documents", name)
        wait_for(lambda: os.path.exists(path), "the file is written")
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
        self.assertEqual(data["format"], "halvane-user-data")
        self.assertEqual(data["favourites"], [entry["number"]])

        # The same name again: the chooser asks before it replaces the file,
        # and the export goes on once the user says yes.
        written = os.stat(path).st_mtime_ns
        s.press(s.find(zh("exportData"), "list item"))
        self.text_field_holding(name)
        self.click_dialog_button("^" + re.escape(zh("exportButton")) + "$")
        s.screenshot("export-asks-to-replace")
        self.click_dialog_button(r"^(是|Yes)")
        wait_for(lambda: os.stat(path).st_mtime_ns != written, "the file is written again")

        # Every favourite deleted on the favourites screen.
        self.back()
        s.press(s.find(zh("MyFavorites"), "list item"))
        s.find(self.row_name(entry), "list item")
        s.press(s.find(zh("menu"), "push button"))
        s.press(s.find(zh("DFavorites"), "menu item"))
        s.press(s.find(zh("Confirm"), "push button"))
        wait_for(lambda: s.query("SELECT count(*) FROM collect") == [(0,)], "no favourite is left")
        s.press_named(zh("back"))
        s.gone(zh("MyFavorites"), "list")

        # Import: the file picked in the dialog, which opens where the
        # export went; the notice tells what came back.
        s.press(s.find(zh("appSetting"), "list item"))
        s.press(s.find(zh("importData"), "list item"))
        s.click(s.find(name, within=self.chooser()))
        s.screenshot("import-dialog")
        self.click_dialog_button("^" + re.escape(zh("importButton")) + "$")
        s.find(zh("importAdded").replace("%1", zh("countFavourite").replace("%1", "1")))
        wait_for(lambda: s.query("SELECT number FROM collect") == [(entry["number"],)], "the favourite is back")
        self.assert_every_control_named()

        # A second import adds nothing, and says so.
        s.press(s.find(zh("importData"), "list item"))
        s.click(s.find(name, within=self.chooser()))
        self.click_dialog_button("^" + re.escape(zh("importButton")) + "$")
        s.find(zh("importNothing"))
        self.assertEqual(s.query("SELECT number FROM collect"), [(entry["number"],)])

        # The favourite is on its screen again.
        self.back()
        s.press(s.find(zh("MyFavorites"), "list item"))
        s.find(self.row_name(entry), "list item")

class Downloads(ListeningJourney):
    def download_row(self, entry):
        return self.s.find(name_re="^" + re.escape(entry["title"]) + ", ", role="list item")

    def test_download_then_listen_with_no_network(self):
        s = self.s
        s.launch()
        self.catalogue_stored()
        self.reopen_all_tab(zh("play"), zh("all"))
        entry = self.entries()[3]
        number = entry["number"]
        lines = Transcript.transcript(self, number)

        # From the row's menu: downloaded, then marked and kept.
        row = s.find(self.row_name(entry), "list item")
        s.press(s.find(zh("menu"), "push button", within=row))
        s.press(s.find(zh("download"), "menu item"))
        s.gone(role="menu item")

        def kept():
            rows = self.own("SELECT state, size FROM download WHERE number = ?", number)
            return rows[0] if rows and rows[0][0] == "done" else None
        size = wait_for(kept, "the download is finished in our own database")[1]
        self.assertGreater(size, 0)
        row = s.find(self.row_name(entry), "list item")
        s.find(zh("downloaded"), within=row)
        s.press(s.find(zh("menu"), "push button", within=row))
        s.find(zh("removeDownload"), "menu item")
        s.key("Escape")
        s.gone(role="menu item")

        # The Downloads page lists it with its size, and the total.
        s.press(s.find(zh("home_my"), "page tab"))
        s.press(s.find(zh("downloads"), "list item"))
        size_text = f"{size / 1048576:.1f} MB"
        s.find(name_re="^" + re.escape(f"{zh('spaceUsed')} {size_text}"))
        listed = self.download_row(entry)
        self.assertTrue(listed.name.endswith(size_text), listed.name)
        s.find(f"{zh('removeDownload')} {entry['title']}", "push button")
        self.assert_every_control_named()
        s.screenshot("downloads-zh-light")

        # No network: the content server is gone; the message plays from its
        # file and its transcript shows.
        server = next(p for p in s.processes if p.args[0] == s.server_program)
        server.terminate()
        server.wait(timeout=15)
        port = int(s.address.rsplit(":", 1)[1])
        wait_for(lambda: not port_answers(port), "the content server is gone")
        s.press(self.download_row(entry))
        self.wait_playing(entry)
        self.assertTrue(s.playerctl("metadata", "xesam:url").startswith("file://"))
        wait_for(lambda: (self.position() or 0) > 1, "it plays on")
        self.show_tab(zh("AudioBook"))
        for _, text in lines[:2]:
            s.find(text, "list item")
        self.assertEqual(s.playerctl("status"), "Playing")


# --- a front for the content server that can hold its media answers -----------

class HeldMediaFront:
    """A front for the content server on loopback, given to it as its public
    address so that the catalogue's media addresses point here: it passes
    every request on, and while held a media answer stops after its headers
    and its first `head` bytes until release(). (The content server sends
    as fast as it can; a download the journey watches must stay on its way.)"""

    def __init__(self, head=16384):
        self.upstream = None           # the content server's address, once it listens
        self.head = head
        self.released = threading.Event()
        self.released.set()
        self.closed = False
        front = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def log_message(self, *args):
                pass

            def do_GET(self):
                front.pass_on(self)

            def do_POST(self):
                front.pass_on(self)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}"

    def hold(self):
        self.released.clear()

    def release(self):
        self.released.set()

    def pass_on(self, handler):
        length = int(handler.headers.get("Content-Length") or 0)
        body = handler.rfile.read(length) if length else None
        kept = ("range", "if-range", "content-type", "accept-encoding", "user-agent", "accept")
        headers = {k: v for k, v in handler.headers.items() if k.lower() in kept}
        request = urllib.request.Request(self.upstream + handler.path, data=body, headers=headers,
                                         method=handler.command)
        try:
            answer = urllib.request.urlopen(request, timeout=30)
            status = answer.status
        except urllib.error.HTTPError as error:
            answer, status = error, error.code
        with answer:
            data = answer.read()
            handler.send_response(status)
            for name, value in answer.headers.items():
                if name.lower() not in ("connection", "transfer-encoding", "content-length", "date", "server"):
                    handler.send_header(name, value)
            handler.send_header("Content-Length", str(len(data)))
            handler.end_headers()
        try:
            if handler.path.startswith("/media/") and not self.released.is_set():
                handler.wfile.write(data[:self.head])
                handler.wfile.flush()
                while not self.released.wait(0.2):
                    if self.closed:
                        return
                data = data[self.head:]
            handler.wfile.write(data)
        except OSError:
            pass                        # the program ended the transfer

    def close(self):
        self.closed = True
        self.released.set()
        self.server.shutdown()
        self.server.server_close()


class DownloadQueue(ListeningJourney):
    """The Downloads page as the queue's controls: two messages asked from
    their row menus while the server holds their answers part-way, one
    paused and resumed from its row, the other cancelled,
    the first kept once the answers flow and then removed."""

    def before_start(self):
        self.front = HeldMediaFront()
        self.addCleanup(self.front.close)
        self.s.server_args = ["--public-url", self.front.url]

    def download_row(self, entry):
        return self.s.find(name_re="^" + re.escape(entry["title"]) + ", ", role="list item")

    def state(self, entry):
        rows = self.own("SELECT state FROM download WHERE number = ?", entry["number"])
        return rows[0][0] if rows else None

    def files(self, entry, transcripts=False):
        """The files of the message's recording in the downloads folder (the
        part file too), and with `transcripts` its transcripts kept beside."""
        found = glob.glob(os.path.join(self.s.home, ".local", "share", "**", "downloads", "*"), recursive=True)
        number = entry["number"]
        return [f for f in found if (os.path.basename(f).startswith(number + "-") or os.path.basename(f) == number + ".lrc")
                and (transcripts or not f.endswith(".lrc"))]

    def test_pause_resume_cancel_and_remove_on_the_downloads_page(self):
        s = self.s
        self.front.upstream = s.address
        self.front.hold()
        s.launch()
        self.catalogue_stored()
        self.reopen_all_tab(zh("play"), zh("all"))
        first, second = self.entries()[3], self.entries()[4]
        for entry in (first, second):
            row = s.find(self.row_name(entry), "list item")
            s.press(s.find(zh("menu"), "push button", within=row))
            s.press(s.find(zh("download"), "menu item"))
            s.gone(role="menu item")
        wait_for(lambda: self.files(first) and self.files(second), "both transfers have begun their part files")

        # Both on their way, part-way, with their bars.
        s.press(s.find(zh("home_my"), "page tab"))
        s.press(s.find(zh("downloads"), "list item"))
        for entry in (first, second):
            wait_for(lambda: " / " in self.download_row(entry).name, f"{entry['title']} shows its bytes so far")
            s.find(f"{zh('pauseDownload')} {entry['title']}", "push button")
        s.find(name_re="^" + re.escape(zh("downloading")) + " [1-9][0-9]?%$", role="progress bar")
        self.assert_every_control_named()
        s.screenshot("downloads-in-progress")

        # Its button pauses it (its part file stays) and resumes it.
        s.press(s.find(f"{zh('pauseDownload')} {first['title']}", "push button"))
        s.find(name_re="^" + re.escape(f"{first['title']}, {zh('downloadPaused')}"), role="list item")
        s.find(f"{zh('resumeDownload')} {first['title']}", "push button")
        wait_for(lambda: self.state(first) == "paused", "the pause is kept in our own database")
        self.assertTrue(any(f.endswith(".part") for f in self.files(first)), "the part file stays")
        s.press(s.find(f"{zh('resumeDownload')} {first['title']}", "push button"))
        s.find(f"{zh('pauseDownload')} {first['title']}", "push button")
        wait_for(lambda: self.state(first) == "queued", "the download is asked again")

        # The other is cancelled: its row, its row in the database and its part file go.
        s.press(s.find(f"{zh('cancelDownload')} {second['title']}", "push button"))
        s.gone(name_re="^" + re.escape(second["title"]) + ", ", role="list item")
        wait_for(lambda: self.state(second) is None and not self.files(second), "the cancelled download is gone")

        # The answers flow: the first is kept, from where it paused.
        size = os.path.getsize(next(f for f in self.files(first) if f.endswith(".part")))
        self.assertGreater(size, 0)
        self.front.release()
        wait_for(lambda: self.state(first) == "done", "the download is finished in our own database")
        kept = self.own("SELECT size FROM download WHERE number = ?", first["number"])[0][0]
        wait_for(lambda: self.download_row(first).name.endswith(f"{kept / 1048576:.1f} MB"), "the row shows it kept")
        self.assertEqual([os.path.getsize(f) for f in self.files(first)], [kept])

        # Removed: nothing is left.
        s.press(s.find(f"{zh('removeDownload')} {first['title']}", "push button"))
        s.find(zh("noDownloads"))
        wait_for(lambda: self.state(first) is None and not self.files(first, transcripts=True),
                 "the kept file and its transcripts are gone")


class DownloadAll(ListeningJourney):
    """A whole year kept for a journey with no network: "Download all" on the
    year's screen (it asks first, as the year has more than 20 messages),
    the queue watched on the Downloads page while the server holds its media
    answers part-way, one download paused and resumed from its row, every
    one kept once the answers flow (one notice for the year), then the
    content server stopped and a kept message played from its file with its
    transcript on the AudioBook tab."""

    def before_start(self):
        self.front = HeldMediaFront()
        self.addCleanup(self.front.close)
        self.s.server_args = ["--public-url", self.front.url]

    def folder(self):
        found = glob.glob(os.path.join(self.s.home, ".local", "share", "**", "downloads"), recursive=True)
        return found[0] if found else None

    def count(self, state):
        rows = self.own("SELECT count(*) FROM download WHERE state = ?", state)
        return rows[0][0] if rows else 0

    def rows_shown(self, downloads):
        return self.s.find_all(role="list item", within=downloads)

    def test_download_a_year_then_listen_with_no_network(self):
        s = self.s
        self.front.upstream = s.address
        self.front.hold()
        s.launch()
        self.catalogue_stored()

        # The latest year, from the Years tab: "Download all" asks first.
        self.show_tab(zh("years"))
        year = max(e["year"] for e in self.entries())
        of_year = [e for e in self.entries() if e["year"] == year]
        self.assertGreater(len(of_year), 20, "a year that is asked about first")
        s.press(s.find(year, "list item", within=s.find(zh("years"), "list")))
        s.find(year, "list")
        button = s.find(zh("downloadAll"), "push button")
        wait_for(lambda: enabled(button), "the year's messages are there to download")
        s.press(button)
        asked = zh("downloadAllAsk").replace("%1", str(len(of_year))).split("%2")[0]
        s.find(name_re="^" + re.escape(asked), role="label")
        s.press(s.find(zh("Confirm"), "push button", last=True))
        s.gone(name_re="^" + re.escape(asked))
        wait_for(lambda: len(self.own("SELECT recording FROM download")) == len(of_year),
                 f"the {len(of_year)} messages of {year} are asked for")

        # The Downloads page shows the queue: two on their way, part-way,
        # with their bars; the rest waiting.
        s.press(s.find(zh("back"), "push button"))
        s.gone(year, "list")
        s.press(s.find(zh("home_my"), "page tab"))
        s.press(s.find(zh("downloads"), "list item"))
        downloads = s.find(zh("downloads"), "list")
        running = lambda: [r for r in self.rows_shown(downloads) if " / " in r.name and zh("downloadPaused") not in r.name]
        wait_for(lambda: len(running()) == 2, "two downloads show their bytes so far")
        s.find(name_re="^" + re.escape(zh("downloading")) + " [1-9][0-9]?%$", role="progress bar", within=downloads)
        wait_for(lambda: any(zh("downloadWaiting") in r.name for r in self.rows_shown(downloads)),
                 "the others wait their turn")
        self.assert_every_control_named()
        s.screenshot("download-all-in-progress")

        # One is paused from its row (its part file stays) and resumed.
        row = running()[0]
        title = row.name.split(", ")[0]
        s.press(s.find(f"{zh('pauseDownload')} {title}", "push button", within=row))
        wait_for(lambda: zh("downloadPaused") in row.name, "the row says it is paused")
        wait_for(lambda: self.count("paused") == 1, "the pause is kept in our own database")
        part = os.path.join(self.folder(), self.own("SELECT file FROM download WHERE state = 'paused'")[0][0] + ".part")
        self.assertGreater(os.path.getsize(part), 0, "the paused download keeps its part file")
        wait_for(lambda: len(running()) == 2, "another download takes the paused one's place")
        s.press(s.find(f"{zh('resumeDownload')} {title}", "push button", within=row))
        wait_for(lambda: self.count("paused") == 0, "the download is asked again")

        # The answers flow: every message of the year is kept, with one
        # notice for the whole year, and no part file is left.
        self.front.release()
        wait_for(lambda: self.count("done") == len(of_year), f"the {len(of_year)} messages are kept", deadline=120)
        s.find(zh("downloadAllDone").replace("%1", str(len(of_year))))
        self.assertEqual(glob.glob(os.path.join(self.folder(), "*.part")), [])

        # No network: the content server (and its front) are gone. A kept
        # message plays from its file, with its transcript.
        number = self.own("SELECT number FROM download ORDER BY added_at, rowid LIMIT 1")[0][0]
        entry = next(e for e in of_year if e["number"] == number)
        lines = Transcript.transcript(self, number)
        self.assertGreaterEqual(len(lines), 2, "a transcript of a few lines")
        server = next(p for p in s.processes if p.args[0] == s.server_program)
        server.terminate()
        server.wait(timeout=15)
        self.front.close()
        port = int(s.address.rsplit(":", 1)[1])
        wait_for(lambda: not port_answers(port), "the content server is gone")
        first = wait_for(lambda: self.rows_shown(downloads) and self.rows_shown(downloads)[0], "the first kept row")
        self.assertTrue(first.name.startswith(entry["title"] + ", "), first.name)
        s.find(f"{zh('removeDownload')} {entry['title']}", "push button", within=first)
        s.press(first)
        self.wait_playing(entry)
        self.assertTrue(s.playerctl("metadata", "xesam:url").startswith("file://"))
        wait_for(lambda: (self.position() or 0) > 1, "it plays on")
        self.show_tab(zh("AudioBook"))
        for _, text in lines[:2]:
            s.find(text, "list item")
        self.assertEqual(s.playerctl("status"), "Playing")


if __name__ == "__main__":
    # pyatspi calls libatspi by names that warn of their deprecation.
    unittest.main(verbosity=2, warnings="ignore")
