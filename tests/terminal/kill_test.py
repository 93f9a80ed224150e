"""SIGTERM and SIGKILL at random moments of runs on large lists: whenever
the process ends, the list holds its old content or its complete new
content, never anything in between."""

import os
import random
import shutil
import signal
import subprocess
import sys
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

RUNS_PER_CASE = 14


class KillTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.list = big_list(40_000, seed=3)
        cls.expected = {}
        cls.seconds = {}
        for variant in VARIANTS:
            cls.expected[variant], cls.seconds[variant] = cleaned(
                exe(VARIANTS[variant]["env"]), cls.list, ["-l:dupes.log"])
        seed = int(os.environ.get("VUKRO_KILL_SEED", time.time_ns() % 1_000_000))
        print(f"VUKRO_KILL_SEED={seed}", file=sys.stderr)
        cls.rng = random.Random(seed)

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="vukro-kill-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.listing = os.path.join(self.work, "list.na")

    def test_the_list_is_old_or_new_whenever_the_run_is_ended(self):
        for variant in VARIANTS:
            for sig in (signal.SIGTERM, signal.SIGKILL):
                seen = {"old": 0, "new": 0, "finished": 0}
                for attempt in range(RUNS_PER_CASE):
                    # Half of the moments fall anywhere in the run, half in
                    # its last part, where the new list is written and
                    # renamed into place.
                    span = self.seconds[variant]
                    delay = (self.rng.uniform(0, span * 1.1) if attempt % 2 == 0
                             else self.rng.uniform(span * 0.6, span * 1.05))
                    with self.subTest(variant=variant, signal=sig.name, delay=round(delay, 4)):
                        for name in os.listdir(self.work):
                            os.remove(os.path.join(self.work, name))
                        write_bytes(self.listing, self.list)
                        run = subprocess.Popen(
                            [exe(VARIANTS[variant]["env"]), "list.na", "-l:dupes.log"],
                            cwd=self.work, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, start_new_session=True)
                        time.sleep(delay)
                        finished = run.poll() is not None
                        if not finished:
                            run.send_signal(sig)
                        out, err = run.communicate(timeout=60)
                        content = read_bytes(self.listing)
                        if content == self.list:
                            seen["old"] += 1
                        elif content == self.expected[variant]:
                            seen["new"] += 1
                        else:
                            self.fail(f"the list holds {len(content)} bytes, neither old "
                                      f"({len(self.list)}) nor new ({len(self.expected[variant])})")
                        if finished:
                            seen["finished"] += 1
                            self.assertEqual(run.returncode, 0, err)
                        elif sig == signal.SIGKILL:
                            self.assertIn(run.returncode, (-signal.SIGKILL, 0), err)
                            self.assert_next_run_leaves_no_new_file(variant)
                        else:
                            # The program ends by the signal itself, silently,
                            # unless the run had just ended by itself.
                            self.assertIn(run.returncode, (-sig, 0), err)
                            self.assertEqual(err, b"")
                            # A new list not yet finished is removed.
                            half_written = [n for n in leftovers(self.work, "list.na")
                                            if not n.startswith("vukro.$$")]
                            self.assertEqual(half_written, [], f"{delay:.4f} s")
                print(f"{variant} {sig.name}: {seen}", file=sys.stderr)

    def assert_next_run_leaves_no_new_file(self, variant):
        """The new list is unnamed until complete; whatever a killed run
        left beside the list is removed by the next run on it."""
        for name in ("vukro.$$$", "vukro.$$2"):
            if os.path.exists(os.path.join(self.work, name)):
                os.remove(os.path.join(self.work, name))
        code, _, err, _ = run_headless(exe(VARIANTS[variant]["env"]), ["list.na"], self.work)
        self.assertEqual(code, 0, err)
        self.assertEqual(leftovers(self.work, "list.na"), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
