#!/usr/bin/env python3
"""Converts the hand-annotated sentences of handwritten.txt into
handwritten.jsonl (the format of the training corpus).

handwritten.txt holds records separated by lines of "---"; inside a record,
{{text|LABEL}} marks an entity (LABEL one of PER, ORG, LOC), everything else
is plain text, line breaks included; lines starting with "#" are comments.
Usage: make_handwritten.py [SOURCE [TARGET]]"""
import json
import os
import re
import sys

MARK = re.compile(r"\{\{(.+?)\|(PER|ORG|LOC)\}\}", re.S)


def parse_record(raw):
    text_parts = []
    ents = []
    n = 0
    pos = 0
    for m in MARK.finditer(raw):
        plain = raw[pos:m.start()]
        text_parts.append(plain)
        n += len(plain)
        surface = m.group(1)
        ents.append({"start": n, "end": n + len(surface), "label": m.group(2)})
        text_parts.append(surface)
        n += len(surface)
        pos = m.end()
    text_parts.append(raw[pos:])
    text = "".join(text_parts)
    if "{{" in text or "}}" in text:
        raise ValueError(f"unbalanced mark in: {raw[:80]!r}")
    return text, ents


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    src = argv[1] if len(argv) > 1 else os.path.join(here, "handwritten.txt")
    dst = argv[2] if len(argv) > 2 else os.path.join(here, "handwritten.jsonl")
    with open(src, encoding="utf-8") as f:
        lines = [l for l in f.read().split("\n") if not l.startswith("#")]
    records = "\n".join(lines).split("\n---\n")
    out = []
    for i, raw in enumerate(records):
        raw = raw.strip("\n")
        if not raw.strip():
            continue
        text, ents = parse_record(raw)
        out.append({"id": f"hand-{i + 1:04d}", "text": text, "entities": ents})
    with open(dst, "w", encoding="utf-8", newline="\n") as f:
        for d in out:
            f.write(json.dumps(d, ensure_ascii=False, separators=(",", ":")) + "\n")
    print(f"make_handwritten: {len(out)} records, {sum(len(d['entities']) for d in out)} entities")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
