#!/bin/sh
# Build the libFuzzer targets with clang (address and undefined sanitizers)
# and run each for the given number of seconds (default 20), starting from
# its corpus in tests/fuzz/corpus/<target>.
set -eu
cd "$(dirname "$0")/.."
secs=${1:-20}
jobs=$(nproc 2>/dev/null || echo 4)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLIVEX_FUZZ=ON -DFOLIVEX_TESTS=OFF >/dev/null
cmake --build build-fuzz -j "$jobs"
status=0
for src in tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$src" .cpp)
  corpus=tests/fuzz/corpus/$name
  work=build-fuzz/corpus-$name
  mkdir -p "$work"
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work"/ 2>/dev/null || true
  echo "fuzz: $name for ${secs}s"
  if ! "build-fuzz/$name" -max_total_time="$secs" -max_len=1048576 -rss_limit_mb=2048 -timeout=10 \
        -print_final_stats=1 "$work" > "build-fuzz/$name.log" 2>&1; then
    tail -n 40 "build-fuzz/$name.log"
    status=1
  else
    grep -E '^stat::number_of_executed_units' "build-fuzz/$name.log" || true
  fi
done
exit $status
