#!/bin/bash
# Dialog windows and the question box in the real window program under
# Xvfb, driven by the built-in pages' keys: "d" opens a confirm dialog whose
# page reports its layout and answers the editor's ping; the window
# manager's close reaches the editor, which closes the dialog; "u" and a
# close of the main window ask "Unsaved Changes". Every wait polls a
# condition with a generous limit.
set -u
BIN="${FOLIVANT_BIN:?}"
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$(dirname "$0")/../../tests/shlib/gui_session.sh"
. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"
gui_under_xvfb 1920x1080x24 "$0" "$@"
tmp=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill -9 "$pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT
gui_private_home "$tmp"
export FOLIVANT_DEBUG=1

window_with_role() {  # PATTERN: the viewable window whose role matches
  local w
  for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
    if xprop -id "$w" WM_WINDOW_ROLE 2>/dev/null | grep -Eq "= \"$1\"\$"; then
      echo "$w"
      return 0
    fi
  done
  return 1
}
main_window() { window_with_role main; }
dialog_window() { window_with_role 'dialog-[0-9a-f-]{36}'; }
no_dialog_window() { ! dialog_window; }
question_window() { xdotool search --onlyvisible --name '^Unsaved Changes$' 2>/dev/null | head -n 1 | grep .; }
no_question_window() { ! question_window; }
logged() { grep -q "$2" "$1"; }
# The debug records of relayed messages: "TYPE SENDER" lines.
messages() { grep '"msg":"Dialog message"' "$tmp/err" | jq -r '"\(.type) \(.sender)"' 2>/dev/null; }
has_message() { messages | grep -Eq "^$1\$"; }
press() {  # WINDOW KEY...: focuses the window and types
  local w=$1
  shift
  xdotool windowfocus --sync "$w" 2>/dev/null || xdotool windowfocus "$w"
  xdotool key --clearmodifiers "$@"
}

"$BIN/folivant" >"$tmp/out" 2>"$tmp/err" &
pid=$!
if ! wait_for 60 main_window || ! wait_for 60 logged "$tmp/err" "Frontend DOM ready"; then
  echo "FAIL no main window" >&2
  exit 1
fi
m=$(main_window)

# 5. "d": a confirm dialog sized to its content, messages both ways.
press "$m" d
if wait_for 60 dialog_window && wait_for 60 has_message "pong dialog-[0-9a-f-]{36}"; then
  d=$(dialog_window)
  role=$(xprop -id "$d" WM_WINDOW_ROLE | sed 's/.*= "\(.*\)"/\1/')
  check dialog-title 'Confirm' "$(xprop -id "$d" WM_NAME | sed 's/.*= "\(.*\)"/\1/')"
  dialog_height_160() { xwininfo -id "$d" | grep -q 'Height: 160'; }
  wait_for 60 dialog_height_160
  check dialog-size "460x160" "$(xwininfo -id "$d" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')"
  check showing-kind "confirm" "$(grep '"msg":"Showing dialog window"' "$tmp/err" | jq -r .kind | head -n 1)"
  check message-order "layout $role
ping main
pong $role" "$(messages | head -n 3)"
  python3 "$HERE/x11_close_window.py" "$d"
  wait_for 60 has_message "close-seen main" || check close-seen yes no
  wait_for 60 no_dialog_window || check dialog-gone yes no
else
  check dialog-opened yes no
  cat "$tmp/err" >&2
fi

# 6. Unsaved changes: the question box, cancelled with Escape, then chosen.
# A key typed while the focus is still moving back from the closed dialog
# can be lost, so "u" is typed again until the flag is seen set.
unsaved_set() { logged "$tmp/err" '"unsaved":true'; }
end=$((SECONDS + 120))
until unsaved_set || ((SECONDS >= end)); do
  press "$m" u
  wait_for 10 unsaved_set
done
unsaved_set || check unsaved-set yes no
python3 "$HERE/x11_close_window.py" "$m"
if wait_for 60 question_window; then
  q=$(question_window)
  check transient-for "$(printf '0x%x' "$m")" "$(xprop -id "$q" WM_TRANSIENT_FOR | grep -o '0x[0-9a-f]*')"
  press "$q" Escape
  wait_for 60 no_question_window || check question-gone yes no
  check still-running yes "$(kill -0 "$pid" 2>/dev/null && echo yes || echo no)"
  python3 "$HERE/x11_close_window.py" "$m"
  if wait_for 60 question_window; then
    q=$(question_window)
    press "$q" shift+Tab space
    gui_wait_exit 60 "$pid"
    if [ "$status" = timeout ]; then
      check exit-after-discard exited running
    else
      check exit-after-discard 0 "$status"
      pid=
    fi
  else
    check second-question yes no
  fi
else
  check question-shown yes no
fi

if [ "$fails" -ne 0 ]; then
  echo "$fails failure(s)" >&2
  exit 1
fi
echo ok
