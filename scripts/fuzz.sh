#!/usr/bin/env bash
# Coverage-guided fuzzing (make fuzz): builds the fuzz entry points with
# clang-16, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz/, then runs each for FUZZ_SECONDS of CPU time (default 60) on a fresh
# copy of its seed corpus. FUZZ_TARGETS names the entries to run ("svg csv"; default:
# all of fuzz/fuzz_*.cpp). The seeds cut from Debian's fonts are made first
# with the developer tool of the ordinary build (build/), and the images made
# with ImageMagick and cwebp, as ctest makes them.
#
# FUZZ_JOBS entries run at a time (default 1). Every entry runs; a failing one
# prints the path of the input that made it fail, and the script ends with the
# list of failures. Once a fault is fixed, keep that input as a seed:
# fuzz/corpus/<name>/crash-<what it shows>. Each clean run is added to the
# entry's CPU-minutes in fuzz/README.md (scripts/fuzz_hours.py) as it ends.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-$(nproc)}
out=build-fuzz
# fuzz_*_test.cpp are the entries' own unit tests, not entries.
targets=${FUZZ_TARGETS:-$(ls fuzz/fuzz_*.cpp | grep -v '_test\.cpp$' | sed -e 's|^fuzz/fuzz_||' -e 's|\.cpp$||')}

# Seeds made at test time, by the same scripts ctest runs, with the same
# Debian python (its fontTools), whatever python3 comes first on PATH.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" >/dev/null
cmake --build build -j "$jobs" --target fvdev
seeds=$out/fuzz-seeds
rm -rf "$seeds"
/usr/bin/python3 fuzz/make_font_seeds.py "$seeds/font"
/usr/bin/python3 fuzz/make_font_package_seeds.py "$seeds" build/bin/fvdev
/usr/bin/python3 fuzz/make_image_seeds.py "$seeds/image"

CC=clang-16 CXX=clang++-16 cmake -S . -B $out -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLIVANT_FUZZ=ON >/dev/null
build_targets=()
for t in $targets; do build_targets+=("fuzz_$t"); done
cmake --build $out -j "$jobs" --target "${build_targets[@]}"

run_one() {  # ENTRY: runs one entry; exit status 0 when it ran clean
  local t=$1 work=$out/fuzz-runs/$1
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp -r fuzz/corpus/"$t"/. "$work/corpus/"
  if [ -d "$seeds/$t" ]; then cp -r "$seeds/$t"/. "$work/corpus/"; fi
  echo "fuzz: $t for ${seconds} CPU-seconds" >&2
  # FUZZ_SECONDS is CPU time (user + system), not wall time: on a busy
  # machine a run of that many seconds gets far less of a core. libFuzzer
  # limits wall time only, so the entry runs again on its grown corpus until
  # it has had its CPU time.
  # -timeout: one input may run 30 s (the replays in ctest have no limit);
  # -rss_limit_mb: a reader must keep within its documented limits.
  local cpu=0 round=0 left
  while [ "$cpu" -lt "$seconds" ]; do
    left=$((seconds - cpu))
    [ "$left" -lt 30 ] && left=30
    round=$((round + 1))
    if ! /usr/bin/time -o "$work/cpu" -f "%U %S" "$out/bin/fuzz_$t" -max_total_time="$left" -timeout=30 -rss_limit_mb=2560 \
        -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus" >"$work/log.$round" 2>&1; then
      tail -n 60 "$work/log.$round" >&2
      echo "fuzz: $t failed; log $work/log.$round" >&2
      for f in "$work"/artifacts/*; do [ -e "$f" ] && echo "fuzz: failing input $f" >&2; done
      return 1
    fi
    cpu=$((cpu + $(awk '{ printf "%d", $1 + $2 + 0.5 }' "$work/cpu")))
    grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$work/log.$round" | sed "s/^/fuzz: $t /" >&2 || true
  done
  echo "fuzz: $t ran clean for ${cpu} CPU-seconds" >&2
  # The clean run counts towards the entry's total in fuzz/README.md, added
  # at once, so a long run that is stopped keeps what ran clean.
  printf '%s\t%s\n' "$t" "$cpu" >"$work/clean.tsv"
  flock "$out/fuzz-readme.lock" /usr/bin/python3 scripts/fuzz_hours.py fuzz/README.md "$work/clean.tsv"
}

# FUZZ_JOBS entries run at a time (default 1); every entry runs, and the
# failures are listed at the end.
fuzz_jobs=${FUZZ_JOBS:-1}
rm -f "$out/fuzz-failed"
running=0
for t in $targets; do
  ( run_one "$t" || echo "$t" >>"$out/fuzz-failed" ) &
  running=$((running + 1))
  if [ "$running" -ge "$fuzz_jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
if [ -s "$out/fuzz-failed" ]; then
  echo "fuzz: failed: $(sort "$out/fuzz-failed" | paste -sd' ')" >&2
  exit 1
fi
echo "fuzz: all entries ran ${seconds} CPU-seconds without a failure" >&2
