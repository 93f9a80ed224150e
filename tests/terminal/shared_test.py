"""Root and the sysops of a group at work in shared directories, as an
attacker meets them: links and hard links planted by another user, two runs
on one list from two directories, another process writing to a list that is
copied over in place, a run killed during that copy, and metadata that only
an in-place copy keeps. Unprivileged users come from setpriv with numeric
ids; nothing is added to the system's user database."""

import os
import re
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
import time
import unittest

from faults_test import NOBODY, Unprivileged
from vukro_terminal import (
    VARIANTS,
    big_list,
    cleaned,
    exe,
    forget_damage_records,
    read_bytes,
    write_bytes,
)

OTHER = 1234
GROUP = 4321
CHANGED = b"Error! Die Liste wurde waehrend des Laufs geaendert und bleibt, wie sie ist..\n"
SHARED_LINK = (b" In diesem Verzeichnis duerfen andere Namen aendern; einer Verknuepfung dort "
               b"wird nicht gefolgt: den wirklichen Pfad angeben.\n")
LOG_FAILED = b"Error! Das angegebene DupeLogFile konnte nicht erstellt werden.."


def stamp(name):
    """The short stamp the programs name a list's new and kept files with."""
    value = 14695981039346656037
    for byte in name.encode():
        value = ((value ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return f"{value:016x}"


def list_failed(name):
    return f'Error! Konnte "{name}" nicht oeffnen..'.encode()


def wait_for(predicate, process, what, timeout=60):
    deadline = time.monotonic() + timeout
    while not predicate():
        if process.poll() is not None:
            raise AssertionError(f"the run ended before {what}")
        if time.monotonic() > deadline:
            raise AssertionError(f"no {what} within {timeout} s")
        time.sleep(0.0005)


class RootInSharedDirectoriesTest(unittest.TestCase):
    def setUp(self):
        self.user = Unprivileged()
        self.addCleanup(self.user.close)
        if not self.user.as_root:
            self.skipTest("needs root to act as two users")
        self.member = self.user.as_user(NOBODY, [GROUP])
        self.count = 0
        # A file only root may read, outside the shared directories.
        self.vault = os.path.join(self.user.root, "vault")
        os.mkdir(self.vault, 0o700)
        self.secret = os.path.join(self.vault, "shadow")
        write_bytes(self.secret, b"root:geheim\r\n", 0o600)

    def shared(self, mode):
        self.count += 1
        path = os.path.join(self.user.root, f"shared{self.count}")
        os.mkdir(path)
        os.chown(path, 0, GROUP)
        os.chmod(path, mode)
        return path

    def plant_link(self, target, path, owner=OTHER):
        os.symlink(target, path)
        os.lchown(path, owner, owner)

    def run_as(self, prefix, variant, args, cwd):
        result = subprocess.run(
            prefix + [self.user.programs[variant]] + args, cwd=cwd, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True, timeout=120)
        return result.returncode, result.stdout, result.stderr

    def run_root(self, variant, args, cwd):
        return self.run_as([], variant, args, cwd)

    def test_a_planted_link_leads_root_nowhere(self):
        data = b"b Zwei\r\na Eins\r\nB Drei\r\n"
        for variant in VARIANTS:
            for mode in (0o1777, 0o2775):
                with self.subTest(variant=variant, mode=oct(mode), planted="list"):
                    work = self.shared(mode)
                    self.plant_link(self.secret, os.path.join(work, "areas.na"))
                    code, out, err = self.run_root(variant, ["areas.na"], work)
                    self.assertEqual((code, out, err),
                                     (255, b"", list_failed("areas.na") + SHARED_LINK))
                    self.assertEqual(read_bytes(self.secret), b"root:geheim\r\n")
                    self.assertEqual(os.listdir(work), ["areas.na"])
                with self.subTest(variant=variant, mode=oct(mode), planted="log"):
                    work = self.shared(mode)
                    write_bytes(os.path.join(work, "areas.na"), data)
                    self.plant_link(self.secret, os.path.join(work, "dupes.log"))
                    code, out, err = self.run_root(variant, ["areas.na", "-l:dupes.log"], work)
                    self.assertEqual((code, err), (255, LOG_FAILED + SHARED_LINK))
                    self.assertEqual(read_bytes(self.secret), b"root:geheim\r\n")
                    self.assertEqual(read_bytes(os.path.join(work, "areas.na")), data)
                    self.assertEqual(sorted(os.listdir(work)), ["areas.na", "dupes.log"])
                with self.subTest(variant=variant, mode=oct(mode), planted="dangling log"):
                    work = self.shared(mode)
                    write_bytes(os.path.join(work, "areas.na"), data)
                    target = os.path.join(self.vault, "sudoers")
                    self.plant_link(target, os.path.join(work, "dupes.log"))
                    code, _, err = self.run_root(variant, ["areas.na", "-l:dupes.log"], work)
                    self.assertEqual((code, err), (255, LOG_FAILED + SHARED_LINK))
                    self.assertFalse(os.path.exists(target))

    def test_no_link_in_a_sticky_directory_is_followed_whoever_owns_it(self):
        # A member's link to his own list, and root's own link (which a
        # member may have moved there from a group directory): the sysop
        # names the list's real path instead.
        data = b"b Zwei\r\na Eins\r\nB Drei\r\n"
        home = self.user.directory("home")
        for variant in VARIANTS:
            for runner, link_owner in (("root", NOBODY), ("member", NOBODY), ("root", 0)):
                with self.subTest(variant=variant, runner=runner, link_owner=link_owner):
                    work = self.shared(0o1777)
                    own = os.path.join(home, f"areas-{self.count}.na")
                    write_bytes(own, data, 0o644)
                    self.user.own(own)
                    self.plant_link(own, os.path.join(work, "areas.na"), owner=link_owner)
                    prefix = [] if runner == "root" else self.member
                    code, out, err = self.run_as(prefix, variant, ["areas.na"], work)
                    self.assertEqual((code, out, err),
                                     (255, b"", list_failed("areas.na") + SHARED_LINK))
                    self.assertEqual(read_bytes(own), data)
                    self.assertEqual(os.listdir(work), ["areas.na"])
                    # The real path is the way out.
                    code, out, err = self.run_as(prefix, variant, [own], work)
                    self.assertEqual((code, out, err), (0, b"", b""))
                    self.assertEqual(read_bytes(own), cleaned(exe(VARIANTS[variant]["env"]), data)[0])

    def test_hard_links_in_a_shared_directory_are_refused(self):
        data = b"b Zwei\r\na Eins\r\n"
        for variant in VARIANTS:
            with self.subTest(variant=variant, what="list"):
                work = self.shared(0o1777)
                listing = os.path.join(work, "areas.na")
                write_bytes(listing, data, 0o644)
                os.link(listing, os.path.join(self.vault, f"zweit-{self.count}.na"))
                code, _, err = self.run_root(variant, ["areas.na"], work)
                self.assertEqual((code, err), (255, list_failed("areas.na") +
                                               b" Die Liste hat weitere harte Links.\n"))
                self.assertEqual(read_bytes(listing), data)
                self.assertEqual(os.listdir(work), ["areas.na"])
            with self.subTest(variant=variant, what="log"):
                work = self.shared(0o2775)
                write_bytes(os.path.join(work, "areas.na"), b"A x\r\na y\r\n")
                os.link(self.secret, os.path.join(work, "dupes.log"))
                code, _, err = self.run_root(variant, ["areas.na", "-l:dupes.log"], work)
                self.assertEqual((code, err),
                                 (255, LOG_FAILED + b" Die Datei hat weitere harte Links.\n"))
                self.assertEqual(read_bytes(self.secret), b"root:geheim\r\n")
                os.remove(os.path.join(work, "dupes.log"))

    def test_a_dead_runs_leftover_is_removed_whoever_owns_it(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                work = self.shared(0o1777)
                write_bytes(os.path.join(work, "areas.na"), b"b 1\r\na 2\r\n")
                leftover = os.path.join(work, f".vukro-{stamp('areas.na')}-99999")
                write_bytes(leftover, b"a 2\r\n", 0o644)
                os.chown(leftover, OTHER, GROUP)
                code, _, err = self.run_root(variant, ["areas.na"], work)
                self.assertEqual(code, 0, err)
                self.assertEqual(os.listdir(work), ["areas.na"])

    def test_an_unprivileged_run_keeps_a_group_it_is_not_in(self):
        data = b"b Zwei\r\na Eins\r\n"
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                work = self.user.directory(f"own{self.count}")
                self.count += 1
                listing = os.path.join(work, "areas.na")
                write_bytes(listing, data, 0o664)
                os.chown(listing, NOBODY, GROUP)
                before = os.stat(listing)
                code, out, err = self.run_as(self.user.prefix, variant, ["areas.na"], work)
                self.assertEqual((code, out, err), (0, b"", b""))
                after = os.stat(listing)
                # The new file could not take the group: copied in place.
                self.assertEqual((after.st_ino, after.st_uid, after.st_gid),
                                 (before.st_ino, NOBODY, GROUP))
                self.assertEqual(read_bytes(listing), cleaned(exe(VARIANTS[variant]["env"]), data)[0])
                self.assertEqual(os.listdir(work), ["areas.na"])


class RunsThatMeetTest(unittest.TestCase):
    """Two runs on one list, and another process's write during an in-place
    copy."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="vukro-meet-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def path(self, *names):
        return os.path.join(self.work, *names)

    def start(self, variant, args, cwd):
        return subprocess.Popen(
            [exe(VARIANTS[variant]["env"])] + args, cwd=cwd, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)

    def test_a_second_run_on_the_same_list_from_another_directory_is_refused(self):
        data = big_list(60_000, seed=4)
        os.mkdir(self.path("eins"))
        os.mkdir(self.path("zwei"))
        write_bytes(self.path("areas.na"), data)
        os.symlink("../areas.na", self.path("zwei", "liste.na"))
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                write_bytes(self.path("areas.na"), data)
                first = self.start(variant, ["../areas.na"], self.path("eins"))
                sorted_file = self.path("eins", "vukro.$$2")
                wait_for(lambda: os.path.exists(sorted_file) and os.path.getsize(sorted_file) > 0,
                         first, "the sort")
                first.send_signal(signal.SIGSTOP)
                try:
                    second = self.start(variant, ["liste.na", "-l:zweit.log"], self.path("zwei"))
                    _, err2 = second.communicate(timeout=60)
                finally:
                    first.send_signal(signal.SIGCONT)
                _, err1 = first.communicate(timeout=120)
                self.assertEqual((second.returncode, err2),
                                 (255, list_failed("liste.na") +
                                  b" Ein anderer Lauf bearbeitet diese Liste.\n"))
                self.assertEqual(os.listdir(self.path("zwei")), ["liste.na"])
                self.assertEqual((first.returncode, err1), (0, b""))
                self.assertEqual(read_bytes(self.path("areas.na")),
                                 cleaned(exe(VARIANTS[variant]["env"]), data)[0])

    def copy_with_an_append(self, variant, hold_open):
        """Runs on a hard-linked list (copied over in place) and appends a
        line as soon as the complete new list has been kept, while the copy
        is about to begin. Gives (exit code, stderr, old list, new list,
        the list after)."""
        data = big_list(400_000, seed=9)
        new = cleaned(exe(VARIANTS[variant]["env"]), data, ["-chaos"])[0]
        for name in os.listdir(self.work):
            os.remove(self.path(name))
        write_bytes(self.path("areas.na"), data)
        os.link(self.path("areas.na"), self.path("zweit.na"))
        held = os.open(self.path("areas.na"), os.O_RDONLY) if hold_open else None
        self.addCleanup(forget_damage_records, self.work)
        try:
            run = self.start(variant, ["areas.na", "-chaos"], self.work)
            wait_for(lambda: any(n.endswith(".neu") for n in os.listdir(self.work)), run,
                     "the kept copy")
            with open(self.path("areas.na"), "ab") as late:
                late.write(b"SPAET x\r\n")
            _, err = run.communicate(timeout=120)
        finally:
            if held is not None:
                os.close(held)
        return run.returncode, err, data, new, read_bytes(self.path("areas.na"))

    def assert_append_kept(self, code, err, old, new, after):
        late = b"SPAET x\r\n"
        self.assertTrue(after.endswith(late), f"exit {code}: the appended line was cut off")
        if code == 0:
            self.assertEqual(after, new + late)
        elif code == 8:
            self.assertEqual((err, after), (CHANGED, old + late))
        else:
            self.assertEqual(code, 9, err)
            self.assertRegex(err, rb"\AError! Die Liste wurde waehrend des Kopierens geaendert; "
                                  rb"die neue Liste liegt in vukro\.[0-9a-f]{16}\.[0-9]+\.neu\.\n\Z")
            kept = err.decode().rstrip(".\n").rsplit(" ", 1)[1]
            self.assertEqual(read_bytes(self.path(kept)), new)

    def test_an_append_during_a_leased_copy_waits_and_lands_after_it(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                self.assert_append_kept(*self.copy_with_an_append(variant, hold_open=False))

    def test_an_append_during_a_copy_without_a_lease_is_reported(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                code, err, old, new, after = self.copy_with_an_append(variant, hold_open=True)
                self.assert_append_kept(code, err, old, new, after)
                # Without a lease the append cannot wait: it lands during the
                # copy or before it, and is reported either way.
                self.assertIn(code, (8, 9), err)

    def test_a_run_killed_during_the_copy_stops_the_next_from_cleaning_a_damaged_list(self):
        data = big_list(400_000, seed=12)
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                for name in os.listdir(self.work):
                    os.remove(self.path(name))
                write_bytes(self.path("areas.na"), data)
                os.link(self.path("areas.na"), self.path("zweit.na"))
                self.addCleanup(forget_damage_records, self.work)
                run = self.start(variant, ["areas.na"], self.work)
                wait_for(lambda: any(n.endswith(".neu") for n in os.listdir(self.work)), run,
                         "the kept copy")
                run.kill()
                run.communicate(timeout=60)
                kept = [n for n in os.listdir(self.work) if n.endswith(".neu")]
                self.assertEqual(len(kept), 1)
                next_run = subprocess.run(
                    [exe(VARIANTS[variant]["env"]), "areas.na"], cwd=self.work,
                    stdin=subprocess.DEVNULL, capture_output=True, start_new_session=True,
                    timeout=120)
                self.assertEqual(
                    (next_run.returncode, next_run.stderr),
                    (255, list_failed("areas.na") + b" Eine vollstaendige Kopie liegt noch in " +
                     self.path(kept[0]).encode() + b"; die Liste ist vielleicht beschaedigt.\n"))
                self.assertEqual(read_bytes(self.path(kept[0])),
                                 cleaned(exe(VARIANTS[variant]["env"]), data)[0])

    def test_the_kept_copy_and_the_mark_reach_the_disk_before_the_list_is_overwritten(self):
        if shutil.which("strace") is None:
            self.skipTest("strace is missing: scripts/setup-test.sh installs it")
        write_bytes(self.path("areas.na"), b"b 1\r\na 2\r\nB 3\r\n")
        os.link(self.path("areas.na"), self.path("zweit.na"))
        trace = self.path("trace")
        result = subprocess.run(
            ["strace", "-f", "-o", trace, "-e",
             "trace=openat,linkat,fsync,fsetxattr,ftruncate,pwrite64", exe("VUKRO_EXE"),
             "areas.na"],
            cwd=self.work, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        calls = read_bytes(trace).decode(errors="replace").splitlines()
        # The list is held by its name, then opened through the descriptor.
        held = list_fd = directory_fd = None
        steps = []
        for call in calls:
            if m := re.search(r'openat\(\w+, "areas\.na", [^)]*O_PATH[^)]*\) = (\d+)', call):
                held = m.group(1)
            elif m := re.search(r'openat\(AT_FDCWD, "/proc/self/fd/(\d+)", O_RDWR[^)]*\) = (\d+)',
                                call):
                if m.group(1) == held and list_fd is None:
                    list_fd = m.group(2)
            elif re.search(r'linkat\(.*"vukro\.[0-9a-f]{16}\.\d+\.neu".*= 0', call):
                steps.append("kept")
            elif steps == ["kept"] and directory_fd is None and (m := re.search(
                    r'openat\(\w+, "\.", O_RDONLY\|O_CLOEXEC\|O_DIRECTORY\) = (\d+)', call)):
                directory_fd = m.group(1)
            elif steps == ["kept"] and re.search(rf"fsync\({directory_fd}\)\s*= 0", call):
                steps.append("kept copy's name synced")
            elif re.search(rf'fsetxattr\({list_fd}, "(trusted|user)\.vukro\.copying".*= 0', call):
                steps.append("marked")
            elif steps[-1:] == ["marked"] and re.search(rf"fsync\({list_fd}\)\s*= 0", call):
                steps.append("mark synced")
            elif re.search(rf"ftruncate\({list_fd}, 10\)\s*= 0", call):
                steps.append("new length")
            elif re.search(rf"pwrite64\({list_fd},", call):
                break
        else:
            self.fail(f"no write to the list in the trace: {calls}")
        self.assertEqual(steps, ["kept", "kept copy's name synced", "marked", "mark synced",
                                 "new length"], calls)


class MovedListTest(unittest.TestCase):
    """A list replaced by `mv` while an unprivileged run works, where the
    rename at the end gives way to an in-place copy: a capability, which
    only root may set, travels with no new file."""

    def setUp(self):
        self.user = Unprivileged()
        self.addCleanup(self.user.close)
        if not self.user.as_root:
            self.skipTest("needs root to set a capability and act as another user")
        if shutil.which("setcap") is None:
            self.skipTest("setcap is missing")

    def test_a_list_moved_away_at_the_end_is_a_changed_list(self):
        data = big_list(60_000, seed=3)
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                work = self.user.directory(f"w-{variant}")
                listing = os.path.join(work, "areas.na")
                write_bytes(listing, data, 0o644)
                self.user.own(listing)
                if subprocess.run(["setcap", "cap_net_raw+ep", listing],
                                  capture_output=True).returncode != 0:
                    self.skipTest("no capabilities on this file system")
                incoming = os.path.join(work, "incoming.na")
                write_bytes(incoming, b"NEU Die neue Liste\r\n", 0o644)
                self.user.own(incoming)
                run = subprocess.Popen(
                    self.user.prefix + [self.user.programs[variant], "areas.na"], cwd=work,
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    start_new_session=True)
                sorted_file = os.path.join(work, "vukro.$$2")
                wait_for(lambda: os.path.exists(sorted_file) and os.path.getsize(sorted_file) > 0,
                         run, "the sort")
                run.send_signal(signal.SIGSTOP)
                try:
                    os.rename(incoming, listing)
                finally:
                    run.send_signal(signal.SIGCONT)
                out, err = run.communicate(timeout=120)
                self.assertEqual((run.returncode, out, err), (8, b"", CHANGED))
                self.assertEqual(read_bytes(listing), b"NEU Die neue Liste\r\n")
                self.assertEqual(os.listdir(work), ["areas.na"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
