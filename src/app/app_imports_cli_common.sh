# Sourced by app_imports_catalog_cli_test.sh and app_imports_cli_test.sh (the
# two halves of one check, each well within its time on a busy machine): the
# set-up and helpers both share. The built-in template catalogue, the import
# operations and the system font list are driven through `fvdev app run` on
# the scripted shell and checked from the outside: jq on the output and the
# stored files, pdfinfo on the PDF fixtures, fc-list and fontTools for the
# font, the committed IDML fixture script for the packages.
set -u
F="${FOLIVANT_BIN:?}/fvdev"
S="$(cd "$(dirname "$0")/../.." && pwd)"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export XDG_DATA_HOME="$tmp/data"
mkdir -p "$XDG_DATA_HOME"
# A run that names its font set (ctest does) names the user's folder too,
# where section 8 installs a font.
if [ -n "${FOLIVANT_FONT_DIRS:-}" ]; then export FOLIVANT_FONT_DIRS="$FOLIVANT_FONT_DIRS:$XDG_DATA_HOME/fonts"; fi

. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"
run() {  # CONFIG_DIR ARGS... (script on stdin): output to $tmp/out, logs to $tmp/err
  local c=$1
  shift
  XDG_CONFIG_HOME="$c" "$F" app run "$@" - >"$tmp/out" 2>"$tmp/err"
}
step() {  # NAME [N]: the Nth (from 1) output line of that step
  jq -c --arg s "$1" 'select(.step == $s)' "$tmp/out" | sed -n "${2:-1}p"
}
cause() { step "$@" | jq -r .cause; }
installed() {  # the install record's message
  jq -r 'select(.msg | startswith("Built-in template install finished")) | .msg' "$tmp/err" | sed 's/ in [0-9.hms]*$//'
}
stored() {  # CONFIG_DIR: "<count> <locales>" of the stored built-in templates
  local files
  files=$(find "$1/Folivant/templates" -name '*.json' -type f)
  if [ -z "$files" ]; then echo "0"; return; fi
  echo "$files" | xargs jq -s -r '[.[] | select(.builtin == true)] | "\(length) \([.[].locale] | unique | join(","))"'
}
