#!/usr/bin/env python3
"""Generates the recogniser's training corpus: German legal and financial
documents built from templates and the lexicons, annotated with PER, ORG and
LOC spans (code point offsets, end exclusive).

Usage: generate_corpus.py --lexicons DIR --out DIR [--docs N] [--heldout N] [--seed N]
Writes DIR/train.jsonl and DIR/heldout.jsonl (a disjoint sample drawn with
another seed, for checks of one's own). The same arguments give the same bytes.
"""
import argparse
import json
import os
import random
import sys

from corpus_parts import Gen, load_lexicons
from corpus_documents import DOCUMENT_KINDS, ctx_of
from corpus_sentences import bare_firm_paragraph


def generate(lex, seed, count, prefix):
    gen = Gen(lex, seed)
    docs = []
    kinds = [k for k, _, _ in DOCUMENT_KINDS]
    weights = [w for _, w, _ in DOCUMENT_KINDS]
    builders = {k: b for k, _, b in DOCUMENT_KINDS}
    for i in range(count):
        kind = gen.r.choices(kinds, weights)[0]
        doc = gen.new_doc()
        builders[kind](gen, doc)
        docs.append(doc.to_json(f"{prefix}-{i:05d}", kind))
    return docs


def bare_firm_docs(lex, seed, count, prefix):
    """Short notes that name firms without a legal form. A generator of their
    own keeps the draws of the other documents unchanged."""
    gen = Gen(lex, seed)
    docs = []
    for i in range(count):
        doc = gen.new_doc()
        bare_firm_paragraph(gen, doc, ctx_of(gen), gen.r.randint(3, 6))
        docs.append(doc.to_json(f"{prefix}-{i:05d}", "firm-note"))
    return docs


def upper_keep_length(s):
    return "".join(c.upper() if len(c.upper()) == 1 else c for c in s)


def title_keep_length(s):
    out, start = [], True
    for c in s:
        out.append(c.upper() if start and c.isalpha() and len(c.upper()) == 1 else c)
        start = not c.isalnum() and c not in "'’"
    return "".join(out)


def casing_variants(docs, seed):
    """Copies of some documents with their letterhead block or the whole text
    in capitals or title case, as letterheads, signs and headings are written
    (offsets stay: only case changes that keep the length are made)."""
    rng = random.Random(seed)
    out = []
    for d in docs:
        r = rng.random()
        if r >= 0.08:
            continue
        text = d["text"]
        head = text.find("\n\n")
        head = len(text) if head < 0 else head
        if r < 0.04:
            text = upper_keep_length(text[:head]) + text[head:]
        elif r < 0.06:
            text = upper_keep_length(text)
        else:
            text = title_keep_length(text[:head]) + text[head:]
        out.append(dict(d, id=d["id"] + "-case", text=text))
    return out


def write_jsonl(path, docs):
    with open(path, "w", encoding="utf-8", newline="\n") as f:
        for d in docs:
            f.write(json.dumps(d, ensure_ascii=False, separators=(",", ":")) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--lexicons", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--docs", type=int, default=10000)
    ap.add_argument("--heldout", type=int, default=200)
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    try:
        lex = load_lexicons(args.lexicons)
    except (OSError, ValueError) as e:
        print(f"generate_corpus: {e}", file=sys.stderr)
        return 1
    os.makedirs(args.out, exist_ok=True)
    train = generate(lex, args.seed, args.docs, "gen")
    train += casing_variants(train, args.seed + 7)
    # One note per thirty documents: more of them and the tagger starts to
    # read any pair of capitalised unknown words in running text as a firm.
    train += bare_firm_docs(lex, args.seed + 11, args.docs // 30, "firm")
    held = generate(lex, args.seed + 1_000_003, args.heldout, "held")
    write_jsonl(os.path.join(args.out, "train.jsonl"), train)
    write_jsonl(os.path.join(args.out, "heldout.jsonl"), held)
    chars = sum(len(d["text"]) for d in train)
    ents = sum(len(d["entities"]) for d in train)
    print(f"generate_corpus: {len(train)} documents, {chars} characters, {ents} entities "
          f"(+{len(held)} held-out documents)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
