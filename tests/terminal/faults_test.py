"""Both programs meet real faults headless, as an unprivileged user (root
ignores file permissions): a read-only list, a list in a read-only
directory, a missing log directory, a log on a full device, an index file
that cannot be emptied, and a second run in the same directory."""

import os
import re
import shutil
import stat
import subprocess
import tempfile
import time
import unittest

from vukro_terminal import (
    VARIANTS,
    big_list,
    cleaned,
    exe,
    leftovers,
    read_bytes,
    run_headless,
    write_bytes,
)

NOBODY = 65534
# A second run on a list is refused on the list itself, before it touches
# the temporary files of the first.
LIST_BUSY = b'Error! Konnte "list.na" nicht oeffnen.. Ein anderer Lauf bearbeitet diese Liste.\n'

LIST = (
    b"foo Erste\r\n"
    b"BAR Zweite\r\n"
    b"FOO Dritte\r\n"
    b"baz Vierte\r\n"
)

DOS_REPORT = r"\ARuntime error {:03d} at [0-9A-F]{{4}}:[0-9A-F]{{4}}\.\r\n\Z"
OS2_REPORT = r"\AI/O error: status = {}  API code = {}\r\nRunError #{} at [0-9A-F]{{8}}\r\n\Z"


class Unprivileged:
    """Runs the programs as uid and gid 65534 when the tests run as root, and
    as the user itself otherwise; copies of the programs live where that
    user can reach them. Each user keeps the records of its copies in place
    in a state directory of its own here (setpriv leaves HOME as it was)."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="vukro-faults-")
        os.chmod(self.root, 0o755)
        self.as_root = os.geteuid() == 0
        if self.as_root and shutil.which("setpriv") is None:
            raise AssertionError("setpriv is missing: scripts/setup-test.sh installs util-linux")
        self.prefix = self.as_user(NOBODY) if self.as_root else self.as_user(None)
        self.programs = {}
        bin_dir = os.path.join(self.root, "bin")
        os.mkdir(bin_dir, 0o755)
        for variant, info in VARIANTS.items():
            copy = os.path.join(bin_dir, variant)
            shutil.copy(exe(info["env"]), copy)
            os.chmod(copy, 0o755)
            self.programs[variant] = copy

    def as_user(self, uid, groups=()):
        """The command that runs a program as `uid` (and the group of that
        number, with `groups` besides), or as the tests' own user for None."""
        state = os.path.join(self.root, f"state-{uid}")
        if not os.path.isdir(state):
            os.mkdir(state, 0o700)
            if uid is not None:
                os.chown(state, uid, uid)
        env = ["env", f"XDG_STATE_HOME={state}"]
        if uid is None:
            return env
        extra = f"--groups={','.join(str(g) for g in groups)}" if groups else "--clear-groups"
        return [shutil.which("setpriv"), f"--reuid={uid}", f"--regid={uid}", extra] + env

    def directory(self, name, mode=0o755):
        """A directory owned by the user the programs run as."""
        path = os.path.join(self.root, name)
        os.mkdir(path)
        self.own(path)
        os.chmod(path, mode)
        return path

    def own(self, path):
        if self.as_root:
            os.chown(path, NOBODY, NOBODY)

    def run(self, variant, args, cwd):
        return run_headless(self.programs[variant], args, cwd, user_prefix=self.prefix)[:3]

    def close(self):
        # Give the tree back its write bits so that it can be removed.
        for top, dirs, _ in os.walk(self.root):
            for d in dirs:
                os.chmod(os.path.join(top, d), 0o755)
        shutil.rmtree(self.root, ignore_errors=True)


class FaultsTest(unittest.TestCase):
    def setUp(self):
        self.user = Unprivileged()
        self.addCleanup(self.user.close)
        self.count = 0

    def fresh(self, mode=0o755):
        self.count += 1
        return self.user.directory(f"w{self.count}", mode)

    def put(self, path, data, mode):
        write_bytes(path, data)
        self.user.own(path)
        os.chmod(path, mode)

    def assert_report(self, variant, code, out, err, number, api_code):
        if variant == "vukro":
            self.assertEqual(code, number, err)
            self.assertRegex(out, re.compile(DOS_REPORT.format(number).encode()))
            self.assertEqual(err, b"")
        else:
            self.assertEqual(code, 4, err)
            self.assertEqual(out, b"")
            pattern = OS2_REPORT.format(number, api_code, number)
            self.assertRegex(err, re.compile(pattern.encode()))

    def test_a_read_only_list_is_error_5_before_the_sort_and_stays_as_it_was(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                work = self.fresh()
                listing = os.path.join(work, "list.na")
                self.put(listing, LIST, 0o444)
                code, out, err = self.user.run(variant, ["list.na"], work)
                self.assert_report(variant, code, out, err, 5, 13)  # EACCES
                self.assertEqual(read_bytes(listing), LIST)
                self.assertEqual(stat.S_IMODE(os.stat(listing).st_mode), 0o444)
                # No clean-up after the report: both record files remain, and
                # the index file is empty, as no pass ran.
                self.assertEqual(leftovers(work, "list.na"), ["vukro.$$$", "vukro.$$2"])
                self.assertEqual(os.path.getsize(os.path.join(work, "vukro.$$$")), 0)

    def test_a_writable_list_in_a_read_only_directory_is_rewritten_in_place(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                work = self.fresh()
                locked = os.path.join(work, "fest")
                os.mkdir(locked)
                listing = os.path.join(locked, "list.na")
                self.put(listing, LIST, 0o644)
                self.user.own(locked)
                os.chmod(locked, 0o555)
                inode = os.stat(listing).st_ino
                code, out, err = self.user.run(variant, ["fest/list.na"], work)
                self.assertEqual((code, out, err), (0, b"", b""))
                self.assertEqual(read_bytes(listing),
                                 cleaned(self.user.programs[variant], LIST)[0])
                self.assertEqual(os.stat(listing).st_ino, inode)
                self.assertEqual(os.listdir(locked), ["list.na"])
                self.assertEqual(sorted(os.listdir(work)), ["fest"])

    def test_a_log_in_a_missing_directory_is_error_4(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                work = self.fresh()
                listing = os.path.join(work, "list.na")
                self.put(listing, LIST, 0o644)
                code, out, err = self.user.run(variant, ["list.na", "-l:fehlt/dupes.log"], work)
                self.assertEqual(code, 255)
                self.assertEqual(out, b"")
                self.assertEqual(
                    err, b"Error! Das angegebene DupeLogFile konnte nicht erstellt werden..\n")
                self.assertEqual(read_bytes(listing), LIST)
                self.assertEqual(sorted(os.listdir(work)), ["list.na"])

    def test_a_log_on_a_full_device_is_error_101(self):
        if not os.access("/dev/full", os.W_OK):
            self.skipTest("no /dev/full")
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                work = self.fresh()
                listing = os.path.join(work, "list.na")
                self.put(listing, LIST, 0o644)
                new = cleaned(self.user.programs[variant], LIST)[0]
                code, out, err = self.user.run(variant, ["list.na", "-l:/dev/full"], work)
                self.assert_report(variant, code, out, err, 101, 28)  # ENOSPC
                self.assertIn(read_bytes(listing), (LIST, new))

    def test_an_index_file_that_cannot_be_emptied_is_error_2_and_left_alone(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                # The user's own directory and file: in a directory others
                # may change, the run would not use the name at all.
                work = self.fresh()
                listing = os.path.join(work, "list.na")
                self.put(listing, LIST, 0o644)
                index = os.path.join(work, "vukro.$$$")
                old = b"nicht anfassen\r\n"
                self.put(index, old, 0o444)
                os.utime(index, ns=(1_000_000_000_000_000_000, 1_000_000_000_000_000_000))
                before = os.stat(index)
                code, out, err = self.user.run(variant, ["list.na"], work)
                self.assertEqual(code, 255)
                self.assertEqual(out, b"")
                self.assertEqual(err, b'Error! Konnte "VUKRO.$$$" nicht anlegen..\n')
                after = os.stat(index)
                self.assertEqual(read_bytes(index), old)
                self.assertEqual((after.st_mtime_ns, after.st_ino, after.st_mode),
                                 (before.st_mtime_ns, before.st_ino, before.st_mode))
                self.assertEqual(sorted(os.listdir(work)), ["list.na", "vukro.$$$"])
                self.assertEqual(read_bytes(listing), LIST)


class TwoRunsTest(unittest.TestCase):
    """Two runs at once in one directory: one does the job, the other stops
    with the index file's error screen and touches nothing."""

    @classmethod
    def setUpClass(cls):
        cls.list = big_list(60_000, seed=7)
        cls.expected = {v: cleaned(exe(VARIANTS[v]["env"]), cls.list)[0] for v in VARIANTS}

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="vukro-two-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.listing = os.path.join(self.work, "list.na")

    def start(self, variant, log):
        return subprocess.Popen(
            [exe(VARIANTS[variant]["env"]), "list.na", f"-l:{log}"],
            cwd=self.work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, start_new_session=True)

    def test_a_second_run_while_the_first_works(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                write_bytes(self.listing, self.list)
                first = self.start(variant, "eins.log")
                index = os.path.join(self.work, "vukro.$$$")
                deadline = time.monotonic() + 30
                while not (os.path.exists(index) and os.path.getsize(index) > 0):
                    self.assertIsNone(first.poll(), "the first run ended too soon")
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.002)
                second = self.start(variant, "zwei.log")
                out2, err2 = second.communicate(timeout=60)
                self.assertIsNone(first.poll(), "the first run ended before the second")
                out1, err1 = first.communicate(timeout=120)
                self.assertEqual((first.returncode, out1, err1), (0, b"", b""))
                self.assertEqual(second.returncode, 255)
                self.assertEqual(err2, LIST_BUSY)
                self.assertEqual(read_bytes(self.listing), self.expected[variant])
                # The second run did not get as far as its log.
                self.assertEqual(sorted(os.listdir(self.work)), ["eins.log", "list.na"])

    def test_two_runs_started_together(self):
        for variant in VARIANTS:
            for round_ in range(3):
                with self.subTest(variant=variant, round=round_):
                    for name in os.listdir(self.work):
                        os.remove(os.path.join(self.work, name))
                    write_bytes(self.listing, self.list)
                    runs = [self.start(variant, "eins.log"), self.start(variant, "zwei.log")]
                    results = [(r.communicate(timeout=120), r.returncode) for r in runs]
                    codes = sorted(code for _, code in results)
                    self.assertEqual(codes, [0, 255], results)
                    loser = 0 if results[0][1] == 255 else 1
                    self.assertEqual(results[loser][0][1], LIST_BUSY)
                    self.assertEqual(read_bytes(self.listing), self.expected[variant])
                    winner_log = ["eins.log", "zwei.log"][1 - loser]
                    self.assertEqual(sorted(os.listdir(self.work)), sorted([winner_log, "list.na"]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
