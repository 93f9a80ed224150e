"""Keys pressed in a real terminal while both programs sort a long list:
Escape stops the run and leaves the list as it was, cursor and function keys change
nothing, typed keys do not echo, Ctrl-C breaks the run and leaves the list and the
terminal whole."""

import os
import re
import shutil
import subprocess
import sys
import time
import unittest

from vukro_terminal import (
    VARIANTS,
    Pane,
    TerminalTestCase,
    big_list,
    cleaned,
    exe,
    leftovers,
    make_scratch,
    read_bytes,
    sized_list,
    write_bytes,
)

SORTING = "Sortiere das Indexfile"
REWRITING = "Dupes raus und neu schreiben"

# Keys whose sequences begin with Escape: arrows, the editing block and the
# function keys.
SPECIAL_KEYS = ["Up", "Down", "Left", "Right", "Home", "End", "PPage", "NPage", "IC", "DC"] + [
    f"F{n}" for n in range(1, 13)
]


class KeysTest(TerminalTestCase):
    @classmethod
    def setUpClass(cls):
        cls.list = sized_list()
        cls.expected = {v: cleaned(exe(VARIANTS[v]["env"]), cls.list)[0] for v in VARIANTS}

    def setUp(self):
        self.work = make_scratch("vukro-keys-")
        self.errdir = make_scratch("vukro-keys-err-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.addCleanup(shutil.rmtree, self.errdir, True)
        self.list_path = os.path.join(self.work, "list.na")

    def start(self, variant):
        write_bytes(self.list_path, self.list)
        for name in os.listdir(self.work):
            if name != "list.na":
                os.remove(os.path.join(self.work, name))
        stderr_path = os.path.join(self.errdir, "stderr")
        pane = Pane(self.work, [exe(VARIANTS[variant]["env"]), "list.na"], stderr_path)
        self.addCleanup(pane.close)
        return pane, stderr_path

    def test_escape_during_the_sort_changes_nothing(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                pane, _ = self.start(variant)
                pane.wait_for_text(SORTING)
                pressed = time.monotonic()
                pane.send_keys("Escape")
                code = pane.exit_code()
                print(f"{variant}: ended {time.monotonic() - pressed:.2f} s after Escape",
                      file=sys.stderr)
                screen = pane.screen()
                self.assertEqual(code, 1, screen.picture())
                self.assertEqual(read_bytes(self.list_path), self.list)
                self.assertEqual(leftovers(self.work, "list.na"), [])
                self.assertIn("Abgebrochen, Liste unveraendert", screen.text(11))
                self.assertEqual(screen.cursor, (1, 14))
                self.assert_terminal_restored(pane)

    def test_cursor_and_function_keys_do_not_stop_the_run(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                pane, _ = self.start(variant)
                pane.wait_for_text(SORTING)
                started = time.monotonic()
                for key in SPECIAL_KEYS:
                    pane.send_keys(key)
                    time.sleep(0.01)
                self.assertFalse(pane.finished(), "the sort ended before the keys were sent")
                pane.wait_for_text(REWRITING)
                print(f"{variant}: the sort took {time.monotonic() - started:.2f} s",
                      file=sys.stderr)
                code = pane.exit_code()
                screen = pane.screen()
                self.assertEqual(code, 0, screen.picture())
                self.assertIn(REWRITING, screen.text(11))
                self.assertEqual(read_bytes(self.list_path), self.expected[variant])
                self.assertEqual(leftovers(self.work, "list.na"), [])
                self.assert_terminal_restored(pane)

    def test_typed_keys_do_not_echo(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                pane, _ = self.start(variant)
                pane.wait_for_text(SORTING)
                # The terminal's modes as another process reads them.
                modes = subprocess.run(["stty", "-a", "-F", pane.tty()], stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True).stdout.split()
                self.assertIn("-echo", modes)
                self.assertIn("-icanon", modes)
                pane.send_keys("-l", "xyz!")
                time.sleep(0.3)
                shown = "\n".join(pane.screen().text(r) for r in range(1, 26))
                self.assertNotIn("xyz", shown, pane.screen().picture())
                self.assertEqual(pane.exit_code(), 0)
                shown = "\n".join(pane.screen().text(r) for r in range(1, 26))
                self.assertNotIn("xyz", shown, pane.screen().picture())
                self.assertNotIn("^[", shown, pane.screen().picture())
                self.assert_terminal_restored(pane)

    def test_ctrl_c_breaks_the_run(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                pane, stderr_path = self.start(variant)
                pane.wait_for_text(SORTING)
                pane.send_keys("C-c")
                code = pane.exit_code()
                screen = pane.screen()
                stderr = read_bytes(stderr_path)
                if variant == "vukro":
                    self.assertEqual(code, 255)
                    self.assertEqual(stderr, b"")
                    # "^C" and a line end, where the cursor stood.
                    column, row = screen.cursor
                    self.assertEqual(column, 1)
                    self.assertIn("^C", screen.text(row - 1), screen.picture())
                else:
                    self.assertEqual(code, 4)
                    self.assertRegex(stderr, re.compile(rb"\ARunError #306 at [0-9A-F]{8}\r\n\Z"))
                    self.assertNotIn("^C", "\n".join(screen.text(r) for r in range(1, 26)))
                # No clean-up runs: the record files stay, the list is whole.
                self.assertEqual(read_bytes(self.list_path), self.list)
                self.assertIn("vukro.$$$", leftovers(self.work))
                self.assert_terminal_restored(pane)


if __name__ == "__main__":
    unittest.main(verbosity=2)
