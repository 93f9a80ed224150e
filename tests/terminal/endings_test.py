"""Every way a run in a terminal ends leaves the shell below the screen:
after Ctrl-C in both builds, an I/O error report, exits 8, 9 and 10, and
SIGTERM, the logo and the frame are whole, the program's last words stand
from row 14 on, and the shell's `echo RC=$?` below them; so do the lines
that name a misspelt option, after a complete run or an error screen. A
second run in a directory where another run is at work says so."""

import os
import resource
import shutil
import signal
import subprocess
import time
import unittest

from vukro_terminal import (
    COLUMNS,
    RED,
    VARIANTS,
    ShellPane,
    TerminalTestCase,
    big_list,
    cleaned,
    exe,
    fill_all_but_a_page,
    forget_damage_records,
    make_scratch,
    read_bytes,
    sized_list,
    write_bytes,
)

SORTING = "Sortiere das Indexfile"
CHANGED = "Error! Die Liste wurde waehrend des Laufs geaendert und bleibt, wie sie ist.."
BUSY = ('Error! Konnte "VUKRO.$$$" nicht anlegen.. '
        "Ein anderer Lauf arbeitet gerade in diesem Verzeichnis.")


def memory_limit_that_fails_after_the_frame(program, data):
    """The largest address space limit (KiB) under which a headless run on
    `data` ends with exit 10: enough to start and draw, too little for the
    index pass's buffer. None when there is none."""
    work = make_scratch("vukro-memory-")
    try:
        def attempt(kib):
            write_bytes(os.path.join(work, "list.na"), data)
            for name in ("vukro.$$$", "vukro.$$2"):
                if os.path.exists(os.path.join(work, name)):
                    os.remove(os.path.join(work, name))
            limit = kib * 1024
            result = subprocess.run(
                [program, "list.na"], cwd=work, stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
                timeout=60,
                preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
            return result.returncode

        low, high = 1024, 256 * 1024  # not enough to start; plenty
        if attempt(high) != 0:
            return None
        while high - low > 64:
            middle = (low + high) // 2
            if attempt(middle) == 0:
                high = middle
            else:
                low = middle
        return low if attempt(low) == 10 else None
    finally:
        shutil.rmtree(work, ignore_errors=True)


class EndingsTest(TerminalTestCase):
    @classmethod
    def setUpClass(cls):
        cls.big = sized_list()

    def setUp(self):
        self.work = make_scratch("vukro-endings-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def shell(self):
        shell = ShellPane(self.work)
        self.addCleanup(shell.close)
        return shell

    def program(self, variant):
        return exe(VARIANTS[variant]["env"])

    def check_below(self, variant, code, screen, rc_row, expected_code, last_words):
        """The exit code; the title and the frame whole; `last_words` (a list
        of texts, each the start of its row) from row 14 on, and RC= right
        below them."""
        self.assertEqual(code, expected_code, screen.picture())
        self.check_title(screen, variant)
        self.check_frame(screen)
        for i, words in enumerate(last_words):
            self.assertTrue(screen.text(14 + i).startswith(words),
                            f"row {14 + i}: {words!r}\n{screen.picture()}")
        self.assertEqual(rc_row, 14 + len(last_words), screen.picture())

    def test_ctrl_c(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                write_bytes(os.path.join(self.work, "list.na"), self.big)
                shell = self.shell()
                shell.start_then_echo_rc(f"'{self.program(variant)}' list.na")
                shell.wait_for_text(SORTING)
                shell.send_keys("C-c")
                code, screen, rc_row = shell.wait_for_rc()
                if variant == "vukro":
                    self.check_below(variant, code, screen, rc_row, 255, ["^C" + " " * 78])
                else:
                    self.check_below(variant, code, screen, rc_row, 4,
                                     ["RunError #306 at 00000000" + " " * 55])
                self.assertEqual(read_bytes(os.path.join(self.work, "list.na")), self.big)

    def test_sigterm(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                write_bytes(os.path.join(self.work, "list.na"), self.big)
                shell = self.shell()
                shell.start_then_echo_rc(f"'{self.program(variant)}' list.na")
                shell.wait_for_text(SORTING)
                os.kill(shell.program_pid(), signal.SIGTERM)
                code, screen, rc_row = shell.wait_for_rc()
                # The shell's own word on the signal goes below the frame too.
                self.check_below(variant, code, screen, rc_row, 143, ["Terminated"])

    def test_an_io_error_report(self):
        data = big_list(2_000, seed=2)
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                for name in os.listdir(self.work):
                    os.remove(os.path.join(self.work, name))
                write_bytes(os.path.join(self.work, "list.na"), data)
                shell = self.shell()
                # The index file outgrows the limit in the first pass.
                shell.start_then_echo_rc(f"(ulimit -f 8; exec '{self.program(variant)}' list.na)")
                code, screen, rc_row = shell.wait_for_rc()
                if variant == "vukro":
                    self.check_below(variant, code, screen, rc_row, 101, ["Runtime error 101 at "])
                else:
                    self.check_below(variant, code, screen, rc_row, 4,
                                     ["I/O error: status = 101  API code = 27",
                                      "RunError #101 at "])
                self.assertEqual(read_bytes(os.path.join(self.work, "list.na")), data)

    def test_exit_8_a_list_changed_meanwhile(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                for name in os.listdir(self.work):
                    os.remove(os.path.join(self.work, name))
                listing = os.path.join(self.work, "list.na")
                write_bytes(listing, self.big)
                shell = self.shell()
                shell.start_then_echo_rc(f"'{self.program(variant)}' list.na")
                shell.wait_for_text(SORTING)
                with open(listing, "ab") as f:
                    f.write(b"SPAET Angehaengt\r\n")
                code, screen, rc_row = shell.wait_for_rc()
                self.check_below(variant, code, screen, rc_row, 8, [CHANGED])
                self.assert_cells(screen, 1, 14, CHANGED, RED, "the message")

    def test_exit_9_a_copy_that_fails_part_way(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to mount a small file system")
        # A hard-linked list is copied in place; its file system has room
        # for the old list but not the longer new one.
        data = b"".join([b"EIN_SEHR_LANGER_NAME_FUER_EIN_ECHO_DAS_IST_ES x\r\n"] +
                        [b"T%04d d\r\n" % i for i in range(1500)])
        small = os.path.join(self.work, "klein")
        os.mkdir(small)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=755", "tmpfs", small],
                          capture_output=True).returncode != 0:
            self.skipTest("cannot mount here")
        self.addCleanup(subprocess.run, ["umount", "-l", small], capture_output=True)
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                for name in os.listdir(small):
                    os.remove(os.path.join(small, name))
                for name in os.listdir(self.work):
                    if name != "klein":
                        os.remove(os.path.join(self.work, name))
                write_bytes(os.path.join(small, "areas.na"), data)
                os.link(os.path.join(small, "areas.na"), os.path.join(small, "zweitname.na"))
                fill_all_but_a_page(small)
                self.addCleanup(forget_damage_records, self.work)
                shell = self.shell()
                shell.start_then_echo_rc(f"'{self.program(variant)}' klein/areas.na")
                code, screen, rc_row = shell.wait_for_rc()
                self.assertEqual(code, 9, screen.picture())
                self.check_title(screen, variant)
                self.check_frame(screen)
                kept = [n for n in os.listdir(self.work) if n.endswith(".neu")]
                self.assertEqual(len(kept), 1, os.listdir(self.work))
                report = "Runtime error 101 at " if variant == "vukro" else "I/O error: status = 101"
                self.assertTrue(screen.text(14).startswith(report), screen.picture())
                # The report and the line naming the kept copy, then RC=.
                below = [screen.text(r) for r in range(14, rc_row)]
                self.assertIn(kept[0], "".join(below), screen.picture())
                self.assertTrue(all(row.strip() for row in below), screen.picture())

    def test_exit_10_an_unforeseen_failure(self):
        data = big_list(50_000, seed=3)
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                limit = memory_limit_that_fails_after_the_frame(self.program(variant), data)
                if limit is None:
                    self.skipTest("no address space limit ends the run with exit 10")
                for name in os.listdir(self.work):
                    os.remove(os.path.join(self.work, name))
                write_bytes(os.path.join(self.work, "list.na"), data)
                shell = self.shell()
                shell.start_then_echo_rc(f"(ulimit -v {limit}; exec '{self.program(variant)}' list.na)")
                code, screen, rc_row = shell.wait_for_rc()
                self.check_below(variant, code, screen, rc_row, 10,
                                 ["Error! Unerwarteter Fehler: zu wenig Arbeitsspeicher"])
                self.assertEqual(read_bytes(os.path.join(self.work, "list.na")), data)

    def test_a_misspelt_option_is_named_below_the_screen(self):
        data = b"b Zwei\r\nA Eins\r\na Drei\r\n"
        for variant in VARIANTS:
            with self.subTest(variant=variant, ending="complete"):
                write_bytes(os.path.join(self.work, "list.na"), data)
                shell = self.shell()
                shell.start_then_echo_rc(f"'{self.program(variant)}' list.na -ldupes.log")
                code, screen, rc_row = shell.wait_for_rc()
                self.check_below(variant, code, screen, rc_row, 0,
                                 ["Unbekanntes Argument ignoriert: -ldupes.log"])
                self.assertEqual(read_bytes(os.path.join(self.work, "list.na")),
                                 b"A Drei\r\nB Zwei\r\n")
                self.assertEqual(sorted(os.listdir(self.work)), ["list.na"])
            with self.subTest(variant=variant, ending="the log shown below the frame"):
                write_bytes(os.path.join(self.work, "list.na"), data)
                shell = self.shell()
                shell.start_then_echo_rc(f"'{self.program(variant)}' list.na -l: -chaso")
                code, screen, rc_row = shell.wait_for_rc()
                self.assertEqual(code, 0, screen.picture())
                self.check_frame(screen)
                # Row 14 stays blank, the dropped tag follows, then the notice.
                self.assertEqual(screen.text(15).rstrip(), "A", screen.picture())
                self.assertTrue(screen.text(16).startswith("Unbekanntes Argument ignoriert: -chaso"),
                                screen.picture())
                self.assertEqual(rc_row, 17, screen.picture())
            with self.subTest(variant=variant, ending="error screen"):
                shell = self.shell()
                shell.start_then_echo_rc(f"'{self.program(variant)}' fehlt.na -l dupes.log")
                code, screen, rc_row = shell.wait_for_rc()
                self.assertEqual(code, 255, screen.picture())
                self.assert_cells(screen, 1, 1, 'Error! Konnte "fehlt.na" nicht oeffnen..', RED,
                                  "the message")
                self.assertTrue(screen.text(2).startswith(
                    "Unbekanntes Argument ignoriert: -l dupes.log"), screen.picture())
                self.assertEqual(rc_row, 3, screen.picture())

    def test_a_second_run_while_the_first_is_stopped(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                for name in os.listdir(self.work):
                    os.remove(os.path.join(self.work, name))
                write_bytes(os.path.join(self.work, "erste.na"), self.big)
                write_bytes(os.path.join(self.work, "list.na"), b"b Zwei\r\na Eins\r\n")
                first = subprocess.Popen(
                    [self.program(variant), "erste.na"], cwd=self.work,
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    start_new_session=True)
                index = os.path.join(self.work, "vukro.$$$")
                deadline = time.monotonic() + 60
                while not (os.path.exists(index) and os.path.getsize(index) > 0):
                    self.assertIsNone(first.poll(), "the first run ended too soon")
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.002)
                first.send_signal(signal.SIGSTOP)
                try:
                    shell = self.shell()
                    shell.start_then_echo_rc(f"'{self.program(variant)}' list.na")
                    code, screen, rc_row = shell.wait_for_rc()
                finally:
                    first.send_signal(signal.SIGCONT)
                # The error screen, the message in red over two rows, the
                # shell below it.
                self.assertEqual(code, 255, screen.picture())
                self.assert_cells(screen, 1, 1, BUSY[:COLUMNS], RED, "the message")
                self.assert_cells(screen, 1, 2, BUSY[COLUMNS:], RED, "the message")
                self.assertEqual(rc_row, 3, screen.picture())
                self.assertEqual(read_bytes(os.path.join(self.work, "list.na")),
                                 b"b Zwei\r\na Eins\r\n")
                out, err = first.communicate(timeout=120)
                self.assertEqual((first.returncode, out, err), (0, b"", b""))
                self.assertEqual(read_bytes(os.path.join(self.work, "erste.na")),
                                 cleaned(self.program(variant), self.big)[0])


if __name__ == "__main__":
    unittest.main(verbosity=2)
