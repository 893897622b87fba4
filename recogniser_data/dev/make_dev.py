#!/usr/bin/env python3
"""Converts the hand-annotated documents of ner-dev2.txt into ner-dev2.jsonl,
in the format of the shared development set (code point offsets, end
exclusive, type, surface, required).

"=== kind" opens a document; [[surface|TYPE]] marks a required span and
[[surface|TYPE?]] an optional one; lines starting with "#" before the first
document are comments. Usage: make_dev.py [SOURCE [TARGET]]"""
import json
import os
import re
import sys

MARK = re.compile(r"\[\[(.+?)\|(PERSON|COMPANY|ADDRESS|DATE|PHONE|EMAIL|IBAN|ACCOUNT|ID|CASE_ID)(\??)\]\]", re.S)


def parse(raw):
    parts, ents, n, pos = [], [], 0, 0
    for m in MARK.finditer(raw):
        plain = raw[pos:m.start()]
        parts.append(plain)
        n += len(plain)
        surface = m.group(1)
        ents.append({"start": n, "end": n + len(surface), "type": m.group(2), "surface": surface,
                     "required": m.group(3) != "?"})
        parts.append(surface)
        n += len(surface)
        pos = m.end()
    parts.append(raw[pos:])
    text = "".join(parts)
    if "[[" in text or "]]" in text:
        raise ValueError(f"unbalanced mark near: {text[text.find('[['):][:60]!r}")
    return text, ents


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    src = argv[1] if len(argv) > 1 else os.path.join(here, "ner-dev2.txt")
    dst = argv[2] if len(argv) > 2 else os.path.join(here, "ner-dev2.jsonl")
    with open(src, encoding="utf-8") as f:
        blocks = re.split(r"^=== (.+)\n", f.read(), flags=re.M)
    # Document ids take the set's name: ner-dev3.txt gives dev3-001, ...
    prefix = os.path.splitext(os.path.basename(src))[0].removeprefix("ner-")
    docs = []
    for k in range(1, len(blocks), 2):
        text, ents = parse(blocks[k + 1].rstrip("\n") + "\n")
        docs.append({"id": f"{prefix}-{len(docs) + 1:03d}", "kind": blocks[k].strip(), "text": text,
                     "entities": ents})
    with open(dst, "w", encoding="utf-8", newline="\n") as f:
        for d in docs:
            f.write(json.dumps(d, ensure_ascii=False) + "\n")
    print(f"make_dev: {len(docs)} documents, {sum(len(d['entities']) for d in docs)} spans")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
