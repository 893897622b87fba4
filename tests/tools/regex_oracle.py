#!/usr/bin/env python3
"""Reference matcher for the detection pattern pack.

Python's re module on str patterns matches by exactly the semantics the
daemon promises (code point offsets, Unicode \\d, \\w without combining marks,
the 29-code-point \\s, \\b by that \\w, leftmost-first backtracking), so the
tests compare the daemon's engine against this script.

Usage:
  regex_oracle.py patterns          print the nine rows as JSON lines
  regex_oracle.py match < texts     texts: one JSON string per line; prints one
                                    JSON list of [row, start, end] per line
  regex_oracle.py bench FILE [N]    time the nine rows over FILE (UTF-8), best
                                    of N runs by CPU time; prints MB/s and
                                    the hit count
"""
import json
import re
import sys
import time

# name, pattern, type, confidence; \xa0 is the no-break space itself.
ROWS = [
    ("_IBAN", "\\b[A-Z]{2}\\d{2}(?:[ \xa0]?\\d{2,4}){3,7}\\b", "IBAN", 0.99),
    ("_EMAIL", "[\\w.+-]+@[\\w-]+(?:\\.[\\w-]+)+", "EMAIL", 0.99),
    ("_ISIN", "\\b[A-Z]{2}[A-Z0-9]{9}\\d\\b", "ID", 0.95),
    ("_CASE_ID", "\\b\\d{1,3}\\s+[A-Z][A-Za-z]?\\s+\\d+/\\d{2,4}\\b", "CASE_ID", 0.93),
    ("_HRB", "\\bHR[ABCD]?\\s+\\d{1,7}\\b", "ID", 0.92),
    ("_EIN", "\\b\\d{2}-\\d{7}\\b", "ID", 0.9),
    ("_ACCOUNT", "\\b\\d{3,5}-\\d{2,4}-\\d{2,4}\\b", "ACCOUNT", 0.88),
    ("_PHONE", "(?:\\+\\d{1,3}|\\b0\\d{1,4})(?:[ \xa0\\-\\(\\)]?\\d){6,12}\\b", "PHONE", 0.85),
    ("_DATE_DE", "\\b(?:[0-2]?\\d|3[01])\\.(?:0?\\d|1[0-2])\\.\\d{4}\\b", "DATE", 0.92),
]
COMPILED = [re.compile(p) for _, p, _, _ in ROWS]


def hits(text):
    out = []
    for row, rx in enumerate(COMPILED):
        for m in rx.finditer(text):
            out.append([row, m.start(), m.end()])
    return out


def main(argv):
    mode = argv[1] if len(argv) > 1 else "match"
    if mode == "patterns":
        for name, pattern, typ, conf in ROWS:
            print(json.dumps([name, pattern, typ, conf]))
    elif mode == "match":
        out = sys.stdout
        for line in sys.stdin:
            out.write(json.dumps(hits(json.loads(line))) + "\n")
    elif mode == "bench":
        with open(argv[2], encoding="utf-8") as f:
            text = f.read()
        runs = int(argv[3]) if len(argv) > 3 else 3
        size = len(text.encode("utf-8"))
        best = None
        count = 0
        for _ in range(runs):
            # CPU time, so that other load on the machine does not count.
            t0 = time.process_time()
            count = sum(1 for rx in COMPILED for _ in rx.finditer(text))
            dt = time.process_time() - t0
            best = dt if best is None or dt < best else best
        print(json.dumps({"mb_per_s": size / 1e6 / best, "cpu_seconds": best, "hits": count}))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main(sys.argv)
