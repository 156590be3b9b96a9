# Sourced by the tests that print. start_private_cups runs a CUPS scheduler of
# the test's own: configuration, state and socket under $tmp/cups,
# CUPS_SERVER pointing at that socket, and one default queue "PDF" writing to
# $tmp/out/printed. The machine's own scheduler is never used. The caller
# sets tmp, keeps pids (its cleanup stops the scheduler) and defines fail.
command -v cupsd >/dev/null || PATH="$PATH:/usr/sbin"

start_private_cups() {
  local c="$tmp/cups"
  mkdir -p "$c"/{spool,tmp,cache,state,log,ppd} "$tmp/out"
  chmod 0755 "$tmp" "$c"
  chmod 0777 "$tmp/out"
  cat > "$c/cupsd.conf" <<CONF
Listen $c/cups.sock
LogLevel warn
Browsing No
WebInterface No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
    Allow all
  </Limit>
</Policy>
CONF
  cat > "$c/cups-files.conf" <<CONF
ServerRoot $c
RequestRoot $c/spool
TempDir $c/tmp
CacheDir $c/cache
StateDir $c/state
AccessLog $c/log/access_log
ErrorLog $c/log/error_log
PageLog $c/log/page_log
Printcap $c/printcap
FileDevice Yes
SystemGroup root
CONF
  cupsd -f -c "$c/cupsd.conf" -s "$c/cups-files.conf" 2>"$tmp/cupsd.err" &
  pids+=($!)
  export CUPS_SERVER="$c/cups.sock"
  unset LPDEST PRINTER
  for _ in $(seq 100); do [ -S "$c/cups.sock" ] && lpstat -r >/dev/null 2>&1 && break; sleep 0.1; done
  lpstat -r >/dev/null 2>&1 || fail "private cupsd did not start: $(cat "$tmp/cupsd.err" "$c/log/error_log" 2>/dev/null)"
  lpadmin -p PDF -E -v "file://$tmp/out/printed" -m raw 2>/dev/null || lpadmin -p PDF -E -v "file://$tmp/out/printed"
  lpadmin -d PDF
}
