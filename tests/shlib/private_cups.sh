# Sourced by the tests that print. start_private_cups runs a CUPS scheduler of
# the test's own: configuration, state and socket under $tmp/cups,
# CUPS_SERVER pointing at that socket, and one default queue "PDF" writing to
# $tmp/out/printed. The machine's own scheduler is never used. The caller
# sets tmp, keeps pids (its cleanup stops the scheduler) and defines fail.
command -v cupsd >/dev/null || PATH="$PATH:/usr/sbin"

start_private_cups() {
  local c="$tmp/cups"
  mkdir -p "$c"/{spool,tmp,cache,state,log,ppd,bin/backend} "$tmp/out"
  # The scheduler's programs are the machine's, but for one backend of our
  # own that copies each job's data into $tmp/out/printed: the machine may
  # have no filter that would feed a file: device.
  ln -s /usr/lib/cups/daemon "$c/bin/daemon"
  cat > "$c/bin/backend/capture" <<BACKEND
#!/bin/sh
if [ \$# -eq 0 ]; then echo 'direct capture "Unknown" "Test capture"'; exit 0; fi
if [ -n "\$6" ]; then cat "\$6"; else cat; fi > "$tmp/out/printed.part" && mv "$tmp/out/printed.part" "$tmp/out/printed"
BACKEND
  chmod 0700 "$c/bin/backend/capture"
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
ServerBin $c/bin
SystemGroup root
CONF
  cupsd -f -c "$c/cupsd.conf" -s "$c/cups-files.conf" 2>"$tmp/cupsd.err" &
  pids+=($!)
  export CUPS_SERVER="$c/cups.sock"
  unset LPDEST PRINTER
  for _ in $(seq 600); do [ -S "$c/cups.sock" ] && lpstat -r >/dev/null 2>&1 && break; sleep 0.1; done
  lpstat -r >/dev/null 2>&1 || fail "private cupsd did not start: $(cat "$tmp/cupsd.err" "$c/log/error_log" 2>/dev/null)"
  lpadmin -p PDF -E -v "capture:/" -m raw 2>/dev/null || lpadmin -p PDF -E -v "capture:/"
  lpadmin -d PDF
}
