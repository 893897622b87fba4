#!/usr/bin/env python3
"""Checks training corpus files (JSON Lines) for the recogniser: every
document has an id, a text and entities with code point offsets inside the
text, end exclusive, sorted, non-overlapping, labels PER/ORG/LOC, no
whitespace or trailing , ; : at either end of a span.
Usage: validate_corpus.py FILE [FILE ...]; exit status 1 on any error."""
import json
import sys

LABELS = {"PER", "ORG", "LOC"}


def check_doc(doc):
    """Returns the list of problems of one parsed document."""
    errors = []
    if not isinstance(doc, dict):
        return ["not a JSON object"]
    text = doc.get("text")
    ents = doc.get("entities")
    if not isinstance(doc.get("id"), str) or not doc.get("id"):
        errors.append("missing id")
    if not isinstance(text, str):
        return errors + ["missing text"]
    if not isinstance(ents, list):
        return errors + ["missing entities"]
    prev_end = 0
    for i, e in enumerate(ents):
        where = f"entity {i}"
        if not isinstance(e, dict):
            errors.append(f"{where}: not an object")
            continue
        s, t, label = e.get("start"), e.get("end"), e.get("label")
        if type(s) is not int or type(t) is not int:
            errors.append(f"{where}: start/end not integers")
            continue
        if label not in LABELS:
            errors.append(f"{where}: label {label!r} not one of {sorted(LABELS)}")
        if not 0 <= s < t <= len(text):
            errors.append(f"{where}: offsets [{s}, {t}) outside the text of {len(text)} code points")
            continue
        if s < prev_end:
            errors.append(f"{where}: [{s}, {t}) overlaps or precedes the previous span")
        prev_end = max(prev_end, t)
        surface = text[s:t]
        if surface != surface.strip():
            errors.append(f"{where}: {surface!r} has whitespace at an end")
        if surface[-1] in ",;:":
            errors.append(f"{where}: {surface!r} ends with punctuation")
        if "surface" in e and e["surface"] != surface:
            errors.append(f"{where}: surface {e['surface']!r} differs from text {surface!r}")
    return errors


def check_file(path):
    """Prints the problems of one file to stderr; returns their number."""
    count = 0
    docs = 0
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            if not line.strip():
                continue
            docs += 1
            try:
                doc = json.loads(line)
            except json.JSONDecodeError as e:
                errs = [f"bad JSON: {e}"]
            else:
                errs = check_doc(doc)
            for err in errs:
                print(f"{path}:{n}: {err}", file=sys.stderr)
            count += len(errs)
    if docs == 0:
        print(f"{path}: no documents", file=sys.stderr)
        count += 1
    return count


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    total = 0
    for path in argv[1:]:
        try:
            total += check_file(path)
        except OSError as e:
            print(f"{path}: {e}", file=sys.stderr)
            total += 1
    return 1 if total else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
