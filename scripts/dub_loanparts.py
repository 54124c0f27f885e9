#!/usr/bin/env python3
"""Writes the Belgian Dutch loan parts of g2p/data/dub/loanparts.txt into the
letter rules (moduleb.vcr) and the lexicon generator (lang_dub.cpp), between
their "loan parts" marks, so that both read a compound of a loan alike.

usage: scripts/dub_loanparts.py [REPO]
"""
import re
import sys

repo = sys.argv[1] if len(sys.argv) > 1 else "."
parts = []
for line in open(f"{repo}/g2p/data/dub/loanparts.txt", encoding="latin-1"):
    line = line.rstrip("\n")
    if not line or line.startswith("#"):
        continue
    word, reading, where = line.split("\t")
    assert re.fullmatch("[a-z]+", word), word
    assert where in ("start", "end", "both"), line
    parts.append((word, reading, where))


def codes(reading, stressed):
    """Module B's codes of a reading (syllables '-', stress '''), for a do
    list: no syllable marks but '- ''' before a stressed syllable after the
    first, when the stress is kept."""
    reading = re.sub(r"\\x([0-9a-fA-F]{2})", lambda m: chr(int(m.group(1), 16)), reading)
    out = []
    syllables = reading.split("-")
    for i, syl in enumerate(syllables):
        mark = syl.startswith("'")
        syl = syl.lstrip("'")
        if mark and stressed and i > 0:
            out += ["-", "'''"]
        for ch in syl:
            if ord(ch) > 127:
                out.append("\\%d" % ord(ch))
            elif ch == "'":
                out.append("'''")
            else:
                out.append(ch)
    return " ".join(out)


starts, ends = [], []
cxx_start, cxx_end = [], []
for word, reading, where in parts:
    letters = " ".join(word)
    if where in ("start", "both"):
        starts.append(f"    member focus {letters} left BND right alt(BND | @cl) do \\16 \\23 {codes(reading, True)} \\23 \\16")
        cxx_start.append(word)
    if where in ("end", "both"):
        if word[0] in "bcdfgklmnprstvz":
            ends.append(f"    member focus {word[0]} {letters} left !BND right alt(BND | s BND) do \\16 \\23 {codes(reading, False)} \\23 \\21")
        ends.append(f"    member focus {letters} left !BND right alt(BND | s BND) do \\16 \\23 {codes(reading, False)} \\23 \\21")
        # An English plural -es after ch and sh (bondscoaches, voetbalmatches).
        if word.endswith(("ch", "sh")):
            if word[0] in "bcdfgklmnprstvz":
                ends.append(f"    member focus {word[0]} {letters} e s left !BND right BND do \\16 \\23 {codes(reading, False)} $ s \\23 \\21")
            ends.append(f"    member focus {letters} e s left !BND right BND do \\16 \\23 {codes(reading, False)} $ s \\23 \\21")
        cxx_end.append(word)
rules = ["  # Loan parts (written by scripts/dub_loanparts.py from loanparts.txt):",
         "  # a loan opening a word before a consonant or closing it after",
         "  # another part is read as the loan (trainingsbroek, neusspray,",
         "  # studentenjob); a doubled consonant at the seam is one sound. Its",
         "  # phonemes come framed by 0x10 0x17, which the letter rules step over;",
         "  # the frame goes before the syllables are set, but a closing part's",
         "  # end (0x17 0x15) only after the stress, so that no borrowed ending",
         "  # claims it (kermisweekend): the first part keeps the stress."]
step = ["    member focus \\16 \\23 rep(0,*,!\\23) \\23 \\16 do ok",
        "    member focus \\16 \\23 rep(0,*,!\\23) \\23 \\21 do ok"]
for members in (starts, ends):
    for i in range(0, len(members), 250):
        rules += ["  group 13"] + step + members[i:i + 250] + ["  end"]
rules.append("  # End of the loan parts.")


def replace(path, begin, end, lines, encoding):
    text = open(path, encoding=encoding).read().split("\n")
    b = next(i for i, l in enumerate(text) if begin in l)
    e = next(i for i, l in enumerate(text) if end in l and i > b)
    text[b:e + 1] = lines
    open(path, "w", encoding=encoding).write("\n".join(text))


replace(f"{repo}/g2p/data/dub/moduleb.vcr", "# Loan parts (written by", "# End of the loan parts.", rules, "latin-1")


def table(name, words):
    out = [f"const char* const {name}[] = {{"]
    line = "   "
    for w in words:
        item = f' "{w}",'
        if len(line) + len(item) > 112:
            out.append(line)
            line = "   "
        line += item
    out.append(line)
    out.append("};")
    return out


cxx = ["// Loan parts (written by scripts/dub_loanparts.py from loanparts.txt)."]
cxx += table("kLoanStarts", cxx_start) + table("kLoanEnds", cxx_end)
cxx.append("// End of the loan parts.")
replace(f"{repo}/tools/vclexgen/lang_dub.cpp", "// Loan parts (written by", "// End of the loan parts.", cxx, "utf-8")
print(f"{len(parts)} loan parts: {len(cxx_start)} opening a word, {len(cxx_end)} closing one")
