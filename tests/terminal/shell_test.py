"""Both programs among the other commands of a terminal and a shell: a log
shown on the terminal stays readable below the frame after the shell has
written, standard output redirected alone still draws the screen, a job
started with "&" runs headless, a kill or a hang-up ends the run with the
signal's exit status, and the screen shows UTF-8 names and glyphs even
where the locale is not installed."""

import os
import shutil
import signal
import subprocess
import unittest

from vukro_terminal import (
    BLOCK_GLYPHS,
    COLUMNS,
    LIGHT_GREY,
    RED,
    ROWS,
    VARIANTS,
    Pane,
    ShellPane,
    TerminalTestCase,
    cleaned,
    exe,
    leftovers,
    make_scratch,
    read_bytes,
    run_headless,
    sized_list,
    write_bytes,
)

SORTING = "Sortiere das Indexfile"

# The first row of the log below the frame.
LOG_FIRST_ROW = 15


def log_list(dropped):
    """A list in which `dropped` tags are dropped: each such tag twice, and
    two tags that stay."""
    pairs = b"".join(b"ZONE%02d Erste\r\nzone%02d Zweite\r\n" % (i, i)
                     for i in range(1, dropped + 1))
    return b"ZEBRA Bleibt\r\n" + pairs + b"ZULU Bleibt auch\r\n"


def log_tags(dropped):
    """The tags the log of log_list(dropped) names, in order."""
    return [f"ZONE{i:02d}" for i in range(1, dropped + 1)]


def uninstalled_utf8_locale():
    """A UTF-8 locale name that this machine has not installed."""
    if shutil.which("locale") is None:
        raise unittest.SkipTest("no locale command to ask which locales are installed")
    for name in ("en_US.UTF-8", "de_DE.UTF-8", "xx_XX.UTF-8"):
        # Not Python: it would put a UTF-8 locale of its own in place.
        probe = subprocess.run(["locale", "charmap"], env={"LANG": name},
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if probe.stdout.strip() != "UTF-8":
            return name
    raise unittest.SkipTest("every candidate UTF-8 locale is installed")


class ShellTest(TerminalTestCase):
    def setUp(self):
        self.work = make_scratch("vukro-shell-")
        self.errdir = make_scratch("vukro-shell-err-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.addCleanup(shutil.rmtree, self.errdir, True)
        self.stderr_path = os.path.join(self.errdir, "stderr")

    def fresh(self, list_bytes=None):
        for name in os.listdir(self.work):
            os.remove(os.path.join(self.work, name))
        if list_bytes is not None:
            write_bytes(os.path.join(self.work, "list.na"), list_bytes)

    def pane(self, argv):
        pane = Pane(self.work, argv, stderr_path=self.stderr_path)
        self.addCleanup(pane.close)
        return pane

    def test_the_log_on_the_terminal_stays_below_the_frame(self):
        # (tags dropped, terminal rows, the tags still shown)
        cases = [(0, ROWS, 0), (3, ROWS, 3), (5, ROWS, 5), (30, ROWS, 10), (30, 24, 9)]
        for variant in VARIANTS:
            for dropped, rows, shown in cases:
                with self.subTest(variant=variant, tags=dropped, rows=rows):
                    data = log_list(dropped)
                    self.fresh(data)
                    expected, _ = cleaned(exe(VARIANTS[variant]["env"]), data)
                    shell = ShellPane(self.work, rows=rows)
                    self.addCleanup(shell.close)
                    shell.start_then_echo_rc(
                        f"'{exe(VARIANTS[variant]['env'])}' list.na -l: 2>'{self.stderr_path}'")
                    code, screen, rc_row = shell.wait_for_rc()
                    self.assertEqual(code, 0, screen.picture())
                    self.assertEqual(read_bytes(os.path.join(self.work, "list.na")), expected)
                    self.assertEqual(read_bytes(self.stderr_path), b"")
                    # The shell goes on below the last tag, or below the frame;
                    # a line written on the last row scrolls the terminal once.
                    below = LOG_FIRST_ROW + shown if dropped else 14
                    shift = below - rc_row
                    self.assertEqual(shift, 1 if below == rows else 0, screen.picture())
                    self.check_title(screen, variant, shift)
                    self.check_frame(screen, "Dupes raus und neu schreiben",
                                     "-" * 25 + "Z", shift)
                    if dropped:
                        self.assert_blank(screen, 1, COLUMNS, 14 - shift, LIGHT_GREY,
                                          "between the frame and the log")
                    tags = log_tags(dropped)[dropped - shown:]
                    for i, tag in enumerate(tags):
                        self.assertEqual(screen.text(LOG_FIRST_ROW + i - shift), tag.ljust(COLUMNS),
                                         screen.picture())

    def test_standard_output_redirected_alone_still_draws_the_screen(self):
        data = log_list(3)
        tags = "".join(f"{t}\r\n" for t in log_tags(3)).encode()
        for variant in VARIANTS:
            with self.subTest(variant=variant, where="in a terminal"):
                self.fresh(data)
                shell = ShellPane(self.work)
                self.addCleanup(shell.close)
                shell.start_then_echo_rc(
                    f"'{exe(VARIANTS[variant]['env'])}' list.na -l: >'{self.errdir}/out'")
                code, screen, rc_row = shell.wait_for_rc()
                self.assertEqual((code, rc_row), (0, 14), screen.picture())
                self.check_title(screen, variant)
                self.check_frame(screen, "Dupes raus und neu schreiben", "-" * 25 + "Z")
                # The log went where standard output was sent, as lines.
                self.assertEqual(read_bytes(os.path.join(self.errdir, "out")), tags)
            with self.subTest(variant=variant, where="from a shell without a terminal"):
                self.fresh(data)
                code, out, err, _ = run_headless(exe(VARIANTS[variant]["env"]),
                                                 ["list.na", "-l:"], self.work)
                self.assertEqual((code, out, err), (0, tags, b""))

    def test_a_job_started_with_an_ampersand_runs_headless(self):
        big = sized_list()
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                self.fresh(big)
                expected, _ = cleaned(exe(VARIANTS[variant]["env"]), big)
                shell = ShellPane(self.work)
                self.addCleanup(shell.close)
                rc_path = os.path.join(self.errdir, "rc")
                if os.path.exists(rc_path):
                    os.remove(rc_path)
                program = exe(VARIANTS[variant]["env"])
                shell.type_line(f"'{program}' list.na -l:dupes.log 2>'{self.stderr_path}' &")
                # The job runs while the shell takes the next command.
                shell.type_line(f"wait $!; echo $? > '{rc_path}'")
                self.assertEqual(shell.wait_for_file(rc_path), "0\n", shell.screen().picture())
                screen = shell.screen()
                shown = "\n".join(screen.text(r) for r in range(1, ROWS + 1))
                self.assertNotIn("Stopped", shown)
                self.assertNotIn(SORTING, shown, "a background job drew its screen")
                self.assertFalse(set(shown) & BLOCK_GLYPHS, "a background job drew its title")
                self.assertEqual(read_bytes(os.path.join(self.work, "list.na")), expected)
                self.assertEqual(leftovers(self.work, "list.na"), [])
                self.assertEqual(read_bytes(self.stderr_path), b"")

    def test_a_kill_or_a_hang_up_ends_the_run_with_its_signal(self):
        big = sized_list()
        cases = [(signal.SIGTERM, 143), (signal.SIGHUP, 129)]
        for variant in VARIANTS:
            for sig, status in cases:
                with self.subTest(variant=variant, signal=sig.name):
                    self.fresh(big)
                    pane = self.pane([exe(VARIANTS[variant]["env"]), "list.na"])
                    pane.wait_for_text(SORTING)
                    os.kill(pane.program_pid(), sig)
                    self.assertEqual(pane.exit_code(), status, pane.screen().picture())
                    screen = pane.screen()
                    shown = "\n".join(screen.text(r) for r in range(1, ROWS + 1))
                    self.assertNotIn("^C", shown)
                    # No break report; at most the shell names the signal.
                    self.assertIn(read_bytes(self.stderr_path),
                                  (b"", {signal.SIGTERM: b"Terminated\n",
                                         signal.SIGHUP: b"Hangup\n"}[sig]))
                    # The list is whole; the temporary files stay, as after
                    # a break.
                    self.assertEqual(read_bytes(os.path.join(self.work, "list.na")), big)
                    self.assertIn("vukro.$$$", leftovers(self.work))
                    self.assertEqual(
                        [n for n in leftovers(self.work, "list.na") if not n.startswith("vukro.")],
                        [])
                    self.assert_terminal_restored(pane)

    def test_a_utf8_name_shows_its_letters_on_the_error_screen(self):
        name = "Ärger mit Öl € süß.na"
        message = f'Error! Konnte "{name.replace("€", "?")}" nicht oeffnen..'
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                self.fresh()
                pane = self.pane([exe(VARIANTS[variant]["env"]), name])
                self.assertEqual(pane.exit_code(), 255)
                screen = pane.screen()
                self.assert_cells(screen, 1, 1, message.ljust(COLUMNS), RED, "error message")
                self.assertEqual(screen.cursor, (1, 2))
                self.assertEqual(read_bytes(self.stderr_path), b"")
                self.assert_terminal_restored(pane)
                # Headless, the message keeps the name's bytes as given.
                code, _, err, _ = run_headless(exe(VARIANTS[variant]["env"]), [name], self.work)
                self.assertEqual(code, 255)
                self.assertEqual(err, f'Error! Konnte "{name}" nicht oeffnen..\n'.encode())

    def test_an_uninstalled_utf8_locale_still_draws_the_glyphs(self):
        locale_name = uninstalled_utf8_locale()
        for variant in VARIANTS:
            with self.subTest(variant=variant, locale=locale_name):
                self.fresh()
                pane = self.pane(["env", "-u", "LC_ALL", "-u", "LC_CTYPE", f"LANG={locale_name}",
                                  exe(VARIANTS[variant]["env"])])
                self.assertEqual(pane.exit_code(), 255)
                screen = pane.screen()
                logo = "".join(screen.text(r) for r in range(1, 8))
                self.assertTrue(set(logo) & BLOCK_GLYPHS, screen.picture())
                self.assertNotIn("#", logo, "ASCII look-alikes instead of the glyphs")
                self.assertEqual(read_bytes(self.stderr_path), b"")
                self.assert_terminal_restored(pane)


if __name__ == "__main__":
    unittest.main(verbosity=2)
