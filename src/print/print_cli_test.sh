#!/usr/bin/env bash
# Checks `fvdev print` against a private CUPS scheduler: its own
# configuration, state and socket under a temporary folder, CUPS_SERVER
# pointing at that socket, and one default queue "PDF" writing to a file.
# The machine's own scheduler is never used. Also checks refusals, that a
# printer name reaches CUPS literally, and the 30 s cut-off of a print server
# that accepts and never answers.
set -euo pipefail
. "$(dirname "$0")/../../tests/shlib/cli_test.sh"
. "$(dirname "$0")/../../tests/shlib/private_cups.sh"

mkdir -p "$tmp/home"
export HOME="$tmp/home"
start_private_cups

[ "$("$FVDEV" print list)" = '[{"name":"PDF","isDefault":true,"status":"idle"}]' ] || fail "list: $("$FVDEV" print list)"

python3 - "$tmp/doc.pdf" "$(dirname "$0")/../../tests/fixtures/pdf" <<'PY'
import sys
sys.path.insert(0, sys.argv[2])
import pdfobjects
# A three-page PDF written by hand: enough for a raw queue.
objs = ["<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 >>"]
for _ in range(3):
    objs.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>")
open(sys.argv[1], "wb").write(pdfobjects.build(objs, header=b"%PDF-1.4\n"))
PY

expect_err "invalid print input: copies must be between 1 and 999" "$FVDEV" print file "$tmp/doc.pdf" --copies 1000
expect_err "invalid print input: page range may only contain digits, commas and hyphens" \
  "$FVDEV" print file "$tmp/doc.pdf" --pages "1-3;5"
expect_err "invalid print input: no file to print" "$FVDEV" print file ""

"$FVDEV" print file "$tmp/doc.pdf" --pages 1-2 --duplex >/dev/null
for _ in $(seq 600); do lpstat -W completed -o 2>/dev/null | grep '^PDF-' >/dev/null && break; sleep 0.1; done
lpstat -W completed -o | grep '^PDF-' >/dev/null || fail "job not completed: $(lpstat -W all -o)"

# A printer name with shell syntax reaches CUPS as a name, and runs nothing.
cd "$tmp"
if "$FVDEV" print file "$tmp/doc.pdf" --printer "; touch x" 2>"$tmp/e"; then fail "unknown printer accepted"; fi
grep -q '^print: ' "$tmp/e" || fail "unknown printer error: $(cat "$tmp/e")"
[ ! -e "$tmp/x" ] && [ ! -e "$tmp/home/x" ] || fail "a shell ran the printer name"

# A server that accepts and never answers is given up after 30 s.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 - "$port" <<'PY' &
import socket, sys, time
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen(16)
held = []
while True:
    c, _ = s.accept()
    held.append(c)
PY
pids+=($!)
for _ in $(seq 600); do
  python3 -c "import socket; socket.create_connection(('127.0.0.1',$port),0.2)" 2>/dev/null && break
  sleep 0.1
done
CUPS_SERVER="127.0.0.1:$port" expect_err "the print system did not respond within 30s: context deadline exceeded" \
  "$FVDEV" print file "$tmp/doc.pdf" --printer PDF
echo ok
