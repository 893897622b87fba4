#!/usr/bin/env python3
"""Real German running text from the message catalogs that Debian packages
install, as documents in which nothing is an entity.

The generated corpus teaches the tagger the words of its templates only; the
catalogs show it how ordinary German (capitalised nouns, compounds, acronyms,
product names, sentence starts) looks where there is no name at all.

Usage: real_text.py --catalogs NAME[,NAME...] --out FILE [--given FILE]
                    [--locale-dir DIR] [--seed N] [--plain]
Reads DIR/NAME.mo (default DIR /usr/share/locale/de/LC_MESSAGES); a missing
catalog is skipped with a note. Writes JSON Lines documents without entities
(--plain: one cleaned message line per output line instead). Header entries
are dropped (they name translators), and so are lines that look like credits
or carry addresses, URLs or a given name followed by a capitalised word.
The same inputs give the same bytes.
"""
import argparse
import json
import os
import random
import re
import struct
import sys

FORMAT = re.compile(r"%(?:\d+\$)?[-+ #0']*(?:\d+|\*)?(?:\.(?:\d+|\*))?(?:hh|h|ll|l|L|q|j|z|t|I64|I32)?"
                    r"[diouxXeEfFgGaAcspn%]|%<[A-Za-z0-9_]+>|\{[A-Za-z0-9_:.]*\}|\$\{?[A-Za-z_]+\}?")
CREDITS = re.compile(r"@|https?:|www\.|://|©|\(C\)|[Cc]opyright|[Üü]bersetz|[Tt]ranslat|Autor|"
                     r"[Gg]eschrieben von|[Ww]ritten by|[Ff]ehlerberichte|[Mm]elden Sie|<[^>]*>")
WORD = re.compile(r"[^\W\d_][\w\-]*")


def read_mo(path):
    """The translated strings of a .mo file, header entry left out."""
    with open(path, "rb") as f:
        data = f.read()
    magic = struct.unpack("<I", data[:4])[0]
    endian = "<" if magic == 0x950412DE else ">"
    _, count, orig_at, trans_at = struct.unpack(endian + "4I", data[4:20])
    out = []
    for i in range(count):
        olen, ooff = struct.unpack(endian + "2I", data[orig_at + 8 * i:orig_at + 8 * i + 8])
        tlen, toff = struct.unpack(endian + "2I", data[trans_at + 8 * i:trans_at + 8 * i + 8])
        if olen == 0:
            continue  # the header: translators' names and addresses
        for form in data[toff:toff + tlen].split(b"\0"):
            out.append(form.decode("utf-8", "replace"))
    return out


def clean_lines(message, given):
    for line in message.split("\n"):
        if CREDITS.search(line):
            continue
        line = FORMAT.sub("", line).replace("\t", " ").replace("_", "").replace("&", "")
        line = re.sub(r"\s+", " ", line).strip()
        words = WORD.findall(line)
        if len(words) < 3 or sum(len(w) for w in words) < 0.6 * len(line):
            continue
        if any(w in given and k + 1 < len(words) and words[k + 1][:1].isupper()
               for k, w in enumerate(words)):
            continue
        yield line


def upper_keep_length(s):
    return "".join(c.upper() if len(c.upper()) == 1 else c for c in s)


def documents(lines, rng, prefix):
    """Groups lines into documents: lines and small paragraphs, now and then
    a heading in capitals."""
    docs = []
    i = 0
    while i < len(lines):
        n = rng.randint(8, 30)
        chunk = lines[i:i + n]
        i += n
        parts = []
        k = 0
        while k < len(chunk):
            if rng.random() < 0.3:
                m = rng.randint(2, 4)
                parts.append(" ".join(s if s[-1:] in ".!?:" else s + "." for s in chunk[k:k + m]))
                k += m
            else:
                line = chunk[k]
                if rng.random() < 0.05:
                    line = upper_keep_length(line)
                parts.append(line)
                k += 1
        text = "".join(p + ("\n\n" if rng.random() < 0.25 else "\n") for p in parts).rstrip("\n")
        docs.append({"id": f"{prefix}-{len(docs):05d}", "text": text, "entities": []})
    return docs


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--catalogs", required=True, help="comma-separated catalog names")
    ap.add_argument("--out", required=True)
    ap.add_argument("--given", help="given-name lexicon; lines naming people are dropped")
    ap.add_argument("--locale-dir", default="/usr/share/locale/de/LC_MESSAGES")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--plain", action="store_true", help="write cleaned lines, not documents")
    args = ap.parse_args()
    given = set()
    if args.given:
        with open(args.given, encoding="utf-8") as f:
            given = {w.strip() for w in f if w.strip() and not w.startswith("#")}
    lines, seen = [], set()
    for name in [c for c in args.catalogs.split(",") if c]:
        path = os.path.join(args.locale_dir, name + ".mo")
        if not os.path.exists(path):
            print(f"real_text: {name}.mo not installed, skipped", file=sys.stderr)
            continue
        for message in read_mo(path):
            for line in clean_lines(message, given):
                if line not in seen:
                    seen.add(line)
                    lines.append(line)
    rng = random.Random(args.seed)
    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        if args.plain:
            for line in lines:
                f.write(line + "\n")
        else:
            rng.shuffle(lines)
            docs = documents(lines, rng, "real")
            for d in docs:
                f.write(json.dumps(d, ensure_ascii=False, separators=(",", ":")) + "\n")
    print(f"real_text: {len(lines)} lines, {sum(len(s) for s in lines)} characters", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
