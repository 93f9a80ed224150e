#!/usr/bin/env python3
"""Checks that the papers tell no stale names: every command and path that
README.md, docs/*.md and the Windows zip's README.txt name exists, and
README.txt has CR LF line ends. Also that the papers explain every text of
the error screens and of the run's last words that the code holds, and
that the manual page, as installed under /usr and under /usr/local, tells
cron's search path true for its own prefix.

What counts, and where it is looked for:
- Markdown links: the file, and the heading an anchor names.
- Commands: the lines of ```sh blocks, the command of ```crontab lines, and
  code spans of a word and its arguments (`diff a b`, `ulimit -f`). The
  command is a script of the repository (executable), a program this build
  installs, a Windows program of the zip, or a command or shell builtin of
  this machine.
- Paths, in code and prose: those below a top-level entry of the
  repository (a `*` or `<placeholder>` matches any name), build
  directories (some script must make them), installed paths under /usr or
  /usr/local or relative to the prefix (found in a scratch
  `cmake --install`), and other absolute paths (this machine's). Names of the files a user makes (`areas.na`,
  `vukro.$$$`) name nothing of ours and are left alone.

Usage: check_papers.py SOURCE_DIR BUILD_DIR
"""

import fnmatch
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

# What the Windows zip holds, and what each entry is made from.
ZIP_FILES = {
    "vukro.exe": "the vukro target",
    "vukro2.exe": "the vukro2 target",
    "README.txt": "packaging/windows/README.txt",
    "MANUAL.txt": "packaging/vukro.1.in",
    "LICENSE.txt": "LICENSE",
}
# Commands of cmd.exe and Windows that README.txt names; they cannot be
# looked up on this machine.
WINDOWS_COMMANDS = {"cd", "cmd", "cmd.exe", "copy", "del", "fc"}
# Example directories of a user's system, not of this machine, and what is
# below them.
EXAMPLE_PATHS = {"/srv/fido"}
# Paths that a run, or a user's cron line, makes when it needs them: the
# marks of copies in place and a cron job's log.
RUNTIME_PATHS = {"/var/lib/vukro", "~/.local/state/vukro", "/var/log/vukro.log"}
SHELL_WORDS = {"&&", "||", ";", "|", "(", ")"}
# The texts the program writes on its error screens and as its last words,
# where the code keeps them (a file, and the part of it, or all of it), and
# the paper that must name each: a message or note added to the code must
# be explained there too.
PROGRAM_TEXTS = [
    ("src/run/failure.cc", r"RunEnding Fail\(.*?\n}\n", "docs/error-screens.md"),
    ("src/run/refusal_notes.h", None, "docs/error-screens.md"),
    ("src/run/refusal_notes.cc", None, "docs/error-screens.md"),
    ("src/run/command_line.cc", r"FailReason\{.*?\};", "docs/error-screens.md"),
    ("src/run/failure.cc", r"RunEnding ReportUnexpected\(.*?\n}\n", "README.md"),
    ("src/run/run.cc", r"ReportUnexpected\(environment, \"[^\"]*\"\)", "README.md"),
    ("src/run/misspelt_options.cc", r"kIgnoredPrefix = .*?;", "README.md"),
]
# Cron's search path, which a crontab's command is looked up in.
CRON_PATH = ("/usr/bin", "/bin")


class Checker:
    def __init__(self, source, build, prefix):
        self.source = source
        self.build = build
        self.prefix = prefix
        self.failures = []
        self.checked = 0
        # The repository's own entries; build directories are looked up apart.
        self.top_level = {
            entry.name for entry in source.iterdir()
            if entry.name != ".git" and not entry.name.startswith("build")
        }
        self.build_dirs = self._build_dirs()

    def fail(self, paper, message):
        self.failures.append(f"{paper.relative_to(self.source)}: {message}")

    # --- What exists ---------------------------------------------------------
    def _build_dirs(self):
        """The build directories that the scripts make: `$root/build-x`."""
        names = set()
        for script in list((self.source / "scripts").glob("*.sh")) + list(
            (self.source / "bench").glob("*.sh")
        ):
            names.update(re.findall(r"\$root/(build[\w-]*)", script.read_text()))
        return names

    def repo_path_exists(self, token):
        pattern = re.sub(r"<[^>]*>", "*", token.rstrip("/"))
        if "*" in pattern:
            matches = [p for p in self.source.glob(pattern) if ".git" not in p.parts]
            return bool(matches)
        path = self.source / pattern
        return path.is_dir() if token.endswith("/") else path.exists()

    def installed(self, path):
        """`path` below /usr or /usr/local in the scratch install, or None."""
        for root in ("/usr/local/", "/usr/"):
            if path.startswith(root):
                return self.prefix / path[len(root):]
        return None

    # --- Paths -----------------------------------------------------------------
    def check_path(self, paper, token):
        """Checks one name that may be a path; returns False when it names
        nothing this check knows how to look up."""
        token = token.strip("\"'`").lstrip("(>").rstrip(",;.)")
        if not token or token.startswith(("$", "-", "http:", "https:")):
            return False
        if token in RUNTIME_PATHS:
            self.checked += 1
            return True
        if token.startswith("/"):
            if ":" in token:  # a search path such as /usr/bin:/bin
                return all(self.check_path(paper, part) for part in token.split(":"))
            self.checked += 1
            if any(token == p or token.startswith(p + "/") for p in EXAMPLE_PATHS):
                return True
            if "vukro" in token:
                target = self.installed(token)
                if target is None or not os.path.lexists(target):
                    self.fail(paper, f"{token} is not installed by cmake --install")
            elif not os.path.exists(token):
                self.fail(paper, f"{token} does not exist on this machine")
            return True
        first = token.split("/", 1)[0]
        if first in (".", ""):
            token = token[2:]
            first = token.split("/", 1)[0]
        if first in self.build_dirs or first.startswith("build"):
            self.checked += 1
            if first not in self.build_dirs:
                self.fail(paper, f"{token}: no script makes the build directory {first}/")
            self._check_version(paper, token)
            return True
        if first in self.top_level:
            self.checked += 1
            if not self.repo_path_exists(token):
                self.fail(paper, f"{token} does not exist in the repository")
            return True
        if token in ZIP_FILES:
            self.checked += 1
            return True
        if "/" in token:
            self.checked += 1
            # Relative to the prefix of an install, such as share/man/man1/.
            if not (self.prefix / token).exists():
                self.fail(paper, f"{token}: a path below nothing the repository, a build or "
                                 f"an install holds")
            return True
        return False

    def _check_version(self, paper, token):
        version = re.search(r"vukro[_-](\d+\.\d+\.\d+)[_-]", token)
        if version and version.group(1) != self.project_version():
            self.fail(paper, f"{token}: the project's version is {self.project_version()}")

    def project_version(self):
        text = (self.source / "CMakeLists.txt").read_text()
        return re.search(r"project\(vukro VERSION (\S+)", text).group(1)

    # --- Commands --------------------------------------------------------------
    def check_command_line(self, paper, line):
        try:
            words = shlex.split(line, comments=True, posix=True)
        except ValueError as error:
            self.fail(paper, f"cannot split the command line '{line}': {error}")
            return
        # Parentheses that open a subshell stick to their words.
        spaced = []
        for word in words:
            spaced.extend(w for w in re.split(r"^(\()|(\))$", word) if w)
        command = []
        for word in spaced + [";"]:
            if word in SHELL_WORDS:
                if command:
                    self.check_command(paper, command)
                command = []
            else:
                command.append(word)

    def check_command(self, paper, words):
        while words and re.match(r"^[A-Za-z_]\w*=", words[0]):
            words = words[1:]  # VAR=value before the command
        if not words:
            return
        name = words[0]
        if name == "sudo":
            # setup-build.sh uses sudo only when not run as root; so may a user.
            if os.geteuid() != 0:
                self.check_program(paper, "sudo")
            words = words[1:]
            if not words:
                return
            name = words[0]
        self.check_program(paper, name)
        for argument in words[1:]:
            if argument.startswith("-") and ":" in argument:
                continue  # -l:<dupelog>
            if "/" in argument or argument.split("/")[0] in self.top_level:
                self.check_path(paper, argument)

    def check_program(self, paper, name):
        self.checked += 1
        if name.startswith("./") or (
            "/" in name and not name.startswith("/") and name.split("/")[0] in self.top_level
        ):
            path = self.source / name
            if not (path.is_file() and os.access(path, os.X_OK)):
                self.fail(paper, f"{name} is not an executable of the repository")
        elif name.startswith("/"):
            target = self.installed(name) if "vukro" in name else pathlib.Path(name)
            if target is None or not (target.is_file() and os.access(target, os.X_OK)):
                self.fail(paper, f"the program {name} is not installed")
        elif name in ("vukro", "vukro2"):
            if not (self.build / name).is_file():
                self.fail(paper, f"the build has no program {name}")
        elif name.lower().endswith(".exe") or "\\" in name:
            base = name.replace("\\", "/").rsplit("/", 1)[-1]
            if base not in ZIP_FILES and base.lower() not in WINDOWS_COMMANDS:
                self.fail(paper, f"{name}: the Windows zip holds no {base}")
        elif name in WINDOWS_COMMANDS and paper.suffix == ".txt":
            pass
        else:
            found = subprocess.run(["bash", "-c", 'type -t "$1"', "type", name],
                                   capture_output=True, text=True).stdout.strip()
            if not found:
                self.fail(paper, f"the command {name} does not exist on this machine")

    # --- The papers ------------------------------------------------------------
    def check_markdown(self, paper):
        text = paper.read_text()
        prose = []
        fence = None
        for line in text.splitlines():
            opening = re.match(r"^```(\w*)", line)
            if opening and fence is None:
                fence = opening.group(1) or "text"
                continue
            if line.startswith("```") and fence is not None:
                fence = None
                continue
            if fence == "sh":
                self.check_command_line(paper, line)
                # What a comment says the command makes.
                comment = re.search(r"\s#\s(.*)", line)
                for word in comment.group(1).split() if comment else []:
                    if "/" in word:
                        self.check_path(paper, word)
            elif fence == "crontab":
                fields = line.split(None, 5)
                if len(fields) == 6:
                    self.check_command_line(paper, fields[5])
            elif fence is None:
                prose.append(line)
        prose_text = "\n".join(prose)
        for span in re.findall(r"`([^`\n]+)`", prose_text):
            self.check_span(paper, span)
        for target in re.findall(r"\]\(([^)\s]+)\)", prose_text):
            self.check_link(paper, target)
        # Paths below the repository's own directories, written as prose.
        stripped = re.sub(r"`[^`\n]+`|\]\([^)]*\)", "", prose_text)
        for path in re.findall(self.rooted_pattern(), stripped):
            self.check_path(paper, path)

    def rooted_pattern(self):
        dirs = sorted(e for e in self.top_level if (self.source / e).is_dir())
        alternatives = "|".join(re.escape(d) for d in dirs)
        return rf"(?<![\w./-])((?:{alternatives})/[\w./*<>-]*[\w/*>])"

    def check_span(self, paper, span):
        words = span.split()
        if len(words) > 1:
            # A word in lower case and arguments that look like arguments.
            if re.fullmatch(r"(\./)?[a-z][\w./+-]*", words[0]) and any(
                re.search(r"^-|[./=$'\"]", w) for w in words[1:]
            ):
                self.check_command_line(paper, span)
            return
        self.check_path(paper, span)

    def check_link(self, paper, target):
        if re.match(r"^[a-z]+:", target):
            return
        self.checked += 1
        file_part, _, anchor = target.partition("#")
        linked = (paper.parent / file_part).resolve() if file_part else paper
        if not linked.exists():
            self.fail(paper, f"the link {target} leads nowhere")
            return
        if anchor and linked.suffix == ".md":
            if anchor not in headings(linked):
                self.fail(paper, f"the link {target}: {linked.name} has no such heading")

    def check_windows_readme(self, paper):
        data = paper.read_bytes()
        self.checked += 1
        lines = data.split(b"\r\n")
        if not data.endswith(b"\r\n") or any(b"\n" in line or b"\r" in line for line in lines):
            self.fail(paper, "not every line ends with CR LF")
        text = data.decode("ascii", errors="replace").replace("\r\n", "\n")
        for line in text.splitlines():
            # Indented lines that begin with a program are commands.
            command = re.match(r"^ {4}(\S+)", line)
            if command and (
                command.group(1).lower().endswith(".exe")
                or command.group(1) in WINDOWS_COMMANDS
                or "\\" in command.group(1)
            ):
                self.check_windows_command(paper, line.strip())
        for name in re.findall(r"(?<![\w.\\])([\w.-]+\.(?:exe|txt))\b", text):
            self.checked += 1
            if name not in ZIP_FILES and name.lower() not in WINDOWS_COMMANDS:
                self.fail(paper, f"{name}: the Windows zip holds no such file")
        for name, origin in ZIP_FILES.items():
            if "/" in origin or origin == "LICENSE":
                self.checked += 1
                if not (self.source / origin).is_file():
                    self.fail(paper, f"{name} is made from {origin}, which is missing")

    def check_windows_command(self, paper, line):
        # cmd.exe's own quoting: the outer quotes of `cmd /c "..."` go.
        inner = re.match(r'^cmd(?:\.exe)? /c "(.*)"$', line, re.I)
        if inner:
            self.check_program(paper, "cmd")
            line = inner.group(1)
        for part in re.split(r"&&|\|\||[|&;]", line):
            words = part.split()
            if words and not words[0][0].isdigit() and words[0] not in (">>", ">"):
                self.check_program(paper, words[0])


def string_literals(code):
    """The C++ string literals of `code`, unescaped, that hold a word; the
    names of included headers are none."""
    found = []
    code = re.sub(r"^\s*#\s*include.*$", "", code, flags=re.M)
    for literal in re.findall(r'"((?:[^"\\\n]|\\.)*)"', code):
        text = re.sub(r"\\(.)", r"\1", literal)
        if len(text) >= 4 and re.search(r"[A-Za-z]", text):
            found.append(text)
    return found


def check_program_texts(source):
    """Every text of PROGRAM_TEXTS is in its paper (blanks and line breaks
    count as one space). Returns the failures and the number checked."""
    failures = []
    checked = 0
    for name, part, paper in PROGRAM_TEXTS:
        code = (source / name).read_text()
        regions = re.findall(part, code, re.S) if part else [code]
        texts = [t for region in regions for t in string_literals(region)]
        if not texts:
            failures.append(f"{name}: no texts found where the check looks for them ({part}); "
                            f"update PROGRAM_TEXTS")
            continue
        paper_text = " ".join((source / paper).read_text().split())
        for text in texts:
            checked += 1
            if " ".join(text.split()) not in paper_text:
                failures.append(f"{paper}: does not explain \"{text}\" ({name})")
    return failures, checked


def roff_text(page):
    """The words of a manual page's roff source, without its requests' names
    and font escapes, as one line."""
    words = []
    for line in page.splitlines():
        if line.startswith(".\\\""):
            continue
        if line.startswith("."):
            line = line.split(None, 1)[1] if " " in line else ""
            line = line.replace('"', "")
        line = re.sub(r"\\f[BIRP]|\\c|\\%|\\&", "", line)
        line = line.replace("\\-", "-").replace("\\(dq", '"').replace("\\(aq", "'")
        words.append(line)
    return " ".join(" ".join(words).split())


def check_cron_path_claims(page, bindir):
    """The sentences of `page` (installed with its programs in `bindir`)
    that say a search path does not hold `bindir`: false when cron's does."""
    failures = []
    if bindir not in CRON_PATH:
        return failures
    for sentence in re.split(r"(?<=[.:;])\s+", roff_text(page)):
        if ("search path" in sentence and re.search(rf"{re.escape(bindir)}(?![\w/])", sentence)
                and re.search(r"\b(not|lacks|without)\b", sentence)):
            failures.append(f"the manual page installed in {bindir} says its search path may "
                            f"lack it, which cron's holds: \"{sentence}\"")
    return failures


def check_manual_page_prefixes(build, scratch):
    """Installs into a scratch root under /usr and /usr/local (DESTDIR) and
    checks each manual page's words about the search path. Returns the
    failures and the number of pages checked."""
    failures = []
    for prefix in ("/usr", "/usr/local"):
        root = pathlib.Path(scratch) / ("root" + prefix.replace("/", "-"))
        installing = subprocess.run(
            [os.environ.get("CMAKE_COMMAND", "cmake"), "--install", str(build), "--prefix", prefix],
            capture_output=True, text=True, env=dict(os.environ, DESTDIR=str(root)))
        if installing.returncode != 0:
            failures.append(f"cmake --install with DESTDIR and --prefix {prefix} fails:\n"
                            f"{installing.stderr}")
            continue
        page_path = root / prefix.lstrip("/") / "share/man/man1/vukro.1.gz"
        page = subprocess.run(["gzip", "-dc", str(page_path)], capture_output=True,
                              text=True).stdout
        if f"{prefix}/bin/vukro" not in page:
            failures.append(f"the manual page installed under {prefix} does not name "
                            f"{prefix}/bin/vukro")
        failures.extend(check_cron_path_claims(page, f"{prefix}/bin"))
    return failures, 2


def headings(page):
    slugs = set()
    for line in page.read_text().splitlines():
        heading = re.match(r"^#+\s+(.*)", line)
        if heading:
            slug = re.sub(r"[^\w\- ]", "", heading.group(1).strip().lower())
            slugs.add(slug.replace(" ", "-"))
    return slugs


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    source = pathlib.Path(sys.argv[1]).resolve()
    build = pathlib.Path(sys.argv[2]).resolve()
    with tempfile.TemporaryDirectory() as scratch:
        prefix = pathlib.Path(scratch) / "prefix"
        installing = subprocess.run(
            [os.environ.get("CMAKE_COMMAND", "cmake"), "--install", str(build), "--prefix",
             str(prefix)],
            capture_output=True, text=True)
        if installing.returncode != 0:
            sys.exit(f"cmake --install into a scratch prefix fails:\n{installing.stderr}")
        checker = Checker(source, build, prefix)
        papers = [source / "README.md"] + sorted((source / "docs").glob("*.md"))
        for paper in papers:
            checker.check_markdown(paper)
        checker.check_windows_readme(source / "packaging" / "windows" / "README.txt")
        failures, checked = check_manual_page_prefixes(build, scratch)
        checker.failures.extend(f"packaging/vukro.1.in: {f}" for f in failures)
        checker.checked += checked

    failures, checked = check_program_texts(source)
    checker.failures.extend(failures)
    checker.checked += checked

    # CI runs the README's test command.
    ci = (source / ".ci" / "run").read_text()
    readme = (source / "README.md").read_text()
    if "./scripts/test.sh" not in readme or not re.search(r"^\./scripts/test\.sh$", ci, re.M):
        checker.failures.append(".ci/run does not run the README's test command ./scripts/test.sh")

    for failure in checker.failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    print(f"papers: {checker.checked} names checked in {len(papers) + 1} papers, "
          f"{len(checker.failures)} wrong")
    return 1 if checker.failures else 0


if __name__ == "__main__":
    sys.exit(main())
