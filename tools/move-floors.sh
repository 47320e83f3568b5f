#!/bin/sh
# Moves the helpers that the lower folders share down to the floor of their
# concept, so that no folder includes one above it: the text and line-reading
# helpers and the file-naming hash go to platform/, the new-books list to the
# library that reads it. Every include of an old path in the tree is
# rewritten by the table below, also in files written after this script, and
# a file that uses a name that left its header for another gets that one too.
#
# Run from the top of a clean checkout:   sh tools/move-floors.sh
# It can run again: moves already made are skipped and new includes of the
# old paths are rewritten. Then build, run ctest, and commit the result.
set -eu
cd "$(git rev-parse --show-toplevel)"
exec python3 - "$@" <<'PYTHON'
import os
import re
import subprocess
import sys

# Files that move: old path -> new path.
MOVES = [
    ("ui/text.h", "platform/text.h"),
    ("ui/text.cpp", "platform/text.cpp"),
    ("tests/ui/text_test.cpp", "tests/platform/text_test.cpp"),
    ("ui/read_lines.h", "platform/read_lines.h"),
    ("ui/read_lines.cpp", "platform/read_lines.cpp"),
    ("reader/wyhash.h", "platform/wyhash.h"),
    ("reader/wyhash.cpp", "platform/wyhash.cpp"),
    ("tests/reader/wyhash_test.cpp", "tests/platform/wyhash_test.cpp"),
    ("store/new_books.h", "library/new_books.h"),
    ("store/new_books.cpp", "library/new_books.cpp"),
]

# Names that left a header for one lower down (or for the reader): a file
# that includes the old header and uses one of them gets the new header too.
# (old header, names, new header)
NAMES_MOVED = [
    ("audio/parts.h", r"\baudiobook_(folder_of|folder_may_group|parts_of|part_less_than)\b|\bkAudiobookMaxParts\b|"
                      r"\baudio_natural_compare\b", "book/audiobook_folders.h"),
    ("library/records.h", r"\blibrary_(update_progress|close_book)\b", "reader/progress.h"),
    ("display/framebuffer.h", r"\bkDefaultScreen(Width|Height)\b", "platform/platform.h"),
    ("display/text.h", r"\btext_utf8_sequence_len\b", "platform/text.h"),
]

TEXT_SUFFIXES = (".cpp", ".h", ".inc", ".cmake", ".txt", ".md", ".py", ".sh")
SELF = "tools/move-floors.sh"


def git(*args):
    return subprocess.run(["git", *args], check=True, capture_output=True, text=True).stdout


def fail(message):
    sys.stderr.write("move-floors: " + message + "\n")
    sys.exit(1)


for old, new in MOVES:
    if os.path.exists(old):
        if os.path.exists(new):
            fail(f"both {old} and {new} exist")
        os.makedirs(os.path.dirname(new), exist_ok=True)
        git("mv", old, new)
    elif not os.path.exists(new):
        fail(f"neither {old} nor {new} exists")

INCLUDE = re.compile(r'^(\s*#\s*include\s+)"([^"]+)"(.*)$')
# Headers only: a test file's path is not included anywhere.
PATH_MAP = {old: new for old, new in MOVES if old.endswith(".h")}


def sort_include_blocks(text):
    """Each run of quoted includes sorted and without repeats."""
    lines = text.split("\n")
    out, block = [], []

    def flush():
        seen, kept = set(), []
        for l in sorted(block, key=lambda l: INCLUDE.match(l).group(2)):
            key = INCLUDE.match(l).group(2)
            if key not in seen:
                seen.add(key)
                kept.append(l)
        out.extend(kept)
        block.clear()

    for line in lines:
        if INCLUDE.match(line) and not line.lstrip().startswith("//"):
            block.append(line)
        else:
            flush()
            out.append(line)
    flush()
    return "\n".join(out)


changed = []
for path in git("ls-files").split("\n"):
    if not path.endswith(TEXT_SUFFIXES) and os.path.basename(path) != "CMakeLists.txt":
        continue
    if not os.path.isfile(path) or path == SELF or path.startswith("tools/move-"):
        continue
    try:
        text = open(path, encoding="utf-8").read()
    except UnicodeDecodeError:
        continue
    new = text
    for old, target in PATH_MAP.items():
        new = new.replace(f'"{old}"', f'"{target}"')
    if path.endswith((".cpp", ".h", ".inc")):
        code = re.sub(r"//.*", "", new)
        for header, names, target in NAMES_MOVED:
            if f'#include "{header}"' in new and f'#include "{target}"' not in new and \
                    path != target and path != target.replace(".h", ".cpp") and re.search(names, code):
                new = new.replace(f'#include "{header}"', f'#include "{header}"\n#include "{target}"', 1)
        if new != text:
            new = sort_include_blocks(new)
        # Mentions of a moved header in comments follow it.
        for old, target in PATH_MAP.items():
            new = re.sub(rf"(//.*?)\b{re.escape(old)}\b", lambda m: m.group(1) + target, new)
    if new != text:
        open(path, "w", encoding="utf-8").write(new)
        changed.append(path)

if changed:
    git("add", "-A", "--", *sorted(set(changed)))
print(f"move-floors: {len(changed)} files rewritten")
PYTHON
