"""Both programs in a real terminal: the screen after a complete run, the
usage screen and every error screen, cell for cell with their colours, the
cursor where the run leaves it, and the terminal as it was afterwards."""

import os
import shutil
import unittest

from vukro_terminal import (
    COLUMNS,
    LIGHT_GREY,
    RED,
    ROWS,
    VARIANTS,
    WHITE,
    Pane,
    TerminalTestCase,
    cleaned,
    exe,
    leftovers,
    make_scratch,
    read_bytes,
    write_bytes,
)

G = LIGHT_GREY

HELP_LINES = [
    "     <Datei>: die Datei, die bearbeitet werden soll (erforderlich) ",
    "-l:<dupelog>: schreibt in die Datei <dupelog> die Echos,           ",
    "              die doppelt vorhanden waren (optional)               ",
    "      -chaos: schreibt die Beschreibungen nicht linksbuendig,      ",
    "              sondern so, wie sie vorher vorhanden waren (optional)",
]

# A list whose surviving tags begin with A, C, D, Q, X and Z (and with a
# digit and "_", which the bar does not show), with repeats, lower case, a
# line without tag and LF, CR and CR LF line ends.
RUN_LIST = (
    b"zebra Zoo und Tiere\r\n"
    b"Alpha Erste\n"
    b"delta Dritte\r"
    b"ALPHA Zweite\r\n"
    b"charlie Charlie\r\n"
    b"xray_net Roentgen\r\n"
    b"_under Strich\r\n"
    b"42 Zahl\r\n"
    b"  ohne Tag\r\n"
    b"quebec Q\r\n"
    b"alpha dritte A\r\n"
    b"Zebra Zoo, noch einmal\r\n"
)
RUN_BAR = "A-CD------------Q------X-Z"


class ScreenTest(TerminalTestCase):
    def setUp(self):
        self.work = make_scratch("vukro-screen-")
        self.errdir = make_scratch("vukro-screen-err-")
        self.stderr_path = os.path.join(self.errdir, "stderr")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)
        shutil.rmtree(self.errdir, ignore_errors=True)

    def run_in_pane(self, variant, args):
        pane = Pane(self.work, [exe(VARIANTS[variant]["env"])] + args,
                    stderr_path=self.stderr_path)
        self.addCleanup(pane.close)
        code = pane.exit_code()
        return pane, code, pane.screen()

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read()

    def test_a_complete_run(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                for name in os.listdir(self.work):
                    os.remove(os.path.join(self.work, name))
                write_bytes(os.path.join(self.work, "list.na"), RUN_LIST)
                expected, _ = cleaned(exe(VARIANTS[variant]["env"]), RUN_LIST, ["-l:dupes.log"])
                pane, code, screen = self.run_in_pane(variant, ["list.na", "-l:dupes.log"])
                self.assertEqual(code, 0)
                self.check_title(screen, variant)
                self.check_frame(screen, "Dupes raus und neu schreiben", RUN_BAR)
                for row in range(14, ROWS + 1):
                    self.assert_blank(screen, 1, COLUMNS, row, G, "below the frame")
                self.assertEqual(screen.cursor, (1, 14))
                # In a terminal the run does the same job as headless.
                self.assertEqual(read_bytes(os.path.join(self.work, "list.na")), expected)
                # The line without a tag has an empty TagKey: dropped, logged
                # as an empty line, first in tag order.
                self.assertEqual(read_bytes(os.path.join(self.work, "dupes.log")),
                                 b"\r\nALPHA\r\nALPHA\r\nZEBRA\r\n")
                self.assertEqual(leftovers(self.work, "list.na"), [])
                self.assertEqual(self.stderr(), b"")
                self.assert_terminal_restored(pane)

    def test_the_usage_screen(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                pane, code, screen = self.run_in_pane(variant, [])
                self.assertEqual(code, 255)
                self.check_title(screen, variant)
                syntax = VARIANTS[variant]["syntax"]
                column = VARIANTS[variant]["syntax_column"]
                self.assertEqual(column + len(syntax) - 1, 64)
                self.assert_blank(screen, 1, column - 1, 10, G)
                self.assert_cells(screen, column, 10, syntax, WHITE, "syntax line")
                self.assert_blank(screen, 65, COLUMNS, 10, G)
                self.assert_blank(screen, 1, COLUMNS, 11, G)
                for i, line in enumerate(HELP_LINES):
                    self.assert_blank(screen, 1, 7, 12 + i, G)
                    self.assert_cells(screen, 8, 12 + i, line, G, "help line")
                    self.assert_blank(screen, 75, COLUMNS, 12 + i, G)
                for row in range(17, ROWS + 1):
                    self.assert_blank(screen, 1, COLUMNS, row, G)
                self.assertEqual(screen.cursor, (1, 17))
                self.assertEqual(os.listdir(self.work), [])
                self.assertEqual(self.stderr(), b"")
                self.assert_terminal_restored(pane)

    def test_each_error_screen(self):
        long_name = "eine-sehr-lange-liste-" * 4 + ".na"
        cases = [
            # (what, arguments, set-up, message, files left besides the list)
            ("1: no list", ["fehlt.na"], None,
             'Error! Konnte "fehlt.na" nicht oeffnen..', []),
            ("1: a message over 80 columns", [long_name], None,
             f'Error! Konnte "{long_name}" nicht oeffnen..', []),
            ("2: index file", ["list.na"], "vukro.$$$",
             'Error! Konnte "VUKRO.$$$" nicht anlegen..', ["vukro.$$$"]),
            ("3: sorted file", ["list.na"], "vukro.$$2",
             'Error! Konnte "VUKRO.$$2" nicht anlegen..', ["vukro.$$2"]),
            ("4: log", ["list.na", "-l:fehlt/dupes.log"], None,
             "Error! Das angegebene DupeLogFile konnte nicht erstellt werden..", []),
        ]
        for variant in VARIANTS:
            for what, args, blocker, message, left in cases:
                with self.subTest(variant=variant, case=what):
                    shutil.rmtree(self.work)
                    os.mkdir(self.work)
                    if args[0] == "list.na":
                        write_bytes(os.path.join(self.work, "list.na"), RUN_LIST)
                    if blocker:
                        # A directory cannot be opened as a record file.
                        os.mkdir(os.path.join(self.work, blocker))
                    pane, code, screen = self.run_in_pane(variant, args)
                    self.assertEqual(code, 255)
                    # The whole screen red on black, the message from the top
                    # left, the cursor at the start of the row below it.
                    message_rows = (len(message) + COLUMNS - 1) // COLUMNS
                    padded = message.ljust(message_rows * COLUMNS)
                    for row in range(1, ROWS + 1):
                        text = padded[(row - 1) * COLUMNS : row * COLUMNS] or " " * COLUMNS
                        self.assert_cells(screen, 1, row, text, RED, what)
                    self.assertEqual(screen.cursor, (1, message_rows + 1))
                    names = sorted(n for n in os.listdir(self.work) if n != "list.na")
                    self.assertEqual(names, left, what)
                    if args[0] == "list.na":
                        self.assertEqual(read_bytes(os.path.join(self.work, "list.na")), RUN_LIST)
                    self.assertEqual(self.stderr(), b"")
                    self.assert_terminal_restored(pane)


if __name__ == "__main__":
    unittest.main(verbosity=2)
