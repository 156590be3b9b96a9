#!/bin/bash
# The real window program under Xvfb: first start, closing through the
# window manager's delete message, start after a crash, and the two ways it
# runs without a display. Every wait polls a condition with a generous limit
# so a loaded machine slows the test down instead of failing it.
set -u
BIN="${FOLIVANT_BIN:?}"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$(dirname "$0")/../../tests/shlib/gui_session.sh"
. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"
gui_under_xvfb 1920x1080x24 "$0" "$@"
tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT

gui_private_home "$tmp"
C="$XDG_CONFIG_HOME/Folivant"

main_window() {  # prints the viewable window whose role is "main"
  local w
  for w in $(xdotool search --onlyvisible --name '^Folivant$' 2>/dev/null); do
    if xprop -id "$w" WM_WINDOW_ROLE 2>/dev/null | grep '= "main"$' >/dev/null; then
      echo "$w"
      return 0
    fi
  done
  return 1
}
pixel() { import -window root -crop 1x1+5+5 txt:- 2>/dev/null | tail -n 1 | grep -o 'srgb([0-9,]*)'; }
pixel_is_background() { [ "$(pixel)" = "srgb(24,24,27)" ]; }
logged() { grep -q "$2" "$1"; }
mode() { stat -c %a "$1" 2>/dev/null; }
start() {  # N: starts the program, output in $tmp/outN, $tmp/errN
  "$BIN/folivant" >"$tmp/out$1" 2>"$tmp/err$1" &
  pid=$!
  pids+=("$pid")
}

# 1. First start with an empty configuration folder.
start 1
if wait_for 60 main_window; then
  w=$(main_window)
  info=$(xwininfo -id "$w")
  check size "1400x900" "$(awk '/Width:/{wd=$2} /Height:/{h=$2} END{print wd "x" h}' <<<"$info")"
  check viewable "IsViewable" "$(awk '/Map State:/{print $3}' <<<"$info")"
  check title 'WM_NAME(UTF8_STRING) = "Folivant"' "$(xprop -id "$w" WM_NAME | sed 's/STRING/UTF8_STRING/;s/UTF8_UTF8/UTF8/')"
  check minimum-size "program specified minimum size: 1024 by 768" \
    "$(xprop -id "$w" WM_NORMAL_HINTS | grep -o 'program specified minimum size: .*')"
  check frameless "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x2, 0x0, 0x0, 0x0, 0x0" "$(xprop -id "$w" _MOTIF_WM_HINTS)"
  wait_for 60 pixel_is_background
  check background "srgb(24,24,27)" "$(pixel)"
  wait_for 60 logged "$tmp/err1" "GPU acceleration is enabled"
  check dom-ready 1 "$(grep -c '"msg":"Frontend DOM ready"' "$tmp/err1")"
  check gpu-enabled 1 "$(grep -c '"level":"INFO","msg":"GPU acceleration is enabled"' "$tmp/err1")"
  check marker "running" "$(cat "$C/.gpu_starting")"
  check marker-size 7 "$(stat -c %s "$C/.gpu_starting")"
  check marker-mode 644 "$(mode "$C/.gpu_starting")"
  check profile-root 700 "$(mode "$C/webview2")"
  check profile-0 yes "$([ -d "$C/webview2/profile-0" ] && echo yes)"
  check profile-0-mode 700 "$(mode "$C/webview2/profile-0")"
  check no-flag no "$([ -e "$C/.gpu_disabled" ] && echo yes || echo no)"
  check no-generation no "$([ -e "$C/.webview_profile_generation" ] && echo yes || echo no)"

  # 2. The window manager's close: the program quits cleanly.
  python3 "$HERE/x11_close_window.py" "$w"
  gui_wait_exit 60 "$pid"
  check exit-after-close 0 "$status"
  check shutdown-logged 1 "$(grep -c '"msg":"Folivant shutting down"' "$tmp/err1")"
  check marker-removed no "$([ -e "$C/.gpu_starting" ] && echo yes || echo no)"
  check no-crash-line "" "$(cat "$tmp/out1")"
else
  echo "FAIL first start: no viewable main window within 60 s" >&2
  cat "$tmp/err1" >&2
  fails=$((fails + 1))
fi

# 3. A start after a crash: GPU off, fresh profile.
start 2
wait_for 60 main_window || { echo "FAIL crash run: no window" >&2; fails=$((fails + 1)); }
kill -9 "$pid"
wait "$pid" 2>/dev/null
no_main_window() { ! main_window; }
wait_for 60 no_main_window  # the X server drops the killed program's window
start 3
if wait_for 60 main_window; then
  w=$(main_window)
  wait_for 60 logged "$tmp/err3" "Frontend DOM ready"
  check crash-line "[Folivant] WebView crash sentinel detected — disabling GPU acceleration" "$(cat "$tmp/out3")"
  check flag "auto" "$(cat "$C/.gpu_disabled")"
  check flag-mode 644 "$(mode "$C/.gpu_disabled")"
  check generation "1" "$(cat "$C/.webview_profile_generation")"
  check generation-mode 600 "$(mode "$C/.webview_profile_generation")"
  check profile-1 yes "$([ -d "$C/webview2/profile-1" ] && echo yes)"
  check gpu-disabled-logged 1 "$(grep -c '"level":"WARN","msg":"GPU acceleration is disabled (auto-detected crash). Use Settings → Reset GPU to re-enable."' "$tmp/err3")"
  python3 "$HERE/x11_close_window.py" "$w"
  gui_wait_exit 60 "$pid"
  check exit-after-crash-run 0 "$status"
else
  echo "FAIL start after crash: no viewable main window within 60 s" >&2
  cat "$tmp/err3" >&2
  fails=$((fails + 1))
fi

# 5. The headless tool needs no display and writes no data folder.
rm -rf "$XDG_CONFIG_HOME"
env -u DISPLAY "$BIN/folivant" render >"$tmp/out5" 2>"$tmp/err5"
check cli-status 2 "$?"
check cli-lines 1 "$(wc -l <"$tmp/err5")"
check cli-record "render false" "$(jq -r '.command + " " + (.ok|tostring)' "$tmp/err5")"
check cli-no-folder no "$([ -e "$C" ] && echo yes || echo no)"

# 8. The window program without a display: the runtime cannot start.
env -u DISPLAY "$BIN/folivant" >"$tmp/out8" 2>"$tmp/err8"
check no-display-status 1 "$?"
check no-display-record "ERROR true" \
  "$(jq -r 'select(.msg == "Supporting runtime stopped") | .level + " " + (has("error")|tostring)' "$tmp/err8")"

if [ "$fails" -ne 0 ]; then
  echo "$fails check(s) failed" >&2
  exit 1
fi
echo "window program: all checks passed"
