"""The list is never lost, leaked or overwritten where it meets the shell,
other users and other processes: lists changed during a run, shared
directories, hard links, bind mounts, append-only directories, ACLs, file
size limits and closed standard descriptors. Runs that must be caught half
way are stopped with SIGSTOP once the sorted file has grown."""

import os
import re
import resource
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import time
import unittest

from faults_test import NOBODY, Unprivileged
from vukro_terminal import (
    VARIANTS,
    big_list,
    cleaned,
    exe,
    fill_all_but_a_page,
    forget_damage_records,
    read_bytes,
    write_bytes,
)

MEMBER_GROUP = 4321
OTHER_USER = 1234
CHANGED = b"Error! Die Liste wurde waehrend des Laufs geaendert und bleibt, wie sie ist..\n"


def posix_acl(entries):
    """The bytes of a POSIX ACL attribute: (tag, permissions, id) entries."""
    data = struct.pack("<I", 2)
    for tag, perm, ident in entries:
        data += struct.pack("<HHI", tag, perm, ident)
    return data


def scratch_files(pid, directory):
    """The files in `directory` that process `pid` holds open, named or not
    (an unnamed one shows as "#<inode> (deleted)"), but the list: their
    status by their path in /proc."""
    found = {}
    fds = f"/proc/{pid}/fd"
    try:
        for fd in os.listdir(fds):
            target = os.readlink(os.path.join(fds, fd))
            if os.path.dirname(target) == directory and not target.endswith("/areas.na"):
                found[target] = os.stat(os.path.join(fds, fd))
    except (FileNotFoundError, ProcessLookupError):
        pass  # the run ended, or closed one meanwhile
    return found


class StoppedRunTest(unittest.TestCase):
    """What another process does to the list while a run works."""

    @classmethod
    def setUpClass(cls):
        cls.list = big_list(60_000, seed=11)
        cls.expected = {v: cleaned(exe(VARIANTS[v]["env"]), cls.list)[0] for v in VARIANTS}

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="vukro-safety-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def path(self, name):
        return os.path.join(self.work, name)

    def run_stopped(self, variant, list_name, meddle):
        """Runs on `list_name`, stops the run once the sort has begun, calls
        `meddle`, lets the run go on; gives (exit code, stdout, stderr)."""
        run = subprocess.Popen(
            [exe(VARIANTS[variant]["env"]), list_name], cwd=self.work,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            start_new_session=True)
        sorted_file = self.path("vukro.$$2")
        deadline = time.monotonic() + 60
        while not (os.path.exists(sorted_file) and os.path.getsize(sorted_file) > 0):
            self.assertIsNone(run.poll(), "the run ended before its sort")
            self.assertLess(time.monotonic(), deadline)
            time.sleep(0.001)
        run.send_signal(signal.SIGSTOP)
        try:
            meddle()
        finally:
            run.send_signal(signal.SIGCONT)
        out, err = run.communicate(timeout=120)
        return run.returncode, out, err

    def test_a_list_replaced_meanwhile_is_left_as_it_became(self):
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                write_bytes(self.path("areas.na"), self.list)
                write_bytes(self.path("incoming.na"), b"NEU Die neue Liste\r\n")
                code, out, err = self.run_stopped(
                    variant, "areas.na",
                    lambda: os.rename(self.path("incoming.na"), self.path("areas.na")))
                self.assertEqual((code, out, err), (8, b"", CHANGED))
                self.assertEqual(read_bytes(self.path("areas.na")), b"NEU Die neue Liste\r\n")
                self.assertEqual(os.listdir(self.work), ["areas.na"])

    def test_a_list_appended_to_meanwhile_keeps_the_new_lines(self):
        def append():
            with open(self.path("areas.na"), "ab") as f:
                f.write(b"SPAET Angehaengt\r\n")

        for variant in VARIANTS:
            with self.subTest(variant=variant):
                write_bytes(self.path("areas.na"), self.list)
                code, _, err = self.run_stopped(variant, "areas.na", append)
                self.assertEqual((code, err), (8, CHANGED))
                self.assertEqual(read_bytes(self.path("areas.na")),
                                 self.list + b"SPAET Angehaengt\r\n")

    def test_a_link_retargeted_meanwhile_leads_nowhere_new(self):
        def retarget():
            os.remove(self.path("link.na"))
            os.symlink("victim", self.path("link.na"))

        for variant in VARIANTS:
            with self.subTest(variant=variant):
                for name in os.listdir(self.work):
                    os.remove(self.path(name))
                write_bytes(self.path("real.na"), self.list)
                write_bytes(self.path("victim"), b"nicht anfassen\n")
                os.symlink("real.na", self.path("link.na"))
                code, out, err = self.run_stopped(variant, "link.na", retarget)
                self.assertEqual((code, out, err), (0, b"", b""))
                self.assertEqual(read_bytes(self.path("victim")), b"nicht anfassen\n")
                self.assertEqual(read_bytes(self.path("real.na")), self.expected[variant])
                self.assertEqual(os.readlink(self.path("link.na")), "victim")


class SharedDirectoryTest(unittest.TestCase):
    """Group members at work in a shared directory, as unprivileged users."""

    def setUp(self):
        self.user = Unprivileged()
        self.addCleanup(self.user.close)
        if not self.user.as_root:
            self.skipTest("needs root to make the users and groups")
        self.member = self.user.as_user(NOBODY, [MEMBER_GROUP])
        self.count = 0

    def shared(self, mode):
        self.count += 1
        path = os.path.join(self.user.root, f"shared{self.count}")
        os.mkdir(path)
        os.chown(path, 0, MEMBER_GROUP)
        os.chmod(path, mode)
        return path

    def put_foreign(self, path, data, mode):
        write_bytes(path, data)
        os.chown(path, OTHER_USER, MEMBER_GROUP)
        os.chmod(path, mode)

    def run_member(self, variant, args, cwd):
        result = subprocess.run(
            self.member + [self.user.programs[variant]] + args, cwd=cwd,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            start_new_session=True, timeout=120)
        return result.returncode, result.stdout, result.stderr

    def check_kept(self, variant, path, before, data):
        after = os.stat(path)
        self.assertEqual(read_bytes(path), cleaned(self.user.programs[variant], data)[0])
        self.assertEqual((after.st_uid, after.st_gid, stat.S_IMODE(after.st_mode)),
                         (before.st_uid, before.st_gid, stat.S_IMODE(before.st_mode)))

    def test_a_member_rewrites_a_list_in_a_sticky_directory_keeping_its_owner(self):
        data = b"b Zwei\r\na Eins\r\nB Drei\r\n"
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                work = self.shared(0o3775)
                listing = os.path.join(work, "areas.na")
                self.put_foreign(listing, data, 0o664)
                before = os.stat(listing)
                code, out, err = self.run_member(variant, ["areas.na"], work)
                self.assertEqual((code, out, err), (0, b"", b""))
                self.check_kept(variant, listing, before, data)
                self.assertEqual(os.listdir(work), ["areas.na"])

    def test_a_member_keeps_the_lists_group_and_mode(self):
        data = b"b Zwei\r\na Eins\r\n"
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                work = self.shared(0o2775)
                listing = os.path.join(work, "areas.na")
                self.put_foreign(listing, data, 0o664)
                code, _, err = self.run_member(variant, ["areas.na"], work)
                self.assertEqual(code, 0, err)
                after = os.stat(listing)
                self.assertEqual(read_bytes(listing), cleaned(self.user.programs[variant], data)[0])
                self.assertEqual((after.st_gid, stat.S_IMODE(after.st_mode)), (MEMBER_GROUP, 0o664))
                self.assertEqual(os.listdir(work), ["areas.na"])

    def test_another_users_temporary_file_is_left_alone(self):
        # In a directory others may change, the run's temporary files have
        # no name there, and a planted one does not stop it; in the user's
        # own directory, only root can have put it, and the run says whose
        # it is.
        data = b"b Zwei\r\na Eins\r\n"
        for variant in VARIANTS:
            for name in ("vukro.$$2", "vukro.$$$"):
                for where in ("sticky", "own"):
                    with self.subTest(variant=variant, name=name, where=where):
                        if where == "sticky":
                            work = self.shared(0o1777)
                        else:
                            work = self.user.directory(f"own{self.count}")
                            self.count += 1
                        listing = os.path.join(work, "areas.na")
                        self.put_foreign(listing, data, 0o666)
                        planted = os.path.join(work, name)
                        self.put_foreign(planted, b"FREMD Zeile\r\n", 0o666)
                        code, _, err = self.run_member(variant, ["areas.na"], work)
                        if where == "sticky":
                            self.assertEqual((code, err), (0, b""))
                            self.assertEqual(read_bytes(listing),
                                             cleaned(self.user.programs[variant], data)[0])
                        else:
                            self.assertEqual((code, err), (
                                255, f'Error! Konnte "{name.upper()}" nicht anlegen.. '
                                     f"Die Datei dieses Namens gehoert {OTHER_USER}.\n".encode()))
                            self.assertEqual(read_bytes(listing), data)
                        self.assertEqual(read_bytes(planted), b"FREMD Zeile\r\n")
                        self.assertEqual(sorted(os.listdir(work)), sorted(["areas.na", name]))

    def test_the_temporary_files_are_private_while_the_run_works(self):
        # Named in the user's own directory; in a shared one, without a
        # name there, seen through the run's descriptors.
        data = big_list(60_000, seed=5)
        for where in ("own", "sticky"):
            with self.subTest(where=where):
                if where == "sticky":
                    work = self.shared(0o1777)
                else:
                    work = self.user.directory(f"own{self.count}")
                    self.count += 1
                listing = os.path.join(work, "areas.na")
                self.put_foreign(listing, data, 0o600)
                os.chown(listing, NOBODY, NOBODY)
                run = subprocess.Popen(
                    self.member + [self.user.programs["vukro"], "areas.na"], cwd=work,
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                    start_new_session=True, preexec_fn=lambda: os.umask(0))
                deadline = time.monotonic() + 60
                while True:
                    scratch = scratch_files(run.pid, work)
                    if scratch and max(info.st_size for info in scratch.values()) > 0:
                        break
                    self.assertIsNone(run.poll(), "the run ended too soon")
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.001)
                names = sorted(n for n in os.listdir(work) if n.startswith("vukro."))
                run.communicate(timeout=120)
                self.assertEqual(run.returncode, 0)
                self.assertEqual(names, [] if where == "sticky" else ["vukro.$$$", "vukro.$$2"])
                self.assertGreaterEqual(len(scratch), 2, scratch)
                self.assertEqual({stat.S_IMODE(info.st_mode) for info in scratch.values()},
                                 {0o600}, scratch)


class RootOnlyCasesTest(unittest.TestCase):
    """Lists that only root can set up: bind mounts, append-only
    directories, a list on a full file system, ACLs."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("needs root")
        self.work = tempfile.mkdtemp(prefix="vukro-root-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def path(self, *names):
        return os.path.join(self.work, *names)

    def run_program(self, variant, args, **kw):
        result = subprocess.run(
            [exe(VARIANTS[variant]["env"])] + args, cwd=self.work, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True,
            timeout=120, **kw)
        return result.returncode, result.stdout, result.stderr

    def mount(self, *args):
        if subprocess.run(["mount", *args], capture_output=True).returncode != 0:
            self.skipTest("cannot mount here")
        self.addCleanup(subprocess.run, ["umount", "-l", args[-1]], capture_output=True)

    def test_a_bind_mounted_list_is_rewritten_in_place(self):
        data = b"b Zwei\r\na Eins\r\n"
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                write_bytes(self.path("source.na"), data)
                write_bytes(self.path("areas.na"), b"")
                self.mount("--bind", self.path("source.na"), self.path("areas.na"))
                code, out, err = self.run_program(variant, ["areas.na"])
                self.assertEqual((code, out, err), (0, b"", b""))
                expected = cleaned(exe(VARIANTS[variant]["env"]), data)[0]
                self.assertEqual(read_bytes(self.path("areas.na")), expected)
                self.assertEqual(read_bytes(self.path("source.na")), expected)
                subprocess.run(["umount", self.path("areas.na")], capture_output=True)
                self.assertEqual(sorted(os.listdir(self.work)), ["areas.na", "source.na"])

    def test_a_list_in_an_append_only_directory_leaves_nothing_behind(self):
        data = b"b Zwei\r\na Eins\r\n"
        folder = self.path("nurdazu")
        os.mkdir(folder)
        write_bytes(os.path.join(folder, "areas.na"), data)
        if subprocess.run(["chattr", "+a", folder], capture_output=True).returncode != 0:
            self.skipTest("no append-only directories here")
        self.addCleanup(subprocess.run, ["chattr", "-a", folder], capture_output=True)
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                code, out, err = self.run_program(variant, ["nurdazu/areas.na"])
                self.assertEqual((code, out, err), (0, b"", b""))
                self.assertEqual(read_bytes(os.path.join(folder, "areas.na")),
                                 cleaned(exe(VARIANTS[variant]["env"]), data)[0])
                self.assertEqual(os.listdir(folder), ["areas.na"])
                self.assertEqual(os.listdir(self.work), ["nurdazu"])

    def test_a_copy_that_fails_part_way_keeps_the_new_list_and_says_where(self):
        # The list has a second name, so it is rewritten in place, on a file
        # system with room for the old list but not the longer new one.
        lines = [b"EIN_SEHR_LANGER_NAME_FUER_EIN_ECHO_DAS_IST_ES x\r\n"]
        lines += [b"T%04d d\r\n" % i for i in range(1500)]
        data = b"".join(lines)
        small = self.path("klein")
        os.mkdir(small)
        # Not shared (a tmpfs is 1777 by default), where a hard-linked list is refused.
        self.mount("-t", "tmpfs", "-o", "size=64k,mode=0755", "tmpfs", small)
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                for name in os.listdir(small):
                    os.remove(os.path.join(small, name))
                listing = os.path.join(small, "areas.na")
                write_bytes(listing, data)
                os.link(listing, os.path.join(small, "zweitname.na"))
                fill_all_but_a_page(small)
                self.addCleanup(forget_damage_records, self.work)
                code, out, err = self.run_program(variant, ["klein/areas.na"])
                self.assertEqual(code, 9, err)
                kept = [n for n in os.listdir(self.work) if n.endswith(".neu")]
                self.assertEqual(len(kept), 1, os.listdir(self.work))
                # In full: the next run may start anywhere.
                self.assertTrue(err.rstrip(b"\n").endswith(
                    f'die neue Liste steht vollstaendig in "{self.path(kept[0])}"..'.encode()),
                    err)
                report = out if variant == "vukro" else err
                self.assertRegex(report, rb"(Runtime error 101|status = 101)")
                self.assertEqual(read_bytes(self.path(kept[0])),
                                 cleaned(exe(VARIANTS[variant]["env"]), data)[0])
                os.remove(self.path(kept[0]))
                for name in ("vukro.$$$", "vukro.$$2"):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))

    def test_acls_and_attributes_stay(self):
        # The group may only read, though the mask would let it write.
        acl = posix_acl([(0x01, 6, 0xFFFFFFFF), (0x02, 6, OTHER_USER), (0x04, 4, 0xFFFFFFFF),
                         (0x10, 6, 0xFFFFFFFF), (0x20, 4, 0xFFFFFFFF)])
        data = b"b Zwei\r\na Eins\r\n"
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                listing = self.path("areas.na")
                write_bytes(listing, data)
                os.chmod(listing, 0o664)
                try:
                    os.setxattr(listing, "system.posix_acl_access", acl)
                    os.setxattr(listing, "user.herkunft", b"uplink")
                except OSError:
                    self.skipTest("no ACLs or user attributes here")
                before = os.stat(listing)
                code, _, err = self.run_program(variant, ["areas.na"])
                self.assertEqual(code, 0, err)
                after = os.stat(listing)
                self.assertEqual(read_bytes(listing), cleaned(exe(VARIANTS[variant]["env"]), data)[0])
                self.assertEqual(os.getxattr(listing, "system.posix_acl_access"), acl)
                self.assertEqual(os.getxattr(listing, "user.herkunft"), b"uplink")
                self.assertEqual(stat.S_IMODE(after.st_mode), stat.S_IMODE(before.st_mode))


class LimitsTest(unittest.TestCase):
    """Limits of the process end in a report, not a silent death."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="vukro-limits-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.listing = os.path.join(self.work, "areas.na")

    def run_program(self, variant, args, preexec):
        result = subprocess.run(
            [exe(VARIANTS[variant]["env"])] + args, cwd=self.work, stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True,
            timeout=120, preexec_fn=preexec)
        return result.returncode, result.stdout, result.stderr

    def test_a_file_size_limit_is_error_101(self):
        data = big_list(2_000, seed=2)
        limit = lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (8192, 8192))
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                for name in os.listdir(self.work):
                    os.remove(os.path.join(self.work, name))
                write_bytes(self.listing, data)
                code, out, err = self.run_program(variant, ["areas.na"], limit)
                if variant == "vukro":
                    self.assertEqual(code, 101, err)
                    self.assertRegex(out, rb"\ARuntime error 101 at ")
                else:
                    self.assertEqual(code, 4, err)
                    self.assertRegex(err, rb"\AI/O error: status = 101  API code = 27\r\n")
                self.assertEqual(read_bytes(self.listing), data)
                self.assertEqual(sorted(os.listdir(self.work)),
                                 ["areas.na", "vukro.$$$", "vukro.$$2"])

    def test_closed_standard_descriptors_receive_nothing(self):
        def close_out_and_err():
            os.close(1)
            os.close(2)

        data = b"b Zwei\r\na Eins\r\nB Drei\r\n"
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                write_bytes(self.listing, data)
                code, _, _ = self.run_program(variant, ["areas.na", "-l:"], close_out_and_err)
                self.assertEqual(code, 0)
                self.assertEqual(read_bytes(self.listing),
                                 cleaned(exe(VARIANTS[variant]["env"]), data)[0])
                self.assertEqual(os.listdir(self.work), ["areas.na"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
