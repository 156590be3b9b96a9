#!/usr/bin/env bash
# The package table test over the public IDML packages of the shared
# fixtures (beside the checkout, not copied into it): their expectations are
# written from their XML by the committed script, then the same test reads
# them. Without the shared fixtures there is nothing to check, except in CI,
# where they always lie beside the checkout.
set -euo pipefail

shared="${FOLIVANT_SHARED_FIXTURES:-$(cd .. && pwd)/shared/fixtures}/idml-more"
if ! ls "$shared"/*.idml >/dev/null 2>&1; then
  if [ -n "${CI:-}" ]; then
    echo "FAIL: no shared IDML packages at $shared" >&2
    exit 1
  fi
  echo "no shared IDML packages at $shared: skipped"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 tests/fixtures/idml/write_idml_expectations.py "$work" "$shared"/*.idml
FOLIVANT_IDML_EXPECTED="$work" "${FOLIVANT_BIN:?}/folivant_idml_test" --gtest_filter='IdmlPackages.MatchWhatTheirXMLSays'
