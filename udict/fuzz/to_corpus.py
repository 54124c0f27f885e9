#!/usr/bin/env python3
"""Writes fuzz inputs (raw files) as the escaped text files of
udict/tests/corpus: python3 to_corpus.py OUT_DIR INPUT..."""
import os
import sys


def escape(data: bytes) -> str:
    out = []
    for b in data:
        if b == 0x0A:
            out.append("\\n\n")
        elif b == 0x0D:
            out.append("\\r")
        elif b == 0x09:
            out.append("\\t")
        elif b == 0x5C:
            out.append("\\\\")
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append("\\x%02x" % b)
    return "".join(out)


def main() -> None:
    folder = sys.argv[1]
    for path in sys.argv[2:]:
        with open(path, "rb") as f:
            data = f.read()
        name = os.path.basename(path)
        with open(os.path.join(folder, name + ".txt"), "w", encoding="ascii") as f:
            f.write(escape(data))


if __name__ == "__main__":
    main()
