#!/bin/sh
# Makes app/ the top of the tree: the modules that the screens and the
# widgets share (the main loop's state record, the present, the shared
# waits' interface, the version) move below the screens, and every include
# of their old paths in the tree is rewritten by the table below, also in
# files written after this script.
#
# Run from the top of a clean checkout:   sh tools/move-app-roof.sh
# It needs the split of the state files, the present hook, the host's entry
# header and the wordmark module already in the tree (committed before it);
# it stops when they are missing. It can run again: moves already made are
# skipped and new includes of the old paths are rewritten.
# Then build and run ctest, and commit the result.
set -eu
cd "$(git rev-parse --show-toplevel)"
exec python3 - "$@" <<'PYTHON'
import os
import re
import subprocess
import sys

# Files that move: old path -> new path.
MOVES = [
    ("app/app_state.h", "ui/app_state.h"),
    ("app/app_state.cpp", "ui/app_state.cpp"),
    ("app/appearance.h", "ui/appearance.h"),
    ("app/appearance.cpp", "ui/appearance.cpp"),
    ("app/event_code.h", "ui/wait.h"),
    ("app/version.h", "resources/version.h"),
]

# The state files' umbrella header is replaced by the modules a file uses.
UMBRELLA = "app/state_files.h"
UMBRELLA_PARTS = [
    ("state/settings.h", r"\bSettings\b|\bsettings\(\)|\bsettings_(defaults|load|save|read_stream)\b|"
                         r"\bk(Settings\w+|FontSizeM\w+|MarginM\w+|LineSpacingM\w+|LightMax|SpeedM\w+|SleepTimerMax)\b"),
    ("ui/ui_state.h", r"\bUiState\b|\bui_state(_\w+)?\b"),
    ("ui/font_choice.h", r"\bfont_choice_\w+"),
    ("ui/read_lines.h", r"\bread_lines(_\w+)?\b|\bkReadLineSize\b"),
    ("app/start_files.h", r"\bbundled_seed\b|\bwatch_stop\b"),
]

# The modules committed before this script runs.
NEEDED = ["app/start_files.h", "state/settings.h", "ui/ui_state.h", "ui/font_choice.h", "ui/read_lines.h",
          "platform/app_entry.h", "ui/wordmark.h"]

# Exact edits after the moves: (file, path that the note names and must not be there yet, anchor, text put
# before the anchor), each made while that path exists (the waits' bodies have since moved below the screens).
NOTES = [
    ("ui/wait.h", "app/event_code.cpp", "#pragma once",
     "// Declared here for every screen; defined at the top (app/event_code.cpp),\n"
     "// since the reactions reach the library, the store and the program's end.\n"),
]

TEXT_SUFFIXES = (".cpp", ".h", ".inc", ".cmake", ".txt", ".md", ".py", ".sh")


def git(*args):
    return subprocess.run(["git", *args], check=True, capture_output=True, text=True).stdout


def fail(message):
    sys.stderr.write("move-app-roof: " + message + "\n")
    sys.exit(1)


missing = [p for p in NEEDED if not os.path.exists(p)]
if missing:
    fail("the commits before this script are missing (" + ", ".join(missing) + ")")

for old, new in MOVES:
    if os.path.exists(old):
        if os.path.exists(new):
            fail(f"both {old} and {new} exist")
        os.makedirs(os.path.dirname(new), exist_ok=True)
        git("mv", old, new)
    elif not os.path.exists(new):
        fail(f"neither {old} nor {new} exists")

INCLUDE = re.compile(r'^(\s*#\s*include\s+)"([^"]+)"(.*)$')
PATH_MAP = dict(MOVES)


def includers_of(header):
    """The text of every file that includes header, directly or through other
    headers (test headers are included by their path below tests/)."""
    texts, seen, queue = [], {header}, [header]
    while queue:
        h = queue.pop()
        name = h[len("tests/"):] if h.startswith("tests/") else h
        found = subprocess.run(["git", "grep", "-l", "-F", f'#include "{name}"'], capture_output=True, text=True)
        for p in found.stdout.split():
            if p in seen:
                continue
            seen.add(p)
            try:
                texts.append(open(p, encoding="utf-8").read())
            except (OSError, UnicodeDecodeError):
                continue
            if p.endswith((".h", ".inc")):
                queue.append(p)
    return "\n".join(texts)


def rewrite_umbrella(text, path):
    """The include of the umbrella becomes the includes of the parts used: in
    a header, also the parts that the files including it used through it."""
    body = text if not path.endswith((".h", ".inc")) else text + "\n" + includers_of(path)
    body = "\n".join(l for l in body.split("\n") if not INCLUDE.match(l))
    parts = [h for h, pattern in UMBRELLA_PARTS if h != path and re.search(pattern, body)]
    if not parts:  # nothing of it used: keep the records the umbrella always brought
        parts = ["ui/ui_state.h"]
    out = []
    for line in text.split("\n"):
        m = INCLUDE.match(line)
        if m and m.group(2) == UMBRELLA:
            out.extend(f'{m.group(1)}"{h}"' for h in parts)
        else:
            out.append(line)
    return "\n".join(out)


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
    if not os.path.isfile(path) or path == "tools/move-app-roof.sh" or path == UMBRELLA:
        continue
    try:
        text = open(path, encoding="utf-8").read()
    except UnicodeDecodeError:
        continue
    new = text
    for old, target in PATH_MAP.items():
        new = new.replace(f'"{old}"', f'"{target}"').replace(f"\\\"{old}\\\"", f"\\\"{target}\\\"")
    if path.endswith((".cpp", ".h", ".inc")):
        if f'"{UMBRELLA}"' in new:
            new = rewrite_umbrella(new, path)
        if new != text:
            new = sort_include_blocks(new)
        # Mentions of a moved header in comments follow it.
        for old, target in PATH_MAP.items():
            new = re.sub(rf"(//.*?)\b{re.escape(old)}\b", lambda m: m.group(1) + target, new)
    if new != text:
        open(path, "w", encoding="utf-8").write(new)
        changed.append(path)

if os.path.exists(UMBRELLA):
    git("rm", "-q", UMBRELLA)

# Exact replacements after the moves: (file, old text, new text), each made when the old text is there.
REPLACEMENTS = [
    ("app/event_code.cpp", "// Event-code handling and the shared waits. See event_code.h.",
     "// Event-code handling and the shared waits. See ui/wait.h."),
]
for path, old, new in REPLACEMENTS:
    if not os.path.exists(path):
        continue
    text = open(path, encoding="utf-8").read()
    if old in text:
        open(path, "w", encoding="utf-8").write(text.replace(old, new))
        changed.append(path)

for path, marker, anchor, note in NOTES:
    text = open(path, encoding="utf-8").read()
    if marker not in text and anchor in text and os.path.exists(marker):
        open(path, "w", encoding="utf-8").write(text.replace(anchor, note + anchor, 1))
        changed.append(path)

git("add", "-A", "--", *sorted(set(changed))) if changed else None
print(f"move-app-roof: {len(changed)} files rewritten")

left = subprocess.run(["git", "grep", "-l", '#include "' + "app/", "--", ":!app/", ":!tests/"],
                      capture_output=True, text=True).stdout.split()
if left:
    fail("still including app/: " + " ".join(left))
PYTHON
