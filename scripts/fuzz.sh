#!/usr/bin/env bash
# Coverage-guided fuzzing (make fuzz): builds the fuzz entry points with
# clang-16, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer in
# build-fuzz/, then runs each for FUZZ_SECONDS of CPU time (default 60).
# FUZZ_TARGETS names the entries to run ("svg csv"; default: all of
# fuzz/fuzz_*.cpp). Only the fuzz build is built, and in it only the entries
# asked for (and, for the font package entries, the small tool their seeds
# need): the seeds not committed are cut by Python scripts from Debian's
# fonts, made with ImageMagick and cwebp, or read with that tool, as ctest
# makes them.
#
# Each entry fuzzes its committed seeds, the seeds made here and its kept
# corpus: FUZZ_CORPUS_DIR/<entry> (default ~/.cache/folivant-fuzz/corpus),
# outside the repository. After a clean run the grown corpus is merged back
# into the kept one, minimised (libFuzzer -merge=1), so the next run, long
# or short, starts where this one stopped. FUZZ_CORPUS_DIR= (empty) keeps
# nothing.
#
# FUZZ_JOBS entries run at a time (default 1). Every entry runs; a failing one
# prints the path of the input that made it fail, and the script ends with the
# list of failures. Once a fault is fixed, keep that input as a seed:
# fuzz/corpus/<name>/crash-<what it shows>. Each clean run adds its CPU time
# and its rate to the entry's row in fuzz/README.md (scripts/fuzz_hours.py)
# as it ends.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-$(nproc)}
out=build-fuzz
kept_root=${FUZZ_CORPUS_DIR-${XDG_CACHE_HOME:-$HOME/.cache}/folivant-fuzz/corpus}
# fuzz_*_test.cpp are the entries' own unit tests, not entries.
targets=${FUZZ_TARGETS:-$(ls fuzz/fuzz_*.cpp | grep -v '_test\.cpp$' | sed -e 's|^fuzz/fuzz_||' -e 's|\.cpp$||')}
wants() { [[ " $targets " == *" $1 "* ]]; }

# FUZZ_BUILD=0 runs the entries as they are built (say, while the next ones
# build); the seeds are made all the same.
build=${FUZZ_BUILD:-1}

# -O2 as the program ships; line tables are all a sanitizer report needs for
# its stack traces (file and line) and cost a fraction of full debug
# information to compile, which dominates the build with the sanitizers on.
fuzz_flags="-O2 -gline-tables-only -DNDEBUG"
[ "$build" = 0 ] || CC=clang-16 CXX=clang++-16 cmake -S . -B $out -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFOLIVANT_FUZZ=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="$fuzz_flags" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$fuzz_flags" >/dev/null

# Seeds made at run time, by the same scripts ctest runs, with the same
# Debian python (its fontTools), whatever python3 comes first on PATH.
seeds=$out/fuzz-seeds
# Only the seed folders of the entries asked for are made again, so that
# entries of another make fuzz running beside this one keep theirs.
for t in $targets; do rm -rf "${seeds:?}/$t"; done
if wants font_package || wants font_sidecar; then rm -rf "$seeds/font_package" "$seeds/font_sidecar"; fi
if wants font; then /usr/bin/python3 fuzz/make_font_seeds.py "$seeds/font"; fi
if wants image; then /usr/bin/python3 fuzz/make_image_seeds.py "$seeds/image"; fi
if wants cff; then /usr/bin/python3 fuzz/make_cff_seeds.py "$seeds/cff"; fi
# The rasterising SVG entry also starts from the SVG fixtures and, where it
# lies beside the repository, the shared SVG suite's cases.
if wants svg_raster; then
  mkdir -p "$seeds/svg_raster"
  cp tests/fixtures/svg/*.svg "$seeds/svg_raster/"
  if [ -d ../shared/fixtures/svg-suite/cases ]; then
    find ../shared/fixtures/svg-suite/cases -name '*.svg' -size -64k | while read -r f; do
      cp "$f" "$seeds/svg_raster/suite-$(echo "$f" | md5sum | cut -c1-12).svg"
    done
  fi
fi
if wants font_package || wants font_sidecar; then
  [ "$build" = 0 ] || cmake --build $out -j "$jobs" --target font_inspect
  /usr/bin/python3 fuzz/make_font_package_seeds.py "$seeds" "$out/bin/font_inspect"
fi

build_targets=()
for t in $targets; do build_targets+=("fuzz_$t"); done
[ "$build" = 0 ] || cmake --build $out -j "$jobs" --target "${build_targets[@]}"

run_one() {  # ENTRY: runs one entry; exit status 0 when it ran clean
  local t=$1 work=$out/fuzz-runs/$1
  local bin=$out/bin/fuzz_$t
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  # New inputs go into the first folder; the others are read only.
  local dirs=("$work/corpus" "fuzz/corpus/$t")
  [ -d "$seeds/$t" ] && dirs+=("$seeds/$t")
  local kept=
  if [ -n "$kept_root" ]; then
    kept=$kept_root/$t
    mkdir -p "$kept"
    dirs+=("$kept")
  fi
  # fuzz/<entry>.options: libFuzzer flags of that entry, one a line ("#"
  # starts a comment), such as a -max_len below its largest seed.
  local opts=()
  if [ -f "fuzz/$t.options" ]; then mapfile -t opts < <(sed -e 's/#.*//' -e '/^[[:space:]]*$/d' "fuzz/$t.options"); fi
  echo "fuzz: $t for ${seconds} CPU-seconds ${opts[*]}" >&2
  # FUZZ_SECONDS is CPU time (user + system), not wall time: on a busy
  # machine a run of that many seconds gets far less of a core. libFuzzer
  # limits wall time only, so the entry's CPU time is watched and the entry
  # interrupted (SIGINT: it prints its final figures and exits 72) once it
  # has had its share. Each start replays the whole corpus first, which for
  # a grown corpus of a slow reader takes minutes, so there is one start,
  # and another only if the wall-clock guard ended a run early.
  # -timeout: one input may run 30 s (the replays in ctest have no limit);
  # -rss_limit_mb: a reader must keep within its documented limits.
  local cpu=0 cpu_exact=0 runs=0 round=0 left rc tick
  tick=$(getconf CLK_TCK)
  while [ "$cpu" -lt "$seconds" ]; do
    left=$((seconds - cpu))
    [ "$left" -lt 10 ] && left=10
    round=$((round + 1))
    /usr/bin/time -o "$work/cpu" -f "%U %S" "$bin" -max_total_time=$((left * 20)) -timeout=30 -rss_limit_mb=2560 \
        -artifact_prefix="$work/artifacts/" -print_final_stats=1 "${opts[@]}" "${dirs[@]}" >"$work/log.$round" 2>&1 &
    local timer=$! pid=
    while kill -0 "$timer" 2>/dev/null; do
      sleep 1
      [ -n "$pid" ] || pid=$(pgrep -P "$timer" || true)
      [ -n "$pid" ] || continue
      local used
      used=$(awk '{ print $14 + $15 }' "/proc/$pid/stat" 2>/dev/null) || continue
      if [ $((used / tick)) -ge "$left" ]; then
        kill -INT "$pid" 2>/dev/null || true
        break
      fi
    done
    rc=0
    wait "$timer" || rc=$?
    if [ "$rc" != 0 ] && ! { [ "$rc" = 72 ] && grep -q "libFuzzer: run interrupted" "$work/log.$round"; }; then
      tail -n 60 "$work/log.$round" >&2
      echo "fuzz: $t failed; log $work/log.$round" >&2
      for f in "$work"/artifacts/*; do [ -e "$f" ] && echo "fuzz: failing input $f" >&2; done
      return 1
    fi
    # The last line: time puts "Command exited with non-zero status 72" first.
    cpu_exact=$(tail -n 1 "$work/cpu" | awk -v a="$cpu_exact" '{ printf "%.2f", a + $1 + $2 }')
    cpu=$(awk -v a="$cpu_exact" 'BEGIN { printf "%d", a + 0.5 }')
    runs=$((runs + $(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log.$round" | tail -n 1)))
    grep -E "^stat::number_of_executed_units|^stat::new_units_added" "$work/log.$round" | sed "s/^/fuzz: $t /" >&2 || true
  done
  echo "fuzz: $t ran clean for ${cpu_exact} CPU-seconds, $runs runs" >&2
  # The grown corpus joins the kept one, minimised: the committed seeds
  # first, so the kept corpus holds them too and never loses what they reach.
  if [ -n "$kept" ]; then
    rm -rf "$kept.new"
    mkdir -p "$kept.new"
    if "$bin" -merge=1 -timeout=30 -rss_limit_mb=2560 -artifact_prefix="$work/artifacts/" "$kept.new" \
        "${dirs[@]:1}" "$work/corpus" >"$work/merge.log" 2>&1; then
      rm -rf "$kept.old"
      mv "$kept" "$kept.old" && mv "$kept.new" "$kept" && rm -rf "$kept.old"
      echo "fuzz: $t kept corpus $kept: $(ls "$kept" | wc -l) inputs" >&2
    else
      echo "fuzz: $t merge failed (log $work/merge.log); kept corpus left as it was" >&2
      rm -rf "$kept.new"
    fi
  fi
  # The clean run counts towards the entry's total in fuzz/README.md, added
  # at once, so a long run that is stopped keeps what ran clean.
  printf '%s\t%s\t%s\n' "$t" "$cpu_exact" "$runs" >"$work/clean.tsv"
  flock "$out/fuzz-readme.lock" /usr/bin/python3 scripts/fuzz_hours.py fuzz/README.md "$work/clean.tsv"
}

# FUZZ_JOBS entries run at a time (default 1); every entry runs, and the
# failures are listed at the end.
fuzz_jobs=${FUZZ_JOBS:-1}
# The failures of this run alone, whatever other runs do beside it.
failed=$(mktemp "${TMPDIR:-/tmp}/fuzz-failed.XXXXXX")
trap 'rm -f "$failed"' EXIT
running=0
for t in $targets; do
  ( run_one "$t" || echo "$t" >>"$failed" ) &
  running=$((running + 1))
  if [ "$running" -ge "$fuzz_jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
if [ -s "$failed" ]; then
  echo "fuzz: failed: $(sort "$failed" | paste -sd' ')" >&2
  exit 1
fi
echo "fuzz: all entries ran ${seconds} CPU-seconds without a failure" >&2
