#!/bin/bash
# The native splash under Xvfb on a 1280 × 680 screen: an override-redirect
# window of the fitted picture's size in the middle of the screen, gone
# after the main window shows; and no splash (one warning) without a
# display. Every wait polls a condition with a generous limit.
set -u
BIN="${FOLIVANT_BIN:?}"
. "$(dirname "$0")/../../tests/shlib/gui_session.sh"
. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"
gui_under_xvfb 1280x680x24 "$0" "$@"
tmp=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
gui_private_home "$tmp"

splash_window() {  # the splash's window id
  xwininfo -root -children 2>/dev/null | grep '("folivant-splash" "Folivant")' | awk '{print $1}' | head -n 1
}
splash_shown() {  # keeps the shown splash's xwininfo in $tmp/splash
  local w
  w=$(splash_window)  # looked up once: the window can go between two looks
  [ -n "$w" ] && xwininfo -id "$w" >"$tmp/splash" && grep -q 'Map State: IsViewable' "$tmp/splash"
}
splash_gone() { ! splash_shown; }
main_shown() {
  local w
  for w in $(xdotool search --onlyvisible --name '^Folivant$' 2>/dev/null); do
    xprop -id "$w" WM_WINDOW_ROLE 2>/dev/null | grep -q '= "main"$' && return 0
  done
  return 1
}

"$BIN/folivant" >"$tmp/out" 2>"$tmp/err" &
pid=$!
if wait_for 60 splash_shown; then
  info=$(cat "$tmp/splash")
  geom="$(echo "$info" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF} END{print w"x"h"+"x"+"y}')"
  check splash-geometry "680x408+300+136" "$geom"
  check splash-override "yes" "$(echo "$info" | awk '/Override Redirect State/{print $NF}')"
  check splash-depth "32" "$(echo "$info" | awk '/Depth:/{print $NF}')"
else
  check splash-shown yes no
fi
wait_for 60 main_shown || check main-shown yes no
wait_for 60 splash_gone || check splash-gone yes no
check no-warning "" "$(grep -o 'Native splash[^"]*' "$tmp/err")"
kill "$pid" 2>/dev/null
gui_wait_exit 60 "$pid" 2>/dev/null
[ "$status" = timeout ] && kill -9 "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
pid=

# Without a display: no splash and one warning, the program still ends as
# before (no display to run on).
timeout -k 5 120 env -u DISPLAY "$BIN/folivant" >"$tmp/out2" 2>"$tmp/err2"
check no-display-status 1 $?
check no-display-warning 1 "$(grep -c 'Native splash window could not be created' "$tmp/err2")"

if [ "$fails" -ne 0 ]; then
  echo "$fails failure(s)" >&2
  exit 1
fi
echo ok
