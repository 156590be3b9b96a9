#!/usr/bin/env bash
# A load check to run before landing: the whole suite, twice as many tests at
# a time as there are cores, while stress-ng keeps every core busy; N rounds
# (default 2). Prints each round's failing tests and exits non-zero when any
# round had one. Builds first, as `make test` does.
#
#   scripts/stress-test.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-2}
build=${BUILD_DIR:-build}
cores=$(nproc)

make build BUILD_DIR="$build" >/dev/null
command -v stress-ng >/dev/null || { echo "stress-test: stress-ng is missing (scripts/install-deps.sh)" >&2; exit 2; }

stress-ng --cpu "$cores" --cpu-method matrixprod --quiet &
hog=$!
trap 'kill "$hog" 2>/dev/null || true; wait "$hog" 2>/dev/null || true' EXIT

failed_rounds=0
for round in $(seq 1 "$rounds"); do
  log="$build/stress-round-$round.log"
  start=$(date +%s)
  if (cd "$build" && ctest -j $((2 * cores)) --timeout 600 --no-tests=error >"../$log" 2>&1); then
    echo "stress-test: round $round passed in $(( $(date +%s) - start )) s"
  else
    failed_rounds=$((failed_rounds + 1))
    echo "stress-test: round $round failed in $(( $(date +%s) - start )) s; log $log"
    sed -n '/The following tests FAILED:/,$p' "$log" | grep -E '^\s+[0-9]+ - ' || true
  fi
done
[ "$failed_rounds" -eq 0 ]
