#!/bin/sh
# Build the libFuzzer targets with clang (address and undefined sanitizers)
# and run each for the given number of seconds (default 20), starting from
# its corpus in tests/fuzz/corpus/<target>. Targets run side by side, one per
# core, so adding targets does not lengthen a CI run by their whole sum.
set -eu
cd "$(dirname "$0")/.."
secs=${1:-20}
jobs=$(nproc 2>/dev/null || echo 4)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLIVEX_FUZZ=ON -DFOLIVEX_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs"

# A slow input is a hang only well past what a legal input costs here: a
# cover of 60 million pixels (the largest image drawn) takes about 5 s to
# decode with the sanitizers and coverage on, and longer on a loaded machine.
run_one() {
  name=$1
  secs=$2
  corpus=tests/fuzz/corpus/$name
  work=build-fuzz/corpus-$name
  mkdir -p "$work"
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  if "build-fuzz/$name" -max_total_time="$secs" -max_len=1048576 -rss_limit_mb=2048 -timeout=30 -artifact_prefix="build-fuzz/$name-" \
        -print_final_stats=1 "$work" > "build-fuzz/$name.log" 2>&1; then
    echo ok > "build-fuzz/$name.result"
  else
    echo failed > "build-fuzz/$name.result"
  fi
}

names=""
for src in tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$src" .cpp)
  rm -f "build-fuzz/$name.result"
  names="$names $name"
done

running=0
for name in $names; do
  echo "fuzz: $name for ${secs}s"
  run_one "$name" "$secs" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait
    running=0
  fi
done
wait

# The kerning cases of the unit tests, under the sanitizers: every prefix of
# both font fixtures once through the kerning target (a read past a cut
# font's end shows only here; the test program is built without them).
prefixes=build-fuzz/kerning-prefixes
rm -rf "$prefixes"
mkdir -p "$prefixes"
python3 - "$prefixes" tests/fixtures/fonts/gpos_pairs.bin tests/fixtures/fonts/kern_legacy.bin <<'PY'
import sys, os
out = sys.argv[1]
for path in sys.argv[2:]:
    data = open(path, 'rb').read()
    for n in range(len(data) + 1):
        with open(os.path.join(out, '%s.%d' % (os.path.basename(path), n)), 'wb') as f:
            f.write(data[:n])
PY
status=0
# Damaged copies of every book and audio fixture through the real open road.
if ! build-fuzz/damage_sweep tests/fixtures; then
  status=1
fi
if build-fuzz/kerning_fuzz -runs=0 "$prefixes" > build-fuzz/kerning-prefixes.log 2>&1; then
  echo "kerning prefixes: $(ls "$prefixes" | wc -l) cut fonts read clean"
else
  echo "fuzz: kerning prefixes FAILED"
  tail -n 40 build-fuzz/kerning-prefixes.log
  status=1
fi

for name in $names; do
  if [ "$(cat "build-fuzz/$name.result" 2>/dev/null)" = ok ]; then
    printf '%s: ' "$name"
    grep -E '^stat::number_of_executed_units' "build-fuzz/$name.log" || echo
  else
    echo "fuzz: $name FAILED"
    tail -n 40 "build-fuzz/$name.log"
    status=1
  fi
done
exit $status
