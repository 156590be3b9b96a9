#!/bin/bash
# Checks the session sentinel and the diagnostics bundle through fvdev from
# the outside: the marker with jq and stat(1), the archive with unzip,
# zipinfo and Python's zipfile.
set -u
F="${FOLIVANT_BIN:?}/fvdev"
PY=/usr/bin/python3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

. "$(dirname "$0")/../../tests/shlib/fvexpect.sh"

# 1. Session sentinel.
M="$tmp/data/.session-running.json"
check start-fresh '{"previous":false}' "$("$F" sentinel --file "$M" start)"
check marker-keys "version,started_at" "$(jq -r 'keys_unsorted|join(",")' "$M")"
check marker-version 1 "$(jq .version "$M")"
started=$(jq -r .started_at "$M")
check marker-utc Z "${started: -1}"
check marker-compact 0 "$(tr -cd ' \n' < "$M" | wc -c)"
check marker-mode 600 "$(stat -c %a "$M")"
check start-after-crash '{"previous":true}' "$("$F" sentinel --file "$M" start)"
printf '{"version":2,"started_at":"2026-01-01T00:00:00Z"}' > "$M"
check start-other-version '{"previous":false}' "$("$F" sentinel --file "$M" start)"
"$F" sentinel --file "$M" stop >/dev/null
check stopped no "$([ -e "$M" ] && echo yes || echo no)"
check stop-without-marker '{"ok":true}' "$("$F" sentinel --file "$M" stop)"
mkdir -p "$tmp/folder-marker"
msg=$(err sentinel --file "$tmp/folder-marker" start)
check marker-folder "read session sentinel: " "${msg:0:23}"

# 2. Diagnostics bundle.
cat > "$tmp/snap.json" <<'JSON'
{"build":{"version":"","buildNumber":"","buildDate":"2026-02-01","gitCommit":"abc"},
 "stats":{"gpu":{"enabled":true,"reason":"","profile_recovered":false},
          "services":{"templates":true,"pdf":true,"settings":true,"storage":true,"recovery":false,"sequences":true}},
 "created_at":"2026-03-01T09:30:16Z"}
JSON
out="$tmp/out dir/bundle.zip"
TZ=UTC "$F" diagnostics write "$out" "$tmp/snap.json" >/dev/null
check entries "diagnostics.json platform.json runtime.json" "$(unzip -Z1 "$out" | tr '\n' ' ' | sed 's/ $//')"
check deflated "defN defN defN" "$(zipinfo "$out" | awk '$NF ~ /\.json$/ {print $6}' | tr '\n' ' ' | sed 's/ $//')"
check no-temporaries "bundle.zip" "$(ls -A "$tmp/out dir")"
"$PY" - "$out" > "$tmp/zipcheck.txt" <<'PYEOF'
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        data = z.read(info.filename).decode()
        obj = json.loads(data)
        print(info.filename, info.date_time, data.endswith("}\n"), data.startswith('{\n  "'))
    d = json.loads(z.read("diagnostics.json"))
    print(",".join(d.keys()))
    print(d["build"]["version"], d["build"]["buildNumber"], json.dumps(d["recent_errors"]),
          json.dumps(d["settings"]["recent_files"]), d["created_at"])
    print(",".join(d["stats"]["services"].keys()))
    print(",".join(json.loads(z.read("platform.json")).keys()))
    print(",".join(json.loads(z.read("runtime.json")).keys()))
PYEOF
check python-zipfile "diagnostics.json (2026, 3, 1, 9, 30, 16) True True
platform.json (2026, 3, 1, 9, 30, 16) True True
runtime.json (2026, 3, 1, 9, 30, 16) True True
build,settings,stats,recent_errors,created_at
0.0.0 0 [] null 2026-03-01T09:30:16Z
pdf,recovery,sequences,settings,storage,templates
os,architecture,compiler,cpus
threads,heap_alloc_bytes,heap_in_use_bytes,heap_objects,system_bytes" "$(cat "$tmp/zipcheck.txt")"

# Without a record: every field empty, created_at now.
"$F" diagnostics write "$tmp/empty.zip" >/dev/null
created=$(unzip -p "$tmp/empty.zip" diagnostics.json | jq -r .created_at)
check stamped-now yes "$([ $(( $(date +%s) - $(date -d "$created" +%s) )) -lt 600 ] && echo yes || echo no)"
check blank-path "diagnostics output path is empty" "$(err diagnostics write "   ")"

if [ "$fails" -ne 0 ]; then
  echo "$fails check(s) failed" >&2
  exit 1
fi
echo "all sentinel and diagnostics fvdev checks passed"
