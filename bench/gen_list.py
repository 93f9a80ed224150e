#!/usr/bin/env python3
"""Writes a seeded, realistic echomail area list: NET.TOPIC / NET_TOPIC tags
in mixed letter case, about 15% of the lines repeat an earlier tag in another
case, a few words of description, CR LF line ends, in shuffled order."""
import random
import sys

NETS = ["FIDO", "DE", "AT", "CH", "NET", "Z2", "OS2", "DOS", "UNIX", "AMIGA", "ATARI",
        "BBS", "HAM", "SYSOP", "REGION", "ECHO", "INTL", "EURO", "NL", "UK", "FR",
        "IT", "SE", "FI", "DK", "NO", "PL", "CZ", "HU", "RU", "US", "CA", "AU", "NZ"]
WORDS = ["pascal", "modems", "news", "help", "chat", "retro", "games", "ansi", "art",
         "radio", "linux", "coding", "c", "asm", "basic", "music", "films", "books",
         "cars", "bikes", "food", "beer", "wine", "politik", "talk", "sale", "ads",
         "tech", "hardware", "software", "dev", "net", "mail", "admin", "nodes",
         "points", "list", "files", "fido", "tools", "humor", "sport", "fussball",
         "science", "math", "history", "travel", "photo", "weather", "jobs"]
DESC = ["Die", "Alles", "ueber", "fuer", "und", "Mailbox", "Programmierung",
        "Hilfe", "Diskussion", "Nachrichten", "Software", "Hardware", "regional",
        "international", "Fragen", "Antworten", "Tipps", "Tricks", "Anfaenger",
        "Profis", "Technik", "Plauderei", "woechentlich", "Echo", "Netz"]


def cased(tag, rng, avoid=None):
    styles = [tag.upper(), tag.lower(), tag.capitalize(),
              "".join(c.upper() if rng.random() < 0.5 else c.lower() for c in tag)]
    choices = [s for s in styles if s != avoid] or styles
    return rng.choice(choices)


def main():
    count, seed = int(sys.argv[1]), int(sys.argv[2])
    rng = random.Random(seed)
    tags, seen = [], set()
    unique = count - count * 15 // 100
    while len(tags) < unique:
        sep = rng.choice("._")
        parts = [rng.choice(NETS)] + [rng.choice(WORDS) for _ in range(rng.randint(1, 3))]
        if rng.random() < 0.3:
            parts[-1] += str(rng.randint(1, 999))
        tag = sep.join(parts)
        if tag.upper() not in seen:
            seen.add(tag.upper())
            tags.append(tag)
    lines = []
    for tag in tags:
        lines.append(cased(tag, rng))
    for _ in range(count - unique):
        lines.append(cased(rng.choice(tags), rng, avoid=None))
    rng.shuffle(lines)
    out = []
    for tag in lines:
        desc = " ".join(rng.choice(DESC) for _ in range(rng.randint(1, 6)))
        out.append(tag + " " * rng.randint(1, 3) + desc)
    sys.stdout.buffer.write(("\r\n".join(out) + "\r\n").encode("ascii"))


if __name__ == "__main__":
    main()
