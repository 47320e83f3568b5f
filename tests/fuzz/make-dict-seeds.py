#!/usr/bin/env python3
"""Seeds for dict_fuzz (written into corpus/dict_fuzz): each small StarDict
fixture of tests/fixtures/dict framed as the target reads it."""
import os
import struct

here = os.path.dirname(os.path.abspath(__file__))
fixtures = os.path.join(here, "..", "fixtures", "dict")
out = os.path.join(here, "corpus", "dict_fuzz")
os.makedirs(out, exist_ok=True)
for base in ["edge", "edge64", "edgegz", "edgehdr", "edgera", "edgerav2", "edgeralong", "fields", "truncidx",
             "pastdata", "pastdatadz", "huge", "devil-dz", "cesky"]:
    def read(ext):
        path = os.path.join(fixtures, base + ext)
        return open(path, "rb").read() if os.path.exists(path) else b""
    ifo, idx = read(".ifo"), read(".idx")
    articles = read(".dict.dz") or read(".dict")
    with open(os.path.join(out, base), "wb") as f:
        f.write(struct.pack("<HI", len(ifo), len(idx)) + ifo + idx + articles)
