#!/usr/bin/env python3
"""Writes the recogniser's lexicons: the committed extracts of the registry
packages (registry/) and the system word list, each merged with the
hand-written list of the same name (lexicons/).

Usage: build_lexicons.py --registry DIR --hand DIR --out DIR [--word-list FILE]
                         [--english-word-list FILE]

Output is sorted in UTF-16 code unit order and deduplicated, so that the same
inputs give the same bytes on every machine. The extracts are sorted and
normalised already (build_lexicons.mjs writes them); this script does the
part that depends on the word list and the hand-written lists, which change
without a new package version.
"""
import argparse
import bisect
import os
import re
import sys
import unicodedata

# The characters a JavaScript trim() removes. The lexicons were first built
# with it; str.strip() differs (it keeps U+FEFF, drops U+001C..U+001F and
# U+0085), and the same inputs must keep giving the same bytes.
TRIM = (
    "\t\n\v\f\r \u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006"
    "\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000\ufeff"
)


def nfc(s):
    return unicodedata.normalize("NFC", s)


def code_unit_key(s):
    # UTF-16 big-endian bytes compare like UTF-16 code units, which is the
    # order the lexicons have always had (a code point sort differs above
    # U+FFFF).
    return s.encode("utf-16-be", "surrogatepass")


def starts_upper(s):
    return bool(s) and unicodedata.category(s[0]) == "Lu"


def read_lines(path):
    with open(path, encoding="utf-8", newline="") as f:
        return f.read().split("\n")


def read_extract(registry, name):
    """Lines of a registry extract, without its header comment."""
    return [l for l in read_lines(os.path.join(registry, name)) if l and not l.startswith("#")]


def read_hand(hand, name):
    path = os.path.join(hand, name)
    if not os.path.exists(path):
        return []
    lines = (l.strip(TRIM) for l in read_lines(path))
    return [nfc(l) for l in lines if l and not l.startswith("#")]


def write(out, name, entries, header):
    ordered = sorted(set(entries), key=code_unit_key)
    body = f"# {header}\n" + "\n".join(ordered) + "\n"
    with open(os.path.join(out, name), "w", encoding="utf-8", newline="\n") as f:
        f.write(body)
    print(f"build_lexicons: {name}: {len(ordered)} entries")
    return ordered


UMLAUT = {"a": "ä", "o": "ö", "u": "ü", "A": "Ä", "O": "Ö", "U": "Ü"}
LAST_BACK_VOWEL = re.compile(r"^(.*)([aouAOU])([^aeiouäöü]*)$", re.DOTALL)


def has_inflection(word, word_set):
    """Whether the word list holds a plural or inflected form (Wolf/Wolfes,
    Bauer/Bauern, Haus/Häuser)."""
    for end in ("e", "en", "n", "es", "ns"):
        if word + end in word_set:
            return True
    m = LAST_BACK_VOWEL.match(word)
    if m:
        uml = m.group(1) + UMLAUT[m.group(2)] + m.group(3)
        for end in ("", "e", "er", "en", "n", "ern"):
            if uml + end != word and uml + end in word_set:
                return True
    return False


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--registry", required=True, help="folder of the registry extracts")
    ap.add_argument("--hand", required=True, help="folder of the hand-written lexicons")
    ap.add_argument("--out", required=True, help="folder to write the lexicons to")
    ap.add_argument("--word-list", default="/usr/share/dict/ngerman")
    ap.add_argument("--english-word-list", default="/usr/share/dict/american-english")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)

    def hand(name):
        return read_hand(args.hand, name)

    given = read_extract(args.registry, "given_names.txt")
    surnames = read_extract(args.registry, "surnames.txt")
    write(args.out, "given_names.txt", given + hand("given_names.txt"),
          "given names (registry fake-data locales and hand-written list)")
    write(args.out, "surnames.txt", surnames + hand("surnames.txt"),
          "surnames (registry fake-data locales and hand-written list)")
    write(args.out, "postal_codes.tsv", read_extract(args.registry, "postal_codes.tsv"),
          "postal code <TAB> place (OpenStreetMap data)")
    # Towns abroad that are German words as well (Most, Porto) would make
    # those words look like places: a town that is a noun of the noun
    # dictionary or a lower-case word of the word list stays out. The word
    # list's capitalised entries do not count, as it lists towns too.
    words = [nfc(w.strip(TRIM)) for w in read_lines(args.word_list)]
    words = [w for w in words if w]
    word_set = set(words)
    nouns = read_extract(args.registry, "noun_forms.txt")
    # A town that is a given name or surname (Martin, Bruno, Nancy, Kowal)
    # stays out too: the place mark on those names would blur both. The
    # hand-written list can still name such a town.
    german = set(nouns) | {w for w in word_set if not starts_upper(w)}
    names = set(given) | set(surnames) | set(hand("given_names.txt")) | set(hand("surnames.txt"))
    # The gazetteer lists English words as towns too (Mobile, Buffalo,
    # Atlantic): a town that is a lower-case word of the English word list
    # stays out as well.
    english = {w for w in (l.strip(TRIM) for l in read_lines(args.english_word_list)) if w[:1].islower()}

    def town_abroad(p):
        # "Alter do Chão", "Santa Maria da Feira": the recogniser takes the
        # first word of a place with a lower-case qualifier for the place
        # itself, so that word must pass as a town too.
        words = p.split()
        head = words[0] if len(words) >= 2 and words[1][:1].islower() else None
        return all(len(w) > 3 and w not in german and w.lower() not in german and w not in names
                   and w.lower() not in english for w in ([p] + ([head] if head else [])))

    foreign = [p for p in read_extract(args.registry, "foreign_places.txt") if town_abroad(p)]
    # The gazetteer spaces some hyphens ("Alt - Lehndorf"); places write none.
    world = [tuple(l.replace(" - ", "-").split("\t", 1)) for l in read_extract(args.registry, "world_places.tsv")]
    world = [(country, p) for country, p in world if town_abroad(p)]
    # The corpus puts a country's towns into that country's address layout.
    write(args.out, "world_places.tsv", [f"{c}\t{p}" for c, p in world],
          "country <TAB> place (GeoNames gazetteer)")
    places = write(args.out, "places.txt",
                   read_extract(args.registry, "places.txt") + foreign + [p for _, p in world] + hand("places.txt"),
                   "places: German, Austrian and Swiss (postal-code data, fake-data locales), towns abroad "
                   "and districts (fake-data locales, gazetteer) and the hand-written list")

    # The system word list also carries proper names (Jürgen, Schmidt,
    # München). Those would hide exactly the words the tagger must treat as
    # name candidates, so a capitalised entry that is also a known name or
    # place is dropped unless the list holds a plural or inflected form of it
    # (Wolf/Wolfes, Bauer/Bauern) or a compound that ends in it (Zeitdauer):
    # proper names have neither.
    name_like = names | set(places)
    # Common nouns head compounds (Zeitdauer, Wohnlage, Werwolf); names hardly
    # ever do. Reversed words put the compounds that end in a word right
    # after it.
    reversed_words = sorted(w.lower()[::-1] for w in words)

    def heads_compound(word):
        key = word.lower()[::-1]
        i = bisect.bisect_left(reversed_words, key)
        while i < len(reversed_words) and reversed_words[i].startswith(key):
            if len(reversed_words[i]) >= len(key) + 3:
                return True
            i += 1
        return False

    common = []
    dropped = 0
    for w in words:
        if starts_upper(w) and w in name_like and not has_inflection(w, word_set) and not heads_compound(w):
            dropped += 1
        else:
            common.append(w)
    print(f"build_lexicons: common_words.txt: {dropped} proper names left out of the word list")

    # Nouns with every case and number form; a noun without any plural that
    # is also a known name or place (München) is a proper name and stays out.
    for line in read_extract(args.registry, "nouns_without_plural.tsv"):
        lemma, *forms = line.split("\t")
        if lemma not in name_like:
            nouns.extend(forms)
    write(args.out, "common_words.txt", common + nouns + hand("common_words.txt"),
          "common German words with dictionary capitalisation (system word list and hand-written list)")

    # English words that German has no word for in the same spelling: the
    # rules read a phrase made only of them ("Gross Weight", "Huge Pages")
    # as English text, not as a name. German words (Hand, Bank, Rat) stay
    # out, and so do words of one or two letters.
    german_lower = {w.lower() for w in german}
    write(args.out, "english_words.txt",
          [w for w in english if len(w) >= 3 and w.isalpha() and w not in german_lower],
          "lower-case English words that are no German words (system English word list)")

    # The remaining hand-written lexicons are copied as they are (sorted, deduplicated).
    generated = {"given_names.txt", "surnames.txt", "places.txt", "postal_codes.tsv", "common_words.txt",
                 "world_places.tsv", "english_words.txt"}
    for name in sorted(os.listdir(args.hand), key=code_unit_key):
        if name in generated or not name.endswith(".txt"):
            continue
        label = name.replace(".txt", "", 1).replace("_", " ", 1)
        write(args.out, name, hand(name), f"hand-written: {label}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
