#!/usr/bin/env python3
"""Times vukro against the same job done with coreutils sort and awk
(peer.sh) on generated area lists, after checking that both write the same
bytes. Runs interleave, headless; prints medians, the ratio and vukro's peak
resident memory, and can rewrite the table in docs/performance.md."""
import argparse
import os
import pathlib
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
SIZES = [1000, 5000, 20000, 65536, 200000, 1000000]


def timed(argv, cwd):
    """Runs argv headless in cwd under /usr/bin/time (a small process, so that
    the peak it reports is the program's own and not this script's); returns
    (wall seconds, peak RSS in KiB)."""
    report = pathlib.Path(cwd) / "time.out"
    with open(os.devnull, "rb") as null_in, open(os.devnull, "wb") as null_out:
        start = time.perf_counter()
        code = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", str(report)] + argv, cwd=cwd,
                               stdin=null_in, stdout=null_out, stderr=null_out)
        wall = time.perf_counter() - start
    if code != 0:
        sys.exit(f"{argv[0]} failed with exit code {code} in {cwd}")
    return wall, int(report.read_text().split()[-1])


def machine(work):
    cpu = "unknown CPU"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    fs = subprocess.run(["df", "--output=fstype", str(work)], capture_output=True,
                        text=True).stdout.split()[-1:] or ["unknown"]
    return f"{os.cpu_count()} CPUs ({cpu}), Linux {platform.release()}, files on {fs[0]}"


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--vukro", required=True, help="the vukro executable")
    parser.add_argument("--work", required=True, help="directory for the lists (a real disk)")
    parser.add_argument("--sizes", type=int, nargs="+", default=SIZES)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--readme", nargs="?", const=str(HERE.parent / "docs" / "performance.md"),
                        help="rewrite the table between the perf markers of this file "
                        "(default: docs/performance.md)")
    args = parser.parse_args()

    work = pathlib.Path(args.work).resolve()
    work.mkdir(parents=True, exist_ok=True)
    vukro = str(pathlib.Path(args.vukro).resolve())
    peer = str(HERE / "peer.sh")
    rows = []
    for size in args.sizes:
        source = work / f"list-{size}-{args.seed}.na"
        if not source.exists():
            with open(source, "wb") as out:
                subprocess.run([sys.executable, str(HERE / "gen_list.py"), str(size),
                                str(args.seed)], stdout=out, check=True)
        ours, theirs = work / "ours.na", work / "peer.na"

        def run_ours():
            shutil.copyfile(source, ours)
            return timed([vukro, ours.name], work)

        def run_peer():
            return timed(["sh", peer, source.name, theirs.name], work)

        run_ours()
        run_peer()
        if ours.read_bytes() != theirs.read_bytes():
            sys.exit(f"{size} lines: vukro and the peer disagree ({ours} vs {theirs})")
        our_times, peer_times, rss = [], [], 0
        for _ in range(args.runs):
            wall, kib = run_ours()
            our_times.append(wall)
            rss = max(rss, kib)
            peer_times.append(run_peer()[0])
        mine, peers = statistics.median(our_times), statistics.median(peer_times)
        rows.append((size, mine, peers, mine / peers, rss))
        print(f"{size:>7} lines: vukro {mine:.3f} s, peer {peers:.3f} s, "
              f"ratio {mine / peers:.2f}, vukro peak RSS {rss / 1024:.1f} MB", flush=True)

    table = ["| Lines | vukro (median) | coreutils peer (median) | vukro / peer | vukro peak RSS |",
             "|---:|---:|---:|---:|---:|"]
    for size, mine, peers, ratio, rss in rows:
        table.append(f"| {size:,} | {mine:.3f} s | {peers:.3f} s | {ratio:.2f} | "
                     f"{rss / 1024:.1f} MB |")
    table.append("")
    table.append(f"Measured on {machine(work)}; {args.runs} interleaved runs per size, "
                 f"seed {args.seed}.")
    text = "\n".join(table)
    print()
    print(text)
    if args.readme:
        readme = pathlib.Path(args.readme)
        old = readme.read_text()
        new, count = re.subn(r"(<!-- perf:begin -->\n).*?(<!-- perf:end -->)",
                             lambda m: m.group(1) + text + "\n" + m.group(2), old, flags=re.S)
        if count != 1:
            sys.exit(f"{readme}: no perf markers")
        readme.write_text(new)


if __name__ == "__main__":
    main()
