"""Root at work where others may create, remove and rename names, attacked
the way a member of the group or any other user would: links into another
user's mount namespace, links renamed, swapped or hard-linked into place,
another member's file moved in as the list, FIFOs and devices behind a
link, planted scratch files and kept copies, a damaged list run on from
another directory, appends during a copy in place, and a reader's lock.
The attackers are unprivileged users made with setpriv (or a forked child)
and numeric ids; nothing is added to the system's user database."""

import ctypes
import fcntl
import os
import re
import shutil
import signal
import stat
import struct
import subprocess
import time
import traceback
import unittest

from faults_test import Unprivileged
from shared_test import GROUP, LOG_FAILED, SHARED_LINK, list_failed, stamp, wait_for
from vukro_terminal import (
    VARIANTS,
    cleaned,
    damage_records,
    exe,
    fill_all_but_a_page,
    forget_damage_records,
    read_bytes,
    write_bytes,
)

ALICE = 1234  # two members of the group
BOB = 1235
# Root's file, which no rewrite may leave as it is: unsorted, with a dupe.
SECRET = b"zeta geheim\r\nalpha geheim\r\nZETA doppelt\r\n"
LIST = b"b Zwei\r\na Eins\r\nB Drei\r\n"
OTHER_PROCESS = b" Die Verknuepfung fuehrt in einen anderen Prozess.\n"
UNTRUSTED = (b" In diesem Verzeichnis duerfen andere Namen aendern, und die Datei gehoert "
             b"weder Ihnen noch seinem Besitzer noch (beschreibbar) seiner Gruppe: den Pfad "
             b"ausserhalb angeben oder den Besitzer aendern.\n")
LOCKED = b" Die Liste ist von einem anderen Prozess gesperrt."
RENAME_EXCHANGE = 2


def become(uid):
    """Turns this (forked) process into `uid`, a member of the group."""
    os.setgroups([GROUP])
    os.setgid(uid)
    os.setuid(uid)


def start_as(uid, action, *args):
    """Forks a child that does `action(*args)` as `uid`; exit 0 when it
    did. Gives the child's pid."""
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            become(uid)
            action(*args)
            code = 0
        except BaseException:
            traceback.print_exc()
        finally:
            os._exit(code)
    return pid


def as_member(uid, action, *args):
    """Does `action(*args)` as `uid`, in a child, and waits for it."""
    _, status = os.waitpid(start_as(uid, action, *args), 0)
    if os.waitstatus_to_exitcode(status) != 0:
        raise AssertionError(f"{action.__name__}{args} failed as {uid}")


def stop(pid):
    os.kill(pid, signal.SIGKILL)
    os.waitpid(pid, 0)


def exchange_forever(directory, first, second):
    """Swaps two names in `directory` as fast as the system lets."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = os.open(directory, os.O_PATH | os.O_DIRECTORY)
    while True:
        libc.renameat2(fd, first.encode(), fd, second.encode(), RENAME_EXCHANGE)


def symlink_owned(target, path, owner):
    os.symlink(target, path)
    os.lchown(path, owner, owner)


class AttackTest(unittest.TestCase):
    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("needs root to be attacked by other users")
        self.user = Unprivileged()
        self.addCleanup(self.user.close)
        self.top = self.user.root
        self.count = 0
        # Root's secret, which others may name but not read.
        self.secret = os.path.join(self.top, "etc", "shadow")
        os.mkdir(os.path.dirname(self.secret), 0o755)
        write_bytes(self.secret, SECRET, 0o600)
        # A directory only root may enter.
        self.vault = os.path.join(self.top, "vault")
        os.mkdir(self.vault, 0o700)
        # Alice's private list, in her own directory.
        self.alice_home = os.path.join(self.top, "alice")
        os.mkdir(self.alice_home, 0o755)
        os.chown(self.alice_home, ALICE, ALICE)
        self.alice_list = os.path.join(self.alice_home, "areas.na")
        write_bytes(self.alice_list, LIST, 0o600)
        os.chown(self.alice_list, ALICE, ALICE)

    def directory(self, mode, owner=0):
        """A new directory of `owner` and the group, with `mode`."""
        self.count += 1
        path = os.path.join(self.top, f"d{self.count}")
        os.mkdir(path)
        os.chown(path, owner, GROUP)
        os.chmod(path, mode)
        return path

    def run_root(self, variant, args, cwd, tracer=()):
        result = subprocess.run(
            list(tracer) + [self.user.programs[variant]] + args, cwd=cwd,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            start_new_session=True, timeout=120)
        return result.returncode, result.stdout, result.stderr

    def assert_untouched(self):
        self.assertEqual(read_bytes(self.secret), SECRET)
        self.assertEqual(read_bytes(self.alice_list), LIST)
        self.assertEqual(os.listdir(self.vault), [])

    def mount(self, *args):
        where = args[-1]
        os.mkdir(where)
        if subprocess.run(["mount", *args], capture_output=True).returncode != 0:
            self.skipTest(f"cannot mount {args[:-2]} here")
        self.addCleanup(subprocess.run, ["umount", "-l", where], capture_output=True)
        return where


class LinksTest(AttackTest):
    """Links that others can have put, moved or swapped into the way."""

    def test_a_link_into_another_users_mount_namespace(self):
        # Alice makes root's secret and a root-only directory appear in her
        # directory, in a mount namespace of her own, and plants a link to
        # her process's working directory.
        inside = os.path.join(self.alice_home, "innen")
        os.mkdir(inside, 0o755)
        os.chown(inside, ALICE, ALICE)
        member = self.user.as_user(ALICE, [GROUP])
        if subprocess.run(member + ["unshare", "-Urm", "true"], capture_output=True).returncode:
            self.skipTest("unprivileged user namespaces are off")
        script = (f"touch areas.na && mkdir sub && mount --bind '{self.secret}' areas.na && "
                  f"mount --bind '{self.vault}' sub && echo bereit && exec sleep 600")
        holder = subprocess.Popen(member + ["unshare", "-Urm", "sh", "-c", script], cwd=inside,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        self.addCleanup(holder.stdout.close)
        self.addCleanup(holder.wait)
        self.addCleanup(holder.kill)
        if holder.stdout.readline() != b"bereit\n":
            self.skipTest("no bind mounts in a user namespace here")
        cwd_link = f"/proc/{holder.pid}/cwd"
        sticky = self.directory(0o1777)
        symlink_owned(cwd_link, os.path.join(sticky, "fido"), ALICE)
        own = self.directory(0o700)
        for variant in VARIANTS:
            for args, cwd, message in (
                    (["fido/areas.na"], sticky, list_failed("fido/areas.na") + SHARED_LINK),
                    (["areas.na", f"-l:{sticky}/fido/sub/x"], own, LOG_FAILED + SHARED_LINK),
                    ([f"{cwd_link}/areas.na"], own,
                     list_failed(f"{cwd_link}/areas.na") + OTHER_PROCESS),
                    (["areas.na", f"-l:{cwd_link}/sub/x"], own, LOG_FAILED + OTHER_PROCESS)):
                with self.subTest(variant=variant, args=args):
                    write_bytes(os.path.join(own, "areas.na"), LIST)
                    result = self.run_root(variant, args, cwd)
                    self.assert_untouched()
                    self.assertEqual(read_bytes(os.path.join(own, "areas.na")), LIST)
                    self.assertEqual(result, (255, b"", message))

    def test_links_a_member_renamed_or_moved_over_the_list(self):
        # In a group directory any member may rename any name: Bob renames
        # Alice's link to her private list, or root's own link, over
        # areas.na, or moves root's link into a sticky directory, where it
        # would look like root's own.
        for variant in VARIANTS:
            for owner, target, into in ((ALICE, self.alice_list, "group"),
                                        (0, self.secret, "group"),
                                        (0, self.secret, "sticky")):
                with self.subTest(variant=variant, owner=owner, into=into):
                    group = self.directory(0o2775)
                    work = group if into == "group" else self.directory(0o1777)
                    symlink_owned(target, os.path.join(group, "link"), owner)
                    as_member(BOB, os.rename, os.path.join(group, "link"),
                              os.path.join(work, "areas.na"))
                    result = self.run_root(variant, ["areas.na", "-l:dupes.log"], work)
                    self.assert_untouched()
                    self.assertEqual(os.listdir(work), ["areas.na"])
                    self.assertEqual(result, (255, b"", list_failed("areas.na") + SHARED_LINK))

    def test_root_and_member_links_exchanged_while_root_runs(self):
        # Root's link to its own list, Bob's to root's secret, their names
        # swapped over and over: neither is ever followed.
        own = self.directory(0o700)
        roots_list = os.path.join(own, "areas.na")
        write_bytes(roots_list, LIST)
        group = self.directory(0o2775)
        symlink_owned(roots_list, os.path.join(group, "areas.na"), 0)
        symlink_owned(self.secret, os.path.join(group, "bobs.na"), BOB)
        swapper = start_as(BOB, exchange_forever, group, "areas.na", "bobs.na")
        self.addCleanup(stop, swapper)
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                results = {self.run_root(variant, ["areas.na"], group) for _ in range(200)}
                self.assert_untouched()
                self.assertEqual(read_bytes(roots_list), LIST)
                self.assertEqual(results, {(255, b"", list_failed("areas.na") + SHARED_LINK)})

    def test_hard_links_of_roots_files_in_a_sticky_directory(self):
        # Where the kernel lets anyone hard-link anything, Alice gives root's
        # link to its secret, or the secret itself, a name in a sticky
        # directory: root's own, though root never put it there.
        links = os.path.join(self.top, "links")
        os.mkdir(links, 0o755)
        os.symlink(self.secret, os.path.join(links, "geheim"))
        sticky = self.directory(0o1777)
        with open("/proc/sys/fs/protected_hardlinks") as f:
            protected = f.read().strip()
        try:
            with open("/proc/sys/fs/protected_hardlinks", "w") as f:
                f.write("0")
            as_member(ALICE, lambda: os.link(os.path.join(links, "geheim"),
                                             os.path.join(sticky, "link.na"),
                                             follow_symlinks=False))
            as_member(ALICE, os.link, self.secret, os.path.join(sticky, "file.na"))
        finally:
            with open("/proc/sys/fs/protected_hardlinks", "w") as f:
                f.write(protected)
        self.assertEqual(os.lstat(os.path.join(sticky, "link.na")).st_uid, 0)
        for variant in VARIANTS:
            for name, note in (("link.na", SHARED_LINK),
                               ("file.na", b" Die Liste hat weitere harte Links.\n")):
                with self.subTest(variant=variant, name=name):
                    result = self.run_root(variant, [name, "-l:dupes.log"], sticky)
                    self.assert_untouched()
                    self.assertEqual(sorted(os.listdir(sticky)), ["file.na", "link.na"])
                    self.assertEqual(result, (255, b"", list_failed(name) + note))

    def behind_a_link(self, variant, node, role):
        """Runs root on `node` behind Alice's link in a sticky directory, as
        the list or as the log, under strace; a FIFO with a reader that only
        a writer's opening releases. Gives (the run's result, whether the
        reader was released, the trace's lines that opened the node)."""
        sticky = self.directory(0o1777)
        own = self.directory(0o700)
        write_bytes(os.path.join(own, "areas.na"), LIST)
        name = "areas.na" if role == "list" else "dupes.log"
        symlink_owned(node, os.path.join(sticky, name), ALICE)
        args = [name] if role == "list" else [os.path.join(own, "areas.na"), f"-l:{name}"]
        trace = os.path.join(own, "trace")
        tracer = ["strace", "-f", "-y", "-o", trace, "-e", "trace=open,openat,openat2"]
        released = False
        try:
            if stat.S_ISFIFO(os.lstat(node).st_mode):
                reader = subprocess.Popen(["sh", "-c", f"exec cat < '{node}'"])
                try:
                    time.sleep(0.05)
                    result = self.run_root(variant, args, sticky, tracer)
                    time.sleep(0.05)
                    released = reader.poll() is not None
                finally:
                    # By a writer of our own, whatever happened.
                    os.close(os.open(node, os.O_RDWR | os.O_NONBLOCK))
                    reader.wait(timeout=10)
            else:
                result = self.run_root(variant, args, sticky, tracer)
        finally:
            os.remove(os.path.join(sticky, name))
        self.assertEqual(read_bytes(os.path.join(own, "areas.na")), LIST)
        opened = [line for line in read_bytes(trace).decode().splitlines()
                  if re.search(rf"= \d+<{re.escape(node)}>", line)]
        return result, released, opened

    def test_a_fifo_or_a_device_behind_a_members_link_is_never_opened(self):
        if shutil.which("strace") is None:
            self.skipTest("strace is missing: scripts/setup-test.sh installs it")
        fifo = os.path.join(self.vault, "fifo")
        os.mkfifo(fifo, 0o600)
        device = os.path.join(self.vault, "zeichen")
        os.mknod(device, 0o600 | stat.S_IFCHR, os.makedev(1, 3))
        for variant in VARIANTS:
            for node in (fifo, device):
                for role, failed in (("list", list_failed), ("log", lambda _: LOG_FAILED)):
                    with self.subTest(variant=variant, node=os.path.basename(node), role=role):
                        result, released, opened = self.behind_a_link(variant, node, role)
                        self.assertFalse(released, "the FIFO's reader was released")
                        self.assertEqual(opened, [])
                        name = "areas.na" if role == "list" else "dupes.log"
                        self.assertEqual(result, (255, b"", failed(name) + SHARED_LINK))


class MovedFilesTest(AttackTest):
    """Another member's file moved in where root's list was."""

    def test_a_members_file_moved_in_as_the_list(self):
        for variant in VARIANTS:
            for swap in ("subdirectory", "list"):
                with self.subTest(variant=variant, swap=swap):
                    group = self.directory(0o2775)
                    sub = os.path.join(group, "sub")
                    os.mkdir(sub, 0o755)
                    write_bytes(os.path.join(sub, "areas.na"), LIST)
                    write_bytes(os.path.join(group, "areas.na"), LIST)
                    theirs = os.path.join(group, "alice.na")
                    write_bytes(theirs, SECRET, 0o600)
                    os.chown(theirs, ALICE, ALICE)

                    def swap_in():
                        # Bob needs no right on sub itself to rename it.
                        if swap == "subdirectory":
                            os.rename(sub, sub + ".alt")
                            os.mkdir(sub, 0o755)
                            os.rename(theirs, os.path.join(sub, "areas.na"))
                        else:
                            os.rename(theirs, os.path.join(group, "areas.na"))

                    as_member(BOB, swap_in)
                    name = "sub/areas.na" if swap == "subdirectory" else "areas.na"
                    result = self.run_root(variant, [name, "-l:dupes.log"], group)
                    self.assertEqual(read_bytes(os.path.join(group, name)), SECRET)
                    self.assertNotIn("dupes.log", os.listdir(group))
                    self.assertEqual(result, (255, b"", list_failed(name) + UNTRUSTED))

    def test_a_planted_kept_copy_name_is_named_and_passed_over(self):
        # Bob renames root's last log to the name of a kept copy of the
        # list: it proves nothing, and the run goes on.
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                group = self.directory(0o2775)
                write_bytes(os.path.join(group, "areas.na"), LIST, 0o644)
                write_bytes(os.path.join(group, "dupes.log"), b"B Drei\r\n", 0o644)
                planted = os.path.join(group, f"vukro.{stamp('areas.na')}.1.neu")
                as_member(BOB, os.rename, os.path.join(group, "dupes.log"), planted)
                code, out, err = self.run_root(variant, ["areas.na"], group)
                self.assertEqual(
                    (code, out, err),
                    (0, b"", f"Keine vertrauenswuerdige Kopie, uebergangen: {planted}\n".encode()))
                self.assertEqual(read_bytes(os.path.join(group, "areas.na")),
                                 cleaned(exe(VARIANTS[variant]["env"]), LIST)[0])
                self.assertEqual(read_bytes(planted), b"B Drei\r\n")

    def test_planted_scratch_files_in_a_sticky_working_directory(self):
        for variant in VARIANTS:
            for name in ("vukro.$$$", "vukro.$$2"):
                with self.subTest(variant=variant, name=name):
                    sticky = self.directory(0o1777)
                    write_bytes(os.path.join(sticky, "areas.na"), LIST, 0o644)
                    planted = os.path.join(sticky, name)
                    as_member(ALICE, write_bytes, planted, b"FREMD x\r\n", 0o600)
                    code, out, err = self.run_root(variant, ["areas.na"], sticky)
                    self.assertEqual((code, out, err), (0, b"", b""))
                    self.assertEqual(read_bytes(os.path.join(sticky, "areas.na")),
                                     cleaned(exe(VARIANTS[variant]["env"]), LIST)[0])
                    self.assertEqual(read_bytes(planted), b"FREMD x\r\n")
                    self.assertEqual(sorted(os.listdir(sticky)), sorted(["areas.na", name]))

    def test_a_readers_lock_is_no_run(self):
        own = self.directory(0o700)
        listing = os.path.join(own, "areas.na")
        write_bytes(listing, LIST)
        whole = struct.pack("hh4xqqi4x", fcntl.F_RDLCK, os.SEEK_SET, 0, 0, 0)
        for variant in VARIANTS:
            for kind, lock, holder in (
                    ("ofd", lambda fd: fcntl.fcntl(fd, fcntl.F_OFD_SETLK, whole), b""),
                    ("classic", lambda fd: fcntl.lockf(fd, fcntl.LOCK_SH | fcntl.LOCK_NB),
                     f" (PID {os.getpid()})".encode())):
                with self.subTest(variant=variant, lock=kind):
                    reader = os.open(listing, os.O_RDONLY)
                    try:
                        lock(reader)
                        code, out, err = self.run_root(variant, ["areas.na"], own)
                    finally:
                        os.close(reader)
                    self.assertEqual((code, out, err),
                                     (255, b"", list_failed("areas.na") + LOCKED + holder + b"\n"))
                    self.assertEqual(read_bytes(listing), LIST)


class DamagedListTest(AttackTest):
    """A copy in place cut short, and the runs on that list after it."""

    def damaged(self, variant, where, start):
        """Runs from a new directory on the hard-linked list `where`/areas.na
        until the copy over it is cut short: its file system is full, or
        the run is killed once its mark is made. Gives the directory, the
        kept copy's full path and the run's standard error."""
        first = self.directory(0o700)
        self.addCleanup(forget_damage_records, first)
        listing = os.path.join(where, "areas.na")
        if start == "full":
            fill_all_but_a_page(where)
            code, out, err = self.run_root(variant, [listing], first)
            self.assertEqual(code, 9, err)
        else:
            # Held open: the run asks a few times for a lease it cannot
            # get before it copies, time enough to see its mark made.
            held = os.open(listing, os.O_RDONLY)
            try:
                run = subprocess.Popen([self.user.programs[variant], listing], cwd=first,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE, start_new_session=True)
                wait_for(lambda: damage_records(first), run, "the damage record")
                run.kill()
                _, err = run.communicate(timeout=60)
            finally:
                os.close(held)
        kept = [os.path.join(first, n) for n in os.listdir(first) if n.endswith(".neu")]
        self.assertEqual(len(kept), 1, os.listdir(first))
        return first, kept[0], err

    def test_a_damaged_list_is_refused_from_any_directory(self):
        # On a full file system (the mark an attribute and a record), and on
        # one that takes no attributes (the record alone).
        long_tags = b"".join([b"EIN_SEHR_LANGER_NAME_FUER_EIN_ECHO_DAS_IST_ES x\r\n"] +
                             [b"T%05d d\r\n" % i for i in range(1500)])
        for start, kind, size in (("full", "tmpfs", "size=64k,"), ("killed", "ramfs", "")):
            where = self.mount("-t", kind, "-o", f"{size}mode=0755", kind,
                               os.path.join(self.top, kind))
            data = long_tags
            for variant in VARIANTS:
                with self.subTest(variant=variant, start=start):
                    for name in os.listdir(where):
                        os.remove(os.path.join(where, name))
                    listing = os.path.join(where, "areas.na")
                    write_bytes(listing, data)
                    os.link(listing, os.path.join(where, "zweit.na"))
                    first, kept, report = self.damaged(variant, where, start)
                    for _ in range(2):
                        other = self.directory(0o700)
                        code, out, err = self.run_root(variant, [listing], other)
                        self.assertEqual(
                            (code, out, err),
                            (255, b"", list_failed(listing) +
                             f" Eine vollstaendige Kopie liegt noch in {kept}; die Liste ist "
                             f"vielleicht beschaedigt.\n".encode()))
                        self.assertEqual(os.listdir(other), [])
                    self.assertEqual(len([n for n in os.listdir(first) if n.endswith(".neu")]), 1)
                    self.assertEqual(read_bytes(kept),
                                     cleaned(exe(VARIANTS[variant]["env"]), data)[0])
                    if start == "full":
                        self.assertTrue(report.rstrip(b"\n").endswith(f'"{kept}"..'.encode()),
                                        report)


class AppendsDuringTheCopyTest(AttackTest):
    def test_appends_during_a_copy_without_a_lease_are_never_lost(self):
        # Short tags and one wide one: aligned, every line grows, and the
        # new list is much longer than the old.
        data = b"".join([b"EIN_SEHR_LANGER_NAME_FUER_EIN_ECHO_DAS_IST_ES_UND_NOCH_MEHR x\r\n"] +
                        [b"t%06d d\r\n" % i for i in range(300_000)])
        own = self.directory(0o700)
        self.addCleanup(forget_damage_records, own)
        listing = os.path.join(own, "areas.na")
        for variant in VARIANTS:
            with self.subTest(variant=variant):
                new = cleaned(exe(VARIANTS[variant]["env"]), data)[0]
                self.assertGreater(len(new), 3 * len(data))
                for name in os.listdir(own):
                    os.remove(os.path.join(own, name))
                write_bytes(listing, data)
                os.link(listing, os.path.join(own, "zweit.na"))
                # Held open by another process all along: no lease.
                appender = os.open(listing, os.O_RDWR | os.O_APPEND)
                run = subprocess.Popen([self.user.programs[variant], "areas.na"], cwd=own,
                                       stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, start_new_session=True)
                try:
                    # From the copy's first change to the list on, an
                    # append every millisecond until the run ends.
                    wait_for(lambda: (os.fstat(appender).st_size != len(data) or
                                      os.pread(appender, 64, 0) != data[:64]), run, "the copy")
                    lines = []
                    while run.poll() is None:
                        lines.append(b"SPAET%05d x\r\n" % len(lines))
                        os.write(appender, lines[-1])
                        time.sleep(0.001)
                    _, err = run.communicate(timeout=120)
                finally:
                    os.close(appender)
                appended = b"".join(lines)
                after = read_bytes(listing)
                self.assertTrue(appended)
                self.assertTrue(after.endswith(appended),
                                f"exit {run.returncode}: appends lost\n{err!r}")
                if run.returncode == 0:
                    self.assertEqual(after, new + appended)
                elif run.returncode == 8:
                    self.assertEqual(after, data + appended)
                else:
                    self.assertEqual(run.returncode, 9, err)
                    kept = err.decode().rstrip(".\n").rsplit(" ", 1)[1]
                    self.assertEqual(read_bytes(kept), new)
                    self.assertEqual(after, new + appended)


if __name__ == "__main__":
    unittest.main(verbosity=2)
