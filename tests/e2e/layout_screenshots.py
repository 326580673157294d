#!/usr/bin/env python3
"""Screenshots of the window's two layouts for docs/screenshots/: the phone
layout (420×860, the full player over the lists) and the desktop layout
(1280×1024, the lists beside the full player), each in the light and the
dark theme and in Chinese and English: eight pictures, cropped to the
window and stripped of metadata.

Uses the journeys' driver: the real program against the real content server
and its demo content, on a private X display. After a build into build/:

    dbus-run-session -- python3 tests/e2e/layout_screenshots.py

The environment of the journeys (HALVANE_BIN, HALVANE_SERVER,
HALVANE_DEMO_CONTENT) is taken from build/ when it is not set;
HALVANE_SCREENSHOTS names another folder to write to.
"""

import os
import sys
import time
import unittest

sys.dont_write_bytecode = True          # no __pycache__ in the source tree
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
BUILD = os.environ.get("HALVANE_BUILD_DIR", os.path.join(ROOT, "build"))
os.environ.setdefault("HALVANE_BIN", os.path.join(BUILD, "bin", "halvane"))
os.environ.setdefault("HALVANE_SERVER", os.path.join(BUILD, "server", "halvane-content-server"))
os.environ.setdefault("HALVANE_DEMO_CONTENT", os.path.join(BUILD, "demo-content"))
os.environ.setdefault("HALVANE_E2E_OUT", os.path.join(BUILD, "layout-screenshots"))
sys.path.insert(0, HERE)

from halvane_e2e import run  # noqa: E402
from journeys import HalvaneJourney, en, zh  # noqa: E402

TARGET = os.environ.get("HALVANE_SCREENSHOTS", os.path.join(ROOT, "docs", "screenshots"))
SIZES = {"narrow": (420, 860), "wide": (1280, 1024)}


class LayoutScreenshots(HalvaneJourney):
    # The desktop size needs a screen larger than the journeys' own.
    SCREEN = "1400x1100x24"

    def shoot(self, name):
        # The pointer out of the way (no row under it lights up); the fades
        # and the cover's flight finished.
        width, height = self.s.window_size()
        run("xdotool", "mousemove", "--window", self.s.window, str(width - 1), str(height - 1), env=self.s.env())
        time.sleep(1.2)
        raw = self.s.screenshot(name)
        os.makedirs(TARGET, exist_ok=True)
        final = os.path.join(TARGET, name + ".png")
        result = run("convert", raw, "-strip", "-colors", "256", final)
        self.assertEqual(result.returncode, 0, result.stderr)
        print(final, file=sys.stderr)

    def test_layouts(self):
        s = self.s
        s.launch()
        self.catalogue_stored()
        s.quit()
        for theme in ("light", "dark"):
            for language in ("zh", "en"):
                texts = zh if language == "zh" else en
                s.write("INSERT OR REPLACE INTO settings(id, project, setup) VALUES(2, 'themeMode', ?)", theme)
                s.write("INSERT OR REPLACE INTO settings(id, project, setup) VALUES(3, 'language', ?)", language)
                s.launch()
                s.resize(*SIZES["narrow"])
                self.show_tab(texts("all"))
                # The narrow window: a row opens the full player over the list.
                self.play_from_list(2)
                self.player_screen()
                self.shoot(f"narrow-{theme}-{language}")
                # The wide window: the list comes back beside the player.
                s.resize(*SIZES["wide"])
                s.find(self.row_name(self.entries()[2]), "list item")
                self.shoot(f"wide-{theme}-{language}")
                s.quit()


if __name__ == "__main__":
    unittest.main(verbosity=2)
