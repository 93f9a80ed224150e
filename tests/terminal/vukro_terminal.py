"""Helpers for the tests that run the built programs the way users meet them:
in a real terminal (a tmux pane of 80 x 25 with a UTF-8 locale), headless as
an unprivileged user, and under signals.

Standard library only.
"""

import atexit
import itertools
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

COLUMNS = 80
ROWS = 25

# The glyphs of the code page 437 bytes the screens use.
FULL_BLOCK = "\u2588"  # 0xDB
LOWER_HALF = "\u2584"  # 0xDC
LEFT_HALF = "\u258c"  # 0xDD
RIGHT_HALF = "\u2590"  # 0xDE
UPPER_HALF = "\u2580"  # 0xDF
SQUARE = "\u25a0"  # 0xFE
THREE_BARS = "\u2261"  # 0xF0
HLINE = "\u2500"  # 0xC4
BAR_DOT = "\u2219"  # 0xF9
BLOCK_GLYPHS = {FULL_BLOCK, LOWER_HALF, LEFT_HALF, RIGHT_HALF, UPPER_HALF}

# PC colours as the terminal records them: the foreground's SGR number on the
# black background (40). 15 white is the bright white of SGR 97.
BLACK, RED, LIGHT_GREY, DARK_GREY, WHITE = 0, 4, 7, 8, 15
FOREGROUND_SGR = {BLACK: "30", RED: "31", LIGHT_GREY: "37", DARK_GREY: "90", WHITE: "97"}
BLACK_BACKGROUND = "40"

# Rows 10 and 13 of the frame from column 13 on: (colour, glyphs) pieces.
TOP_EDGE = [
    (WHITE, SQUARE * 2 + THREE_BARS + "=" + HLINE * 2),
    (LIGHT_GREY, HLINE * 5), (WHITE, HLINE * 6), (LIGHT_GREY, HLINE * 5), (WHITE, HLINE * 2),
    (LIGHT_GREY, HLINE * 9), (WHITE, HLINE * 8), (LIGHT_GREY, HLINE * 7),
    (WHITE, HLINE * 2 + "=" + THREE_BARS + SQUARE * 2),
]
BOTTOM_EDGE = [
    (WHITE, SQUARE * 2 + THREE_BARS + "=" + HLINE * 7),
    (LIGHT_GREY, HLINE * 3), (WHITE, HLINE * 6), (LIGHT_GREY, HLINE * 6), (WHITE, HLINE * 3),
    (LIGHT_GREY, HLINE * 8), (WHITE, HLINE * 5), (LIGHT_GREY, HLINE * 4),
    (WHITE, HLINE * 4 + "=" + THREE_BARS + SQUARE * 2),
]
# What a cell of the alphabet bar may show: a letter, "-" or the dot.
BAR_GLYPHS = set("ABCDEFGHIJKLMNOPQRSTUVWXYZ- ") | {BAR_DOT}


_copies = {}


def exe(name):
    """The path of a built program, handed over by CTest. The tests run a
    private copy, so that nothing rebuilding the build tree meanwhile (a
    package step, say) can take the program away from under them."""
    if name in _copies:
        return _copies[name]
    path = os.environ.get(name)
    if not path or not os.access(path, os.X_OK):
        raise unittest.SkipTest(f"{name} is not set to a built program")
    directory = tempfile.mkdtemp(prefix="vukro-bin-")
    os.chmod(directory, 0o755)
    atexit.register(shutil.rmtree, directory, True)
    copy = os.path.join(directory, os.path.basename(path))
    shutil.copy2(path, copy)
    os.chmod(copy, 0o755)
    _copies[name] = copy
    return copy


VARIANTS = {
    "vukro": {
        "env": "VUKRO_EXE",
        "label": "          Vukro v0.02",
        "syntax": "Syntax: Vukro.exe <Datei> [-l<dupelog>] [-chaos]",
        "syntax_column": 17,
    },
    "vukro2": {
        "env": "VUKRO2_EXE",
        "label": "        Vukro/2 v0.02",
        "syntax": "Syntax: Vukro2.exe <Datei> [-l<dupelog>] [-chaos]",
        "syntax_column": 16,
    },
}


class Cell:
    __slots__ = ("glyph", "fg", "bg", "attrs")

    def __init__(self, glyph=" ", fg=None, bg=None, attrs=frozenset()):
        self.glyph = glyph
        self.fg = fg
        self.bg = bg
        self.attrs = attrs

    def __repr__(self):
        return f"Cell({self.glyph!r}, fg={self.fg}, bg={self.bg}, attrs={sorted(self.attrs)})"


class Screen:
    """A pane's picture: 25 rows (or the pane's) of 80 cells, each a glyph and
    its colours (SGR numbers as strings, None for the terminal's own), and the
    cursor. Columns and rows count from 1."""

    def __init__(self, capture, cursor, cursor_visible, rows=ROWS):
        self.rows = parse_capture(capture, rows)
        self.cursor = cursor
        self.cursor_visible = cursor_visible
        self.raw = capture

    def cell(self, column, row):
        return self.rows[row - 1][column - 1]

    def text(self, row, first=1, last=COLUMNS):
        return "".join(c.glyph for c in self.rows[row - 1][first - 1 : last])

    def picture(self):
        return "\n".join(f"{r + 1:2}|{self.text(r + 1)}|" for r in range(len(self.rows)))

    def row_of(self, text):
        """The first row that holds `text`, or None."""
        for r in range(len(self.rows)):
            if text in self.text(r + 1):
                return r + 1
        return None


def _apply_sgr(params, state):
    fg, bg, attrs = state
    values = [int(p) if p else 0 for p in params.split(";")] if params else [0]
    i = 0
    while i < len(values):
        v = values[i]
        if v == 0:
            fg, bg, attrs = None, None, frozenset()
        elif v in (38, 48):
            # Extended colours: 5;n or 2;r;g;b.
            if i + 1 < len(values) and values[i + 1] == 5:
                colour = f"{v};5;{values[i + 2]}"
                i += 2
            else:
                colour = f"{v};2;" + ";".join(str(x) for x in values[i + 2 : i + 5])
                i += 4
            if v == 38:
                fg = colour
            else:
                bg = colour
        elif 30 <= v <= 37 or 90 <= v <= 97:
            fg = str(v)
        elif v == 39:
            fg = None
        elif 40 <= v <= 47 or 100 <= v <= 107:
            bg = str(v)
        elif v == 49:
            bg = None
        elif 1 <= v <= 9:
            attrs = attrs | {v}
        elif 21 <= v <= 29:
            attrs = attrs - {v - 20, 1 if v == 22 else v - 20}
        i += 1
    return fg, bg, attrs


_ESCAPE = re.compile(r"\x1b\[([0-9;]*)([A-Za-z])")


def parse_capture(text, row_count=ROWS):
    """Cells of `capture-pane -e -p -N` output. The colours in force carry
    over from one line to the next, as tmux writes them."""
    rows = [[Cell() for _ in range(COLUMNS)] for _ in range(row_count)]
    state = (None, None, frozenset())
    for r, line in enumerate(text.split("\n")[:row_count]):
        column = 0
        i = 0
        while i < len(line):
            if line[i] == "\x1b":
                match = _ESCAPE.match(line, i)
                if not match:
                    raise AssertionError(f"unknown escape in the capture: {line[i:i + 12]!r}")
                if match.group(2) == "m":
                    state = _apply_sgr(match.group(1), state)
                i = match.end()
                continue
            if column < COLUMNS:
                rows[r][column] = Cell(line[i], state[0], state[1], state[2])
            column += 1
            i += 1
    return rows


# A wrapper that runs the program as the pane's foreground job, keeps its
# exit code and the terminal's modes before and after it, and then leaves the
# screen alone until the test lets it write a marker.
_WRAPPER = r"""
ctl=$1; shift
cd "$VUKRO_WORKDIR" || exit 99
stty -g > "$ctl/stty.before"
stty size > "$ctl/size"
# The shell shares the program's process group, so a Ctrl-C reaches both;
# a trap (unlike an ignored signal) is not handed on to the program.
trap ':' INT QUIT
if [ -n "$VUKRO_STDERR" ]; then
  "$@" 2> "$VUKRO_STDERR"
else
  "$@"
fi
echo $? > "$ctl/rc.tmp"
stty -g > "$ctl/stty.after"
stty -a > "$ctl/stty.all"
mv "$ctl/rc.tmp" "$ctl/rc"
while [ ! -e "$ctl/go" ]; do sleep 0.05; done
printf 'AFTER'
touch "$ctl/done"
exec sleep 600
"""

_pane_numbers = itertools.count()


def _tmux_env():
    env = {k: v for k, v in os.environ.items() if not k.startswith("TMUX")}
    env.update(LC_ALL="C.UTF-8", LANG="C.UTF-8", TERM="xterm-256color")
    return env


class Pane:
    """One program run in its own tmux server (own socket, so tests can run
    side by side), in a pane of 80 x 25 (or `rows` rows)."""

    def __init__(self, workdir, argv, stderr_path=None, rows=ROWS):
        if shutil.which("tmux") is None:
            raise AssertionError("tmux is missing: scripts/setup-test.sh installs it")
        self.ctl = tempfile.mkdtemp(prefix="vukro-pane-")
        self.socket = f"vukro-test-{os.getpid()}-{next(_pane_numbers)}"
        with open(os.path.join(self.ctl, "run.sh"), "w") as f:
            f.write(_WRAPPER)
        with open(os.path.join(self.ctl, "tmux.conf"), "w") as f:
            # No status line: the pane is the whole 80 x 25 window.
            f.write("set -g status off\nset -g default-terminal screen\n")
        self.row_count = rows
        env = _tmux_env()
        env["VUKRO_WORKDIR"] = workdir
        env["VUKRO_STDERR"] = stderr_path or ""
        command = ["sh", os.path.join(self.ctl, "run.sh"), self.ctl] + list(argv)
        self._tmux(
            "-f", os.path.join(self.ctl, "tmux.conf"),
            "new-session", "-d", "-x", str(COLUMNS), "-y", str(rows), "-s", "t",
            "-c", workdir,
            # The session gets these variables: the server was started
            # with the test's own environment otherwise.
            "-e", "VUKRO_WORKDIR=" + workdir, "-e", "VUKRO_STDERR=" + (stderr_path or ""),
            "-e", "LC_ALL=C.UTF-8", "-e", "LANG=C.UTF-8",
            " ".join(_shell_quote(a) for a in command),
            env=env,
        )

    def _tmux(self, *args, env=None):
        result = subprocess.run(
            ["tmux", "-u", "-L", self.socket] + list(args),
            env=env or _tmux_env(),
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            timeout=20,
        )
        if result.returncode != 0:
            raise AssertionError(f"tmux {' '.join(args)} failed: {result.stderr}")
        return result.stdout

    def screen(self):
        capture = self._tmux("capture-pane", "-t", "t", "-p", "-e", "-N")
        where = self._tmux("display", "-p", "-t", "t", "#{cursor_x},#{cursor_y},#{cursor_flag}")
        x, y, flag = where.strip().split(",")
        return Screen(capture, (int(x) + 1, int(y) + 1), flag == "1", self.row_count)

    def tty(self):
        """The pane's terminal device, to read its modes from outside."""
        return self._tmux("display", "-p", "-t", "t", "#{pane_tty}").strip()

    def send_keys(self, *keys):
        self._tmux("send-keys", "-t", "t", *keys)

    def wait_for_text(self, text, timeout=30.0):
        """Waits until `text` shows anywhere on the screen; returns the
        seconds it took."""
        start = time.monotonic()
        while True:
            if text in self._tmux("capture-pane", "-t", "t", "-p"):
                return time.monotonic() - start
            if self.finished():
                raise AssertionError(f"the program ended before {text!r} showed")
            if time.monotonic() - start > timeout:
                raise AssertionError(f"{text!r} did not show within {timeout} s")
            time.sleep(0.01)

    def finished(self):
        return os.path.exists(os.path.join(self.ctl, "rc"))

    def exit_code(self, timeout=60.0):
        """Waits for the program to end and gives its exit code."""
        deadline = time.monotonic() + timeout
        while not self.finished():
            if time.monotonic() > deadline:
                raise AssertionError(f"the program did not end within {timeout} s")
            time.sleep(0.02)
        with open(os.path.join(self.ctl, "rc")) as f:
            return int(f.read())

    def read_ctl(self, name):
        with open(os.path.join(self.ctl, name)) as f:
            return f.read()

    def after(self):
        """Lets the shell write a marker after the program, then gives the
        screen: the marker shows in the colours the terminal is left with."""
        open(os.path.join(self.ctl, "go"), "w").close()
        deadline = time.monotonic() + 10
        while not os.path.exists(os.path.join(self.ctl, "done")):
            if time.monotonic() > deadline:
                raise AssertionError("the shell after the program did not go on")
            time.sleep(0.02)
        return self.screen()

    def program_pid(self):
        """The process id of the program the pane runs, while it runs."""
        shell = self._tmux("display", "-p", "-t", "t", "#{pane_pid}").strip()
        with open(f"/proc/{shell}/task/{shell}/children") as f:
            children = f.read().split()
        if len(children) != 1:
            raise AssertionError(f"the pane's shell has children {children}")
        return int(children[0])

    def close(self):
        try:
            self._tmux("kill-server")
        except AssertionError:
            pass
        shutil.rmtree(self.ctl, ignore_errors=True)


class ShellPane(Pane):
    """An interactive shell with job control in a pane of 80 x 25 (or `rows`
    rows), in `workdir`, with the prompt "$ "; the test types its command
    lines."""

    def __init__(self, workdir, rows=ROWS):
        if shutil.which("tmux") is None or shutil.which("bash") is None:
            raise AssertionError("tmux or bash is missing: scripts/setup.sh installs them")
        self.ctl = tempfile.mkdtemp(prefix="vukro-shell-")
        self.socket = f"vukro-test-{os.getpid()}-{next(_pane_numbers)}"
        self.row_count = rows
        with open(os.path.join(self.ctl, "tmux.conf"), "w") as f:
            f.write("set -g status off\nset -g default-terminal screen\n")
        self._tmux(
            "-f", os.path.join(self.ctl, "tmux.conf"),
            "new-session", "-d", "-x", str(COLUMNS), "-y", str(rows), "-s", "t", "-c", workdir,
            "-e", "LC_ALL=C.UTF-8", "-e", "LANG=C.UTF-8", "-e", "PS1=$ ",
            "bash --norc --noprofile -i",
        )

    def type_line(self, line):
        self._tmux("send-keys", "-t", "t", "-l", line)
        self._tmux("send-keys", "-t", "t", "Enter")

    def start_then_echo_rc(self, command):
        """Clears the pane and types `command`, followed by `echo RC=$?`."""
        self.type_line(f"clear; {command}; echo RC=$?")

    def wait_for_rc(self, timeout=120.0):
        """Waits until the shell has written RC=<code> after the command and
        its next prompt below; gives (exit code, screen, the row RC= stands
        on)."""
        deadline = time.monotonic() + timeout
        while True:
            screen = self.screen()
            row = screen.row_of("RC=")
            if row is not None and row < len(screen.rows) and screen.text(row + 1).strip():
                code = re.match(r"RC=(\d+)", screen.text(row))
                if code:
                    return int(code.group(1)), screen, row
            if time.monotonic() > deadline:
                raise AssertionError(f"no RC= within {timeout} s\n" + screen.picture())
            time.sleep(0.05)

    def wait_for_file(self, path, timeout=60.0):
        """Waits until `path` exists and holds a whole line; gives its text."""
        deadline = time.monotonic() + timeout
        while True:
            if os.path.exists(path):
                with open(path) as f:
                    text = f.read()
                if text.endswith("\n"):
                    return text
            if time.monotonic() > deadline:
                raise AssertionError(f"{path} did not appear within {timeout} s\n"
                                     + self.screen().picture())
            time.sleep(0.05)


def _shell_quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


class TerminalTestCase(unittest.TestCase):
    """Checks shared by the terminal tests."""

    def assert_cell(self, screen, column, row, glyph, colour, why=""):
        cell = screen.cell(column, row)
        self.assertEqual(
            (cell.glyph, cell.fg, cell.bg),
            (glyph, FOREGROUND_SGR[colour], BLACK_BACKGROUND),
            f"cell ({column}, {row}) {why}\n{screen.picture()}",
        )

    def assert_cells(self, screen, column, row, text, colour, why=""):
        for i, glyph in enumerate(text):
            self.assert_cell(screen, column + i, row, glyph, colour, why)

    def assert_blank(self, screen, first, last, row, colour, why=""):
        self.assert_cells(screen, first, row, " " * (last - first + 1), colour, why)

    def check_title(self, screen, variant, shift=0):
        """Rows 1 to 9: the logo of block glyphs in light grey within its
        geometry, the version label in dark grey, everything else blank.
        `shift`: how many rows the terminal has scrolled up since; rows
        scrolled off are not checked."""
        G = LIGHT_GREY
        label = VARIANTS[variant]["label"]
        for row in range(1, 10):
            at = row - shift
            if at < 1:
                continue
            width = 0 if row == 9 else (54 if row <= 3 else 57)
            self.assert_blank(screen, 1, 10, at, G, "left of the logo")
            self.assert_blank(screen, 11 + width, COLUMNS, at, G, "right of the logo")
            if row == 9:
                continue
            first = 32 if row == 8 else 11
            glyphs = screen.text(at, first, 10 + width)
            self.assertTrue(set(glyphs) <= BLOCK_GLYPHS | {" "},
                            f"row {row}: {glyphs!r}\n{screen.picture()}")
            if row <= 7:
                self.assertTrue(set(glyphs) & BLOCK_GLYPHS, f"row {row} carries no letter")
            for column in range(first, 11 + width):
                self.assert_cell(screen, column, at, screen.cell(column, at).glyph, G, "logo")
        if 8 - shift >= 1:
            self.assert_cells(screen, 11, 8 - shift, label, DARK_GREY, "version label")

    def check_frame(self, screen, status=None, bar=None, shift=0):
        """Rows 10 to 13: the frame whole, with `status` in the status field
        and `bar` in the alphabet bar; None takes whatever text stands there
        (a bar of letters, "-" and dots)."""
        W, G = WHITE, LIGHT_GREY
        for row, pieces in ((10, TOP_EDGE), (13, BOTTOM_EDGE)):
            column = 13
            for colour, glyphs in pieces:
                self.assert_cells(screen, column, row - shift, glyphs, colour, f"frame row {row}")
                column += len(glyphs)
            self.assertEqual(column, 67)
        for row in (11, 12):
            self.assert_cell(screen, 13, row - shift, SQUARE, W, "frame side")
            self.assert_cell(screen, 66, row - shift, SQUARE, W, "frame side")
        self.assert_blank(screen, 14, 19, 11 - shift, G)
        self.assert_cell(screen, 20, 11 - shift, "[", G)
        self.assert_cell(screen, 58, 11 - shift, "]", G)
        self.assert_blank(screen, 59, 65, 11 - shift, G)
        if status is not None:
            # The status field: blanked in black on black, the text centred on
            # column 39 in light grey (this text starts at column 25 in both
            # builds, whose roundings differ for other lengths).
            start = 25
            self.assert_blank(screen, 21, start - 1, 11 - shift, BLACK, "status field")
            self.assert_cells(screen, start, 11 - shift, status, G, "status text")
            self.assert_blank(screen, start + len(status), 57, 11 - shift, BLACK, "status field")
        self.assert_blank(screen, 14, 24, 12 - shift, G)
        if bar is None:
            bar = screen.text(12 - shift, 26, 51)
            self.assertTrue(set(bar) <= BAR_GLYPHS, f"the bar: {bar!r}\n{screen.picture()}")
        self.assert_cells(screen, 25, 12 - shift, "[" + bar + "]", G, "alphabet bar")
        self.assert_blank(screen, 53, 65, 12 - shift, G)
        for row in (10, 11, 12, 13):
            self.assert_blank(screen, 1, 12, row - shift, G)
            self.assert_blank(screen, 67, COLUMNS, row - shift, G)

    def assert_terminal_restored(self, pane):
        """The terminal's modes are what they were before the program, it is
        in canonical mode with echo, the cursor shows, and text written after
        the program has the terminal's own colours."""
        self.assertEqual(pane.read_ctl("size").split(), [str(ROWS), str(COLUMNS)])
        self.assertEqual(pane.read_ctl("stty.before"), pane.read_ctl("stty.after"))
        modes = pane.read_ctl("stty.all").split()
        for mode in ("icanon", "echo", "isig", "icrnl", "ixon", "iexten"):
            self.assertIn(mode, modes, "stty -a after the program")
        screen = pane.after()
        self.assertTrue(screen.cursor_visible, "cursor hidden after the program")
        column, row = screen.cursor
        marker = [screen.cell(c, row) for c in range(column - 5, column)]
        self.assertEqual("".join(c.glyph for c in marker), "AFTER", screen.picture())
        for c in marker:
            self.assertEqual((c.fg, c.bg, c.attrs), (None, None, frozenset()), repr(c))


def make_scratch(prefix, mode=0o755):
    path = tempfile.mkdtemp(prefix=prefix)
    os.chmod(path, mode)
    return path


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data, mode=None):
    with open(path, "wb") as f:
        f.write(data)
    if mode is not None:
        os.chmod(path, mode)


def fill_all_but_a_page(directory):
    """Fills the file system `directory` lies on with a file of its own,
    then leaves one page free."""
    filler = os.open(os.path.join(directory, "fuell"), os.O_WRONLY | os.O_CREAT, 0o600)
    try:
        while os.write(filler, b"\0" * 4096) == 4096:
            pass
    except OSError:
        pass
    os.ftruncate(filler, max(os.fstat(filler).st_size - 4096, 0))
    os.close(filler)


def record_directory():
    """Where this user's runs keep the records of copies in place that did
    not end: root's in /var/lib/vukro."""
    if os.geteuid() == 0:
        return "/var/lib/vukro"
    state = os.environ.get("XDG_STATE_HOME") or os.path.expanduser("~/.local/state")
    return os.path.join(state, "vukro")


def damage_records(directory):
    """The records of this user's runs whose kept copy lies in `directory`."""
    records = record_directory()
    found = []
    for name in os.listdir(records) if os.path.isdir(records) else ():
        try:
            with open(os.path.join(records, name), "rb") as f:
                text = f.read()
        except FileNotFoundError:
            continue  # another run's, cleared meanwhile
        if text.startswith(os.path.join(directory, "").encode()):
            found.append(os.path.join(records, name))
    return found


def forget_damage_records(directory):
    """Removes what a run whose copy in place failed left in this user's
    records for kept copies in `directory` (the mark on the list itself goes
    with the list)."""
    for path in damage_records(directory):
        os.remove(path)


def leftovers(directory, list_name=None):
    """Temporary files a run left in `directory`: the two record files and,
    when `list_name` is given, any new list not yet in its place."""
    found = [n for n in os.listdir(directory) if n.startswith("vukro.$$")]
    if list_name:
        found += [n for n in os.listdir(directory) if n.startswith(".vukro-")]
    return sorted(found)


def big_list(lines, seed=1):
    """An area list of `lines` lines with many repeated tags in mixed case,
    CR LF line ends."""
    import random

    rng = random.Random(seed)
    tags = max(lines * 3 // 4, 1)
    out = []
    for i in range(lines):
        tag = f"{rng.choice('ABCDEFGHIKLMNOPRSTUWZ')}AREA{rng.randrange(tags):06d}"
        if rng.random() < 0.5:
            tag = tag.lower()
        out.append(f"{tag} Beschreibung Nummer {i}\r\n")
    return "".join(out).encode()


def sized_list():
    """A list whose sort takes a second or more: the headless run is timed
    and the list doubled until the whole run takes at least 1.5 seconds, of
    which the sort is the most."""
    import sys

    lines = 200_000
    program = exe("VUKRO_EXE")
    while True:
        data = big_list(lines)
        work = make_scratch("vukro-size-")
        try:
            write_bytes(os.path.join(work, "list.na"), data)
            code, _, err, seconds = run_headless(program, ["list.na"], work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        if code != 0:
            raise AssertionError(f"timing run failed with {code}: {err!r}")
        print(f"{lines} lines: a headless run takes {seconds:.2f} s", file=sys.stderr)
        if seconds >= 1.5 or lines >= 3_200_000:
            return data
        lines *= 2


def run_headless(program, args, cwd, timeout=120, user_prefix=()):
    """Runs a program with no terminal: a new session, standard input from
    /dev/null. Gives (exit code, stdout bytes, stderr bytes, seconds)."""
    start = time.monotonic()
    result = subprocess.run(
        list(user_prefix) + [program] + list(args),
        cwd=cwd,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        start_new_session=True,
        timeout=timeout,
    )
    return result.returncode, result.stdout, result.stderr, time.monotonic() - start


def cleaned(program, list_bytes, args=()):
    """The list after a normal headless run on a copy of it."""
    work = tempfile.mkdtemp(prefix="vukro-copy-")
    try:
        write_bytes(os.path.join(work, "list.na"), list_bytes)
        code, _, err, seconds = run_headless(program, ["list.na"] + list(args), work)
        if code != 0:
            raise AssertionError(f"a normal run failed with {code}: {err!r}")
        return read_bytes(os.path.join(work, "list.na")), seconds
    finally:
        shutil.rmtree(work, ignore_errors=True)
