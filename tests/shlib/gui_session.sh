# Sourced by the tests that drive the real window program.
#
#   . tests/shlib/gui_session.sh
#   gui_under_xvfb WIDTHxHEIGHTxDEPTH "$0" "$@"   # first: re-runs the script under a private Xvfb
#   gui_private_home "$tmp"                      # once the test has its scratch folder
#
# and wait_for SECONDS COMMAND..., which polls the command until it succeeds
# or the limit passes (a loaded machine slows a test down, never fails it);
# gui_wait_exit SECONDS PID waits the same way for a process to end and puts
# its exit status, or "timeout", in $status.
#
# xwininfo, xprop and xdotool are wrapped: given an empty window id (a
# window that went away between two looks) the tools would fall back to
# "click the window you mean" and wait for a click that never comes, so an
# empty id fails at once; and a call that gets no answer gives up after a
# while instead of holding the test until its overall limit.
GUI_SHLIB_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

gui_under_xvfb() {  # SCREEN SCRIPT [ARG...]
  local screen=$1
  shift
  [ -n "${FOLIVANT_UNDER_XVFB:-}" ] && return 0
  export FOLIVANT_UNDER_XVFB=1
  exec "$GUI_SHLIB_DIR/../../scripts/with-xvfb.sh" "$screen" /bin/bash "$@"
}

# A private home: nothing of the machine's user is read or written. WebKit's
# sandbox cannot start as root in a container; the test (never the program)
# switches it off there.
gui_private_home() {  # DIR
  export HOME="$1/home" XDG_CONFIG_HOME="$1/config" XDG_CACHE_HOME="$1/cache" XDG_DATA_HOME="$1/data"
  mkdir -p "$HOME"
  if [ "$(id -u)" -eq 0 ]; then export WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1; fi
}

wait_for() {  # SECONDS COMMAND...
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  while ((SECONDS < end)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  "$@" >/dev/null 2>&1
}

gui_wait_exit() {  # SECONDS PID
  local end=$((SECONDS + $1))
  while ((SECONDS < end)) && kill -0 "$2" 2>/dev/null; do sleep 0.25; done
  if kill -0 "$2" 2>/dev/null; then
    status=timeout
    return
  fi
  wait "$2"
  status=$?
}

gui_x() {  # TOOL ARG...
  local prev= a
  for a in "$@"; do
    if [ "$prev" = -id ] && [ -z "$a" ]; then
      echo "$1: no window id" >&2
      return 1
    fi
    prev=$a
  done
  timeout -k 5 60 "$@"
}
xwininfo() { gui_x xwininfo "$@"; }
xprop() { gui_x xprop "$@"; }
xdotool() { gui_x xdotool "$@"; }
