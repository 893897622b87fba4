#!/usr/bin/env python3
"""False hits on real German prose: posts text in which nothing is a person,
company or address to a running daemon's POST /detect and counts the
PERSON, COMPANY and ADDRESS hits per 10,000 characters.

With --pattern-types it counts the types of the pattern rows instead (DATE,
PHONE, ID, ACCOUNT, IBAN, CASE_ID). The catalogs hold few real dates or
numbers of these kinds, so most such hits are false; --baseline URL counts
only the hits that a second daemon (e.g. one with the nine fixed patterns
alone) does not give at the same place with the same type, which measures
what a pattern table adds (run with ZELVAR_PATTERNS=extended against one
without it).

The text comes from message catalogs that the model is NOT trained on (see
CHECK_CATALOGS; the training catalogs are listed in build_model), so the
figure measures German the model has never seen. Any other UTF-8 file of
entity-free prose can be given with --file.

Usage: check_real_prose.py --url http://127.0.0.1:8765 [--catalogs A,B] [--file F]
                           [--show N] [--chunk CHARS]
                           [--pattern-types [--baseline http://127.0.0.1:8766]]
"""
import argparse
import collections
import json
import os
import sys
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from real_text import clean_lines, read_mo  # noqa: E402

# Catalogs of packages whose texts the model never sees in training.
CHECK_CATALOGS = ("postgres-15,psql-15,pg_dump-15,initdb-15,pg_upgrade-15,procps-ng,wget,shadow,systemd,"
                  "mit-krb5,appstream,gsettings-desktop-schemas,PackageKit,gtk20,net-tools,psmisc,adduser,"
                  "avahi,shared-mime-info,xkeyboard-config")
TYPES = ("PERSON", "COMPANY", "ADDRESS")
PATTERN_TYPES = ("DATE", "PHONE", "ID", "ACCOUNT", "IBAN", "CASE_ID")


def detect(url, text):
    body = json.dumps({"text": text}, ensure_ascii=False).encode("utf-8")
    req = urllib.request.Request(url.rstrip("/") + "/detect", data=body, method="POST",
                                 headers={"Content-Type": "application/json; charset=utf-8",
                                          "X-Zelvar-Origin": "web"})
    with urllib.request.urlopen(req, timeout=120) as resp:
        return json.loads(resp.read().decode("utf-8"))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--url", required=True)
    ap.add_argument("--catalogs", default=CHECK_CATALOGS)
    ap.add_argument("--locale-dir", default="/usr/share/locale/de/LC_MESSAGES")
    ap.add_argument("--file", help="entity-free UTF-8 prose instead of the catalogs")
    ap.add_argument("--chunk", type=int, default=4000, help="characters per request")
    ap.add_argument("--show", type=int, default=0, help="print N example hits per type")
    ap.add_argument("--pattern-types", action="store_true",
                    help="count DATE, PHONE, ID, ACCOUNT, IBAN and CASE_ID hits instead")
    ap.add_argument("--baseline", help="count only hits that this daemon does not give too")
    args = ap.parse_args()
    types = PATTERN_TYPES if args.pattern_types else TYPES
    lines = []
    if args.file:
        with open(args.file, encoding="utf-8") as f:
            lines = [s.rstrip("\n") for s in f if s.strip()]
    else:
        seen = set()
        for name in args.catalogs.split(","):
            path = os.path.join(args.locale_dir, name + ".mo")
            if not os.path.exists(path):
                print(f"check_real_prose: {name}.mo not installed, skipped", file=sys.stderr)
                continue
            for message in read_mo(path):
                for line in clean_lines(message, set()):
                    if line not in seen:
                        seen.add(line)
                        lines.append(line)
    chunks, cur = [], ""
    for line in lines:
        if cur and len(cur) + len(line) + 1 > args.chunk:
            chunks.append(cur)
            cur = ""
        cur += line + "\n"
    if cur:
        chunks.append(cur)
    chars = sum(len(c) for c in chunks)
    hits = collections.Counter()
    confirmed = collections.Counter()
    examples = collections.defaultdict(list)
    for text in chunks:
        known = set()
        if args.baseline:
            for ent in detect(args.baseline, text).get("entities", []):
                for occ in ent.get("occurrences") or []:
                    known.add((ent.get("type"), occ.get("start"), occ.get("end")))
        for ent in detect(args.url, text).get("entities", []):
            t = ent.get("type")
            if t not in types:
                continue
            occs = [o for o in ent.get("occurrences") or []
                    if (t, o.get("start"), o.get("end")) not in known]
            n = len(occs)
            hits[t] += n
            if ent.get("status") == "confirmed":
                confirmed[t] += n
            for o in occs:
                if len(examples[t]) >= args.show:
                    break
                # The surface with a little of its line, to see what cued it.
                line_start = text.rfind("\n", 0, o["start"]) + 1
                before = text[max(line_start, o["start"] - 30):o["start"]]
                examples[t].append(f"{before}[{text[o['start']:o['end']]}]")
    per10k = lambda n: 10000.0 * n / chars if chars else 0.0
    print(f"{chars} characters in {len(chunks)} requests")
    print("type     hits  per 10k  confirmed  per 10k")
    for t in types + ("ALL",):
        h = sum(hits.values()) if t == "ALL" else hits[t]
        c = sum(confirmed.values()) if t == "ALL" else confirmed[t]
        print(f"{t:<8} {h:>5} {per10k(h):8.2f} {c:>10} {per10k(c):8.2f}")
    for t in types:
        if examples[t]:
            print(f"{t}: " + " | ".join(examples[t]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
