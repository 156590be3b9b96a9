#!/bin/bash
# Runs COMMAND with DISPLAY set to a private Xvfb server, then stops the
# server and answers COMMAND's status.
#
#   scripts/with-xvfb.sh WIDTHxHEIGHTxDEPTH COMMAND [ARG...]
#
# The server picks a free display itself and writes its number to a pipe
# once it accepts connections (-displayfd), so there is no display-number
# race between tests started together and no window in which the readiness
# signal can be missed: a read of the pipe returns either the number or,
# when the server died first, end of file.
set -u
if [ $# -lt 2 ]; then
  echo "usage: $0 WIDTHxHEIGHTxDEPTH COMMAND [ARG...]" >&2
  exit 2
fi
screen=$1
shift
dir=$(mktemp -d)
xpid=
stop_server() {
  if [ -n "$xpid" ]; then
    kill "$xpid" 2>/dev/null
    wait "$xpid" 2>/dev/null
    xpid=
  fi
  rm -rf "$dir"
}
trap stop_server EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
mkfifo "$dir/displayfd"
Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset 3>"$dir/displayfd" </dev/null >"$dir/log" 2>&1 &
xpid=$!
num=
read -r -t 120 num <"$dir/displayfd"
if [ -z "$num" ]; then
  echo "Xvfb did not start:" >&2
  cat "$dir/log" >&2
  exit 1
fi
DISPLAY=":$num" "$@"
status=$?
exit "$status"
