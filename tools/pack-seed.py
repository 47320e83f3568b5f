#!/usr/bin/env python3
"""Pack the seed files into the bundle the program carries.

Bundle format (all numbers little-endian u32): count, then per entry the name
length (at most 600), the name (UTF-8, not terminated), the data length and
the data. Names under "/bundled/" are rewritten at every start; names under
"/seed/" only when missing.

usage: pack-seed.py SEED_DIR OUTPUT
The output is rewritten only when its bytes change, so an unchanged bundle
does not relink the program.
"""
import os
import struct
import sys

# (bundle name, file below the seed folder), in the bundle's order.
ENTRIES = [
    ("/bundled/Alice's Adventures in Wonderland.epub", "books/alice-in-wonderland.epub"),
    ("/bundled/Pride and Prejudice.epub", "books/pride-and-prejudice.epub"),
    ("/bundled/Seitsemän veljestä.epub", "books/seitseman-veljesta.epub"),
    ("/bundled/The Law.epub", "books/the-law.epub"),
    ("/seed/documents/dictionaries/finnish.dict.dz", "dictionaries/finnish.dict.dz"),
    ("/seed/documents/dictionaries/finnish.idx", "dictionaries/finnish.idx"),
    ("/seed/documents/dictionaries/finnish.ifo", "dictionaries/finnish.ifo"),
    # The English word net carried is WordNet 3.0, under the names the
    # program has always used.
    ("/seed/documents/dictionaries/wordnet31.dict.dz", "dictionaries/wordnet.dict.dz"),
    ("/seed/documents/dictionaries/wordnet31.idx", "dictionaries/wordnet.idx"),
    ("/seed/documents/dictionaries/wordnet31.ifo", "dictionaries/wordnet.ifo"),
]


def pack(seed_dir):
    parts = [struct.pack("<I", len(ENTRIES))]
    for name, rel in ENTRIES:
        encoded = name.encode("utf-8")
        if len(encoded) > 600:
            raise SystemExit(f"pack-seed: name too long: {name}")
        with open(os.path.join(seed_dir, rel), "rb") as f:
            data = f.read()
        parts += [struct.pack("<I", len(encoded)), encoded, struct.pack("<I", len(data)), data]
    return b"".join(parts)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    seed_dir, output = sys.argv[1], sys.argv[2]
    bundle = pack(seed_dir)
    try:
        with open(output, "rb") as f:
            if f.read() == bundle:
                return
    except OSError:
        pass
    temp = output + ".tmp"
    with open(temp, "wb") as f:
        f.write(bundle)
    os.replace(temp, output)


if __name__ == "__main__":
    main()
