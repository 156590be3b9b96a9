#!/bin/bash
# The window shell's module from the outside: the command line never loads
# the display libraries nor the clients of databases, printing, the keyring
# and HTTP (the loader's own account, LD_DEBUG), the window program loads the
# display libraries from the module beside the program's file only, and a
# program without its module says so while its command line still works.
# No display is needed: without one the window program stops at the shell's
# run, after the module has loaded.
set -u
BIN="${FOLIVANT_BIN:?}"
. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_CACHE_HOME="$tmp/cache" XDG_DATA_HOME="$tmp/data"
mkdir -p "$HOME"
display_libs='lib(gtk|gdk|webkit|javascriptcore|X11|Xinerama)'
# Loaded objects as the loader reports them: "file=NAME [0];  needed by ...".
loaded() { grep -oE 'file=[^ ]+ \[0\];  (needed|dynamically loaded)' "$1" | sed 's/^file=//; s/ .*//' | sort -u; }

# The client libraries of databases, printing, the keyring and HTTP, which
# the command line opens on first use only.
service_libs='lib(pq|mariadb|cups|secret-1|curl|ssl)\.so'

# Libraries only some commands call, which the program links through stubs
# that open them on their first call.
lazy_libs='lib(crypto|harfbuzz|freetype|fribidi|zip|qrencode|expat|png16|gif|webp|openjp2|ZXing|re2|woff2dec)\.so'

# 1. The command line: version, help and a render of the sample.
LD_DEBUG=files "$BIN/folivant-cli" --version >"$tmp/version" 2>"$tmp/ld-version"
check version-status 0 "$?"
version=$(cat "$tmp/version")
check version-line 1 "$(wc -l <"$tmp/version")"
check version-display-libs 0 "$(loaded "$tmp/ld-version" | grep -cE "$display_libs")"
check version-no-module 0 "$(loaded "$tmp/ld-version" | grep -c 'folivant-shell')"
check version-service-libs 0 "$(loaded "$tmp/ld-version" | grep -cE "$service_libs")"
check version-lazy-libs 0 "$(loaded "$tmp/ld-version" | grep -cE "$lazy_libs")"
LD_DEBUG=files "$BIN/folivant" help >/dev/null 2>"$tmp/ld-help"
check help-display-libs 0 "$(loaded "$tmp/ld-help" | grep -cE "$display_libs")"
check help-service-libs 0 "$(loaded "$tmp/ld-help" | grep -cE "$service_libs")"
check help-lazy-libs 0 "$(loaded "$tmp/ld-help" | grep -cE "$lazy_libs")"
LD_DEBUG=files "$BIN/folivant-cli" render --template "$BIN/../samples/sample.folv" \
  --data data/samples/sample-record.json --output "$tmp/sample.pdf" >"$tmp/render" 2>"$tmp/ld-render"
check render-status 0 "$?"
check render-ok true "$(jq -r .ok "$tmp/render")"
check render-display-libs 0 "$(loaded "$tmp/ld-render" | grep -cE "$display_libs")"
check render-service-libs 0 "$(loaded "$tmp/ld-render" | grep -cE "$service_libs")"
# The render shapes its text: the shaping library is opened on the way.
check render-opens-shaping 1 "$(grep -cE 'file=libharfbuzz\.so\.0 \[0\];  dynamically loaded' "$tmp/ld-render")"
check render-text "Dear" "$(pdftotext "$tmp/sample.pdf" - | grep -o -m1 Dear)"

# 2. The window program loads them, from the module, once it starts.
env -u DISPLAY -u WAYLAND_DISPLAY LD_DEBUG=files "$BIN/folivant" >"$tmp/out2" 2>"$tmp/err2"
check no-display-status 1 "$?"
check module-loaded 1 "$(loaded "$tmp/err2" | grep -c '/folivant-shell.so$')"
check gtk-loaded 1 "$(loaded "$tmp/err2" | grep -c '^libgtk-3\.so')"
grep '^{' "$tmp/err2" >"$tmp/log2"
check shell-stopped "gtk: cannot open display \"\"" \
  "$(jq -r 'select(.msg == "Supporting runtime stopped") | .error' "$tmp/log2")"
check no-load-error 0 "$(grep -c 'Window shell could not be loaded' "$tmp/log2")"

# 3. Started through a link elsewhere, the program still finds its module
# by its own file.
mkdir -p "$tmp/elsewhere"
ln -s "$(cd "$BIN" && pwd)/folivant" "$tmp/elsewhere/folivant"
env -u DISPLAY -u WAYLAND_DISPLAY "$tmp/elsewhere/folivant" >/dev/null 2>"$tmp/err3"
check link-status 1 "$?"
check link-shell-stopped 1 "$(grep -c '"msg":"Supporting runtime stopped"' "$tmp/err3")"

# 4. A copy of the program without its module: the window program ends
# with a clear error naming the place it looked; a module in the working
# folder or on the library path is not taken; the command line is unaffected.
mkdir -p "$tmp/copy/bin" "$tmp/work/bin" "$tmp/work/lib"
cp "$BIN/folivant" "$tmp/copy/bin/folivant"
ln -s folivant "$tmp/copy/bin/folivant-cli"
cp "$BIN/../lib/folivant-shell.so" "$tmp/work/lib/folivant-shell.so"
(cd "$tmp/work/bin" && env -u DISPLAY -u WAYLAND_DISPLAY LD_LIBRARY_PATH="$tmp/work/lib" \
  "$tmp/copy/bin/folivant" >"$tmp/out4" 2>"$tmp/err4")
check missing-status 1 "$?"
check missing-lines 1 "$(wc -l <"$tmp/err4")"
check missing-record "ERROR Window shell could not be loaded" "$(jq -r '.level + " " + .msg' "$tmp/err4")"
check missing-names-path 1 \
  "$(jq -r .error "$tmp/err4" | grep -c "^load window shell module: $tmp/copy/lib/folivant-shell.so: ")"
check missing-stdout "" "$(cat "$tmp/out4")"
check missing-cli-version "$version" "$("$tmp/copy/bin/folivant-cli" --version 2>&1)"
"$tmp/copy/bin/folivant" validate >/dev/null 2>"$tmp/err4v"
check missing-cli-validate "validate missing_argument" "$(jq -r '.command + " " + .error.code' "$tmp/err4v")"

if [ "$fails" -ne 0 ]; then
  echo "$fails check(s) failed" >&2
  exit 1
fi
echo "window shell module: all checks passed"
